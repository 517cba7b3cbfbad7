#include "shell/data_folder.hpp"

#include <filesystem>

#include "acl/acl.hpp"
#include "common/utf8.hpp"
#include "json/json.hpp"

namespace quarvine::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFailed = "Failed to allow the data folder: ";

Answer allow_data_folder(CommandContext& c) {
    QV_ARG(root_path, c.args.text("rootPath"));
    auto authority = c.handles.state ? c.handles.state->get<acl::Authority>() : nullptr;
    if (!authority) return Answer::error(std::string(kFailed) + "no permission authority");
    const fs::path root(root_path);
    if (!root.is_absolute()) return Answer::error(std::string(kFailed) + "the path must be absolute: " + root_path);
    const fs::path folder = root / "QUARVINE_data";
    std::error_code ec;
    // Resolved first: a link named QUARVINE_data that leads to some other
    // folder must not open that folder.
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec) return Answer::error(std::string(kFailed) + folder.string() + ": " + ec.message());
    if (!fs::is_directory(resolved, ec) || resolved.filename() != "QUARVINE_data")
        return Answer::error(std::string(kFailed) + folder.string() + " is not a data folder");
    authority->allow_directory(resolved, true);
    return Answer::value(json::quote(to_valid_utf8(resolved.string())));
}

}  // namespace

void add_data_folder_row(CommandTable& table) { table.add({"allow_data_folder", Runs::sync, allow_data_folder}); }

}  // namespace quarvine::shell
