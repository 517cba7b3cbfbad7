// The application context: everything the shell is built from, assembled once
// at start-up and kept unchanged for the life of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "acl/acl.hpp"
#include "shell/assets.hpp"

namespace quarvine::shell {

struct WindowConfig {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";  // an application path
    bool drag_drop_enabled = true;
    bool center = false;
    double width = 800;
    double height = 600;
    bool resizable = true;
    std::string title = "quarvine";
    bool fullscreen = false;
    bool focus = true;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool zoom_hotkeys_enabled = false;
    std::optional<bool> devtools;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the web view's data folder
    std::vector<WindowConfig> windows;
    bool global_api = false;
    std::optional<std::string> content_security_policy;
    std::vector<std::string> asset_scope;  // path patterns ("$HOME/**"), applied by the authority
};

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre, build;
};

// Parses "1.2.3", "1.2.3-rc.1+build"; nothing for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// RGBA pixels, 4 bytes a pixel, rows top to bottom; borrowed.
struct RgbaImage {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};

struct AppContext {
    AppConfig config;
    const AssetTable* assets = nullptr;
    PackageInfo package;
    // Made from the permission catalogues and the permission table; it also
    // holds the path and URL scopes and what the user picked in the dialogs.
    std::shared_ptr<acl::Authority> authority;
    RgbaImage default_window_icon;
};

// The application protocol's origin: the page's local storage is bound to it,
// so it never changes.
inline constexpr std::string_view kAppScheme = "quarvine";
inline constexpr std::string_view kAppOrigin = "quarvine://localhost";
inline constexpr std::string_view kAssetScheme = "asset";

}  // namespace quarvine::shell
