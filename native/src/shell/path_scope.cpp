/*
 * Decides which file paths may be used by asking an acl::Authority, and builds an authority from a
 * plain list of folders. The scope adds the rule that paths must be absolute, then defers to
 * check_fs_path().
 */
#include "shell/path_scope.hpp"

namespace quarvine::shell {

namespace {

class AuthorityPathScope final : public PathScope {
public:
    explicit AuthorityPathScope(std::shared_ptr<const acl::Authority> authority) : authority_(std::move(authority)) {}

    Expected<std::filesystem::path> admit(std::string_view path) const override {
        // Only absolute paths: a relative one would name a file of whatever
        // folder the process happens to run in.
        if (path.empty() || path.front() != '/') return make_error(forbidden_path(path));
        auto admitted = authority_->check_fs_path(path);
        // Both refusals give the same message, so the authority's own reason is not passed on.
        if (!admitted) return make_error(forbidden_path(path));
        return admitted;
    }

private:
    // Shared and const: the scope never widens what is allowed, but it consults the same object as
    // other holders.
    std::shared_ptr<const acl::Authority> authority_;
};

}  // namespace

std::shared_ptr<const PathScope> authority_path_scope(std::shared_ptr<const acl::Authority> authority) {
    return std::make_shared<AuthorityPathScope>(std::move(authority));
}

Expected<std::shared_ptr<acl::Authority>> folder_authority(const std::vector<std::filesystem::path>& folders) {
    acl::Options options;
    options.asset_scope = {};
    auto built = acl::Authority::build(acl::CatalogueMap{}, acl::PermissionTable{}, std::move(options));
    if (!built) return make_error(built.error());
    auto authority = std::make_shared<acl::Authority>(std::move(*built));
    for (const auto& folder : folders) {
        // One relative folder fails the whole call, and the authority built so far is dropped.
        if (!folder.is_absolute()) return make_error("not an absolute folder: " + folder.string());
        authority->allow_directory(folder, true);
    }
    return authority;
}

}  // namespace quarvine::shell
