#include "shell/app_handle.hpp"

#include "shell/data_folder.hpp"

namespace quarvine::shell {

std::filesystem::path resource_dir_for(const std::filesystem::path& exe_dir, const std::filesystem::path& share_dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(exe_dir / "resources", ec)) return exe_dir;
    return share_dir;
}

void ShellAppHandle::pick_folder(std::function<void(std::optional<std::string>)> done) {
    main_->post([dialogs = dialogs_, authority = authority_, done = std::move(done)]() mutable {
        FileDialogRequest req;
        req.kind = FileDialogRequest::Kind::folder;
        dialogs->choose_files(req, [authority, done = std::move(done)](std::optional<std::vector<std::string>> picked) {
            if (!picked || picked->empty()) return done(std::nullopt);
            // A folder whose data folder cannot be admitted (a link to a
            // folder of another name) is still answered: the set-up then
            // reports that it cannot make the folders there.
            if (authority) (void)admit_data_folder(*authority, picked->front(), true);
            done(picked->front());
        });
    });
}

}  // namespace quarvine::shell
