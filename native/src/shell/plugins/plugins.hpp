// The shell's plugins: file system, dialogs, opener and paths. Each is built
// when the application starts, from what the running shell provides.
#pragma once

#include <functional>
#include <memory>

#include "call/call.hpp"
#include "shell/bridge.hpp"
#include "shell/dialogs.hpp"
#include "shell/opener.hpp"

namespace quarvine::shell {

struct PluginEnv {
    std::shared_ptr<MainThread> main;
    std::shared_ptr<DialogBackend> dialogs;
    std::shared_ptr<OpenerBackend> opener;
    // The scopes; dialog picks widen them for the run.
    std::shared_ptr<acl::Authority> authority;
    // Where file work runs, off the event-loop thread and in call order.
    std::shared_ptr<TaskRuntime> file_worker;
};

// The variable of a base-folder number as the page's bridge sends it
// (1 = $AUDIO ... 21 = $HOME ... 23 = $TEMPLATE); nothing for other numbers.
std::optional<std::string_view> base_directory_variable(int number);

using PluginFactory = std::function<Expected<std::shared_ptr<Plugin>>(const PluginEnv&)>;

PluginFactory dialog_plugin();
PluginFactory fs_plugin();
PluginFactory opener_plugin();
PluginFactory path_plugin();

}  // namespace quarvine::shell
