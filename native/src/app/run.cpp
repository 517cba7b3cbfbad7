/*
 * Starts the application and turns start-up failures into a message and an exit. run() builds the
 * command table first, then the managed state and the shell builder, whose handler passes calls on
 * to that table. The application context is built last, on a thread with an 8 MiB stack, and
 * handed to the shell to run.
 */
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/generated.hpp"
#include "common/allocator.hpp"
#include "local/local.hpp"
#include "shell/opener.hpp"
#include "shell/thread.hpp"
#ifdef QUARVINE_E2E_COMMANDS
#include "app/e2e_commands.hpp"
#endif

namespace quarvine::app {

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::cerr << message << std::endl;
    // std::_Exit runs no destructors or exit handlers and need not flush C streams, so they are
    // flushed first.
    std::fflush(nullptr);
    std::_Exit(101);
}

}  // namespace

Expected<void> setup_main_window(shell::Application& app) {
    shell::Window* window = app.window("main");
    // With no main window there is no icon to set, which counts as success.
    if (!window) return {};
    auto icon = shell::decode_png(generated::window_icon_png());
    if (!icon) return make_error("failed to load window icon: " + icon.error());
    window->set_icon(icon->view());  // a window system that refuses it is no error
    return {};
}

shell::AppContext build_context_on_thread(std::function<shell::AppContext()> build) {
    std::optional<shell::AppContext> context;
    // 8u << 20 is 8 * 1,048,576 = 8,388,608 bytes. The lambda writes to the local context by
    // reference, so this call must not return while the thread is still running.
    auto started = shell::run_on_thread_with_stack(8u << 20, "gen-context", [&] {
        try {
            context = build();
        } catch (const std::exception& e) {
            fatal(std::string("the generated application context panicked during its creation: ") + e.what());
        } catch (...) {
            fatal("the generated application context panicked during its creation");
        }
    });
    if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
    return std::move(*context);
}

void run() {
    common::keep_heap_lean();
    common::keep_child_heaps_lean();
    // A duplicate command name is refused when the table is built: build it
    // now, so such a build cannot start.
    try {
        command_table();
    } catch (const std::exception& e) {
        fatal(std::string("the command table cannot be built: ") + e.what());
    }
    auto state = make_managed_state();

    shell::Builder builder;
    builder.plugin(shell::dialog_plugin()).plugin(shell::fs_plugin()).plugin(shell::opener_plugin());
    builder.managed_state(state);
    builder.setup(setup_main_window);
    builder.invoke_handler([](CommandCall&& call) {
#ifdef QUARVINE_E2E_COMMANDS
        // A false answer leaves the call unmoved, so it can still be dispatched below.
        if (e2e::handle(call)) return true;
#endif
        return dispatch_command(std::move(call));
    });

    // The end-to-end tests observe links instead of opening a browser.
    if (const char* log = std::getenv(shell::kOpenerLogVariable); log && *log) {
        auto opener = shell::make_logging_opener(log);
        local::set_url_opener([opener](const std::string& url) { return opener->open_url(url, std::nullopt); });
    }

    auto context = build_context_on_thread(build_application_context);
    Error failed = builder.run(std::move(context));
    // Whatever makes builder.run return lands here, so run() never returns to its caller.
    fatal("error while running the application: " + failed.text);
}

}  // namespace quarvine::app
