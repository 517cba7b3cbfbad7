#include "shell/app_handle.hpp"

namespace quarvine::shell {

std::filesystem::path resource_dir_for(const std::filesystem::path& exe_dir, const std::filesystem::path& share_dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(exe_dir / "resources", ec)) return exe_dir;
    return share_dir;
}

void ShellAppHandle::pick_folder(std::function<void(std::optional<std::string>)> done) {
    main_->post([dialogs = dialogs_, done = std::move(done)]() mutable {
        FileDialogRequest req;
        req.kind = FileDialogRequest::Kind::folder;
        dialogs->choose_files(req, [done = std::move(done)](std::optional<std::vector<std::string>> picked) {
            if (picked && !picked->empty())
                done(picked->front());
            else
                done(std::nullopt);
        });
    });
}

}  // namespace quarvine::shell
