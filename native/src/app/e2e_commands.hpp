// Commands that only the end-to-end test build of the application has
// (-DQUARVINE_E2E_COMMANDS=ON): ways for the tests to reach parts of the
// bridge that no application command exercises on its own.
#pragma once

#include "call/call.hpp"

namespace quarvine::app::e2e {

// Handles the call when it names a test command: true then, false otherwise
// (the call left untouched).
//   e2e_channel_burst {count: u32, onMessage: channel}: sends {"n": 0..count-1}
//   from a worker thread, then resolves with count.
bool handle(CommandCall& call);

}  // namespace quarvine::app::e2e
