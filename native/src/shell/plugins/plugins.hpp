// The shell's plugins: file system, dialogs, opener and paths. Each is built
// when the application starts, from what the running shell provides.
#pragma once

#include <functional>
#include <memory>

#include "commands/call.hpp"
#include "shell/bridge.hpp"
#include "shell/dialogs.hpp"
#include "shell/opener.hpp"
#include "shell/scope.hpp"

namespace quarvine::shell {

struct PluginEnv {
    std::shared_ptr<MainThread> main;
    std::shared_ptr<DialogBackend> dialogs;
    std::shared_ptr<OpenerBackend> opener;
    std::shared_ptr<const CommandAuthority> authority;
    BaseFolders bases;
    // What the user picked in the dialogs this run, for the file-system
    // plugin and for the asset protocol.
    std::shared_ptr<PickedScope> fs_picked;
    std::shared_ptr<PickedScope> asset_picked;
    // Where file work runs, off the event-loop thread and in call order.
    std::shared_ptr<TaskRuntime> file_worker;
};

using PluginFactory = std::function<Expected<std::shared_ptr<Plugin>>(const PluginEnv&)>;

PluginFactory dialog_plugin();
PluginFactory fs_plugin();
PluginFactory opener_plugin();
PluginFactory path_plugin();

}  // namespace quarvine::shell
