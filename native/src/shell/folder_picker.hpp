// select_directory: the folder chooser as an asynchronous command.
#pragma once

#include <vector>

#include "commands/table.hpp"

namespace quarvine::shell {

void add_folder_picker_row(std::vector<quarvine::CommandRow>& table);

}  // namespace quarvine::shell
