// The application's command table, assembled from the areas that own command
// bodies, and the managed state their calls receive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "call/call.hpp"

namespace quarvine {
class CommandTable;  // call/table.hpp
}

namespace quarvine::app {

// Every row, in table order; built on first use. A duplicate name is a fault
// of the build: building throws std::logic_error naming it.
const CommandTable& command_table();

// Runs the call if its name is one of the application's commands and returns
// true; returns false (the call untouched and unanswered) for any other name.
bool dispatch_command(CommandCall&& call);

// The managed state the application registers at start-up (the share-service
// session); the shell and the developer tools both start from it.
std::shared_ptr<ManagedState> make_managed_state();

// Names of the rows, in table order.
std::vector<std::string> command_names();

}  // namespace quarvine::app
