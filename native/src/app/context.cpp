#include <stdexcept>

#include "app/app.hpp"
#include "app/generated.hpp"

namespace quarvine::app {

shell::AppContext build_application_context() {
    shell::AppContext ctx;

    auto& config = ctx.config;
    config.product_name = "quarvine";
    config.version = "0.0.12";
    // Names the web view's data folder; with the origin it decides where the
    // user's preferences live, so it never changes.
    config.identifier = "com.talvo.quarv";
    shell::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.drag_drop_enabled = false;
    main.width = 1200;
    main.height = 800;
    main.title = "quarvine";
    config.windows = {main};
    config.global_api = false;
    // Nothing up front: the data folder (allow_data_folder) and what the user
    // picks in a dialog this run are added while the page runs.
    config.asset_scope = {};

    ctx.assets = &generated::embedded_assets();

    auto version = shell::parse_semantic_version(config.version);
    if (!version) throw std::runtime_error("invalid version " + config.version);
    ctx.package = {config.product_name, *version, "Talvo", "An app for lighting plans", "quarvine"};

    acl::Options options;
    options.local_origin = std::string(shell::kAppOrigin);
    options.custom_protocols = {std::string(shell::kAssetScheme)};
    options.folders = acl::BaseFolders::from_environment(config.identifier, shell::installed_resource_dir());
    options.asset_scope = config.asset_scope;
    auto authority = acl::Authority::build(std::move(options));
    if (!authority) throw std::runtime_error(authority.error());
    ctx.authority = std::make_shared<acl::Authority>(std::move(*authority));

    ctx.default_window_icon = {generated::default_icon_rgba(), 32, 32};
    return ctx;
}

}  // namespace quarvine::app
