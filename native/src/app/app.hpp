// The application: its context, its start-up and its main window's setup.
#pragma once

#include "common/expected.hpp"
#include "shell/builder.hpp"
#include "shell/context.hpp"

namespace quarvine::app {

// Assembles the application context from the constants of the executable
// (configuration, embedded assets, package information, permission
// authority, default window icon). Throws when a part cannot be built.
shell::AppContext build_application_context();

// The setup hook: gives the window "main", when there is one, its icon.
Expected<void> setup_main_window(shell::Application& app);

// Builds the context on its own thread (8 MiB stack) and returns it; a failure
// there ends the process with exit code 101 and a line on standard error.
shell::AppContext build_context_on_thread(std::function<shell::AppContext()> build);

// Starts the application and runs its event loop; the process ends from
// inside the loop (exit code 0 when the window is closed) or with 101 after a
// fatal start-up error. Never returns.
[[noreturn]] void run();

}  // namespace quarvine::app
