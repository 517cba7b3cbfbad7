// The application handle the shell gives to commands: the resource folder and
// the folder chooser.
#pragma once

#include <filesystem>
#include <memory>

#include "acl/acl.hpp"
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
                   std::shared_ptr<DialogBackend> dialogs, std::shared_ptr<acl::Authority> authority)
        : resource_dir_(std::move(resource_dir)),
          main_(std::move(main)),
          dialogs_(std::move(dialogs)),
          authority_(std::move(authority)) {}

    std::optional<std::filesystem::path> resource_dir() const override { return resource_dir_; }
    // Posts the chooser to the event-loop thread and returns at once. The
    // chosen folder is where the data folder goes: its "QUARVINE_data" (made
    // or not yet) is admitted as allow_data_folder admits it, and nothing
    // else of it, so that the set-up can make the folders there.
    void pick_folder(std::function<void(std::optional<std::string>)> done) override;

private:
    std::filesystem::path resource_dir_;
    std::shared_ptr<MainThread> main_;
    std::shared_ptr<DialogBackend> dialogs_;
    std::shared_ptr<acl::Authority> authority_;
};

}  // namespace quarvine::shell
