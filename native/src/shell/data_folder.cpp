/*
 * Admits the "QUARVINE_data" folder under a given root to the permission authority, by its
 * resolved path. The command takes the authority from the managed state and passes the root on
 * with missing folders refused; the folder picker's path may tolerate one. Nothing is allowed
 * until the name of the resolved folder has been checked, and a refusal leaves the authority
 * unchanged.
 */
#include "shell/data_folder.hpp"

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
    auto admitted = admit_data_folder(*authority, root_path, false);
    if (!admitted) return Answer::error(std::string(kFailed) + admitted.error());
    return Answer::value(json::quote(to_valid_utf8(admitted->string())));
}

}  // namespace

Expected<fs::path> admit_data_folder(acl::Authority& authority, const fs::path& root, bool may_be_missing) {
    if (!root.is_absolute()) return make_error("the path must be absolute: " + root.string());
    const fs::path folder = root / "QUARVINE_data";
    std::error_code ec;
    // Resolved first: a link named QUARVINE_data that leads to some other
    // folder must not open that folder.
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec) {
        std::error_code status_ec;
        // symlink_status looks at the entry itself, so a link whose target is gone counts as
        // present and is refused even when a missing folder is acceptable.
        const bool missing = !fs::exists(fs::symlink_status(folder, status_ec));  // a dangling link is there
        if (!may_be_missing || !missing) return make_error(folder.string() + ": " + ec.message());
        // Not made yet: admitted as it will be named once the set-up makes it.
        auto planned = acl::resolve_path(folder);
        if (!planned) return make_error(folder.string() + ": " + planned.error());
        if (planned->filename() != "QUARVINE_data") return make_error(folder.string() + " is not a data folder");
        authority.allow_directory(*planned, true);
        return std::move(*planned);
    }
    // With root "/mnt/a", a link "/mnt/a/QUARVINE_data" to "/srv" resolves to the name "srv" and
    // is refused, while one to "/big/QUARVINE_data" is admitted as that target.
    if (!fs::is_directory(resolved, ec) || resolved.filename() != "QUARVINE_data")
        return make_error(folder.string() + " is not a data folder");
    authority.allow_directory(resolved, true);
    return resolved;
}

void add_data_folder_row(CommandTable& table) { table.add({"allow_data_folder", Runs::sync, allow_data_folder}); }

}  // namespace quarvine::shell
