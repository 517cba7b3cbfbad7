// The application handle the shell gives to commands: the resource folder and
// the folder chooser.
#pragma once

#include <filesystem>
#include <memory>

#include "call/call.hpp"
#include "shell/bridge.hpp"
#include "shell/dialogs.hpp"

namespace quarvine::shell {

// The executable's folder when it holds "resources/" (a build tree or an
// unpacked bundle), else the installed share folder.
std::filesystem::path resource_dir_for(const std::filesystem::path& exe_dir, const std::filesystem::path& share_dir);

class ShellAppHandle final : public AppHandle {
public:
    ShellAppHandle(std::filesystem::path resource_dir, std::shared_ptr<MainThread> main,
                   std::shared_ptr<DialogBackend> dialogs)
        : resource_dir_(std::move(resource_dir)), main_(std::move(main)), dialogs_(std::move(dialogs)) {}

    std::optional<std::filesystem::path> resource_dir() const override { return resource_dir_; }
    // Posts the chooser to the event-loop thread and returns at once; picks
    // made here widen no scope.
    void pick_folder(std::function<void(std::optional<std::string>)> done) override;

private:
    std::filesystem::path resource_dir_;
    std::shared_ptr<MainThread> main_;
    std::shared_ptr<DialogBackend> dialogs_;
};

}  // namespace quarvine::shell
