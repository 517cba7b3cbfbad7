#include <filesystem>

#include "common/files.hpp"
#include "json/json.hpp"
#include "local/local.hpp"
#include "local/shared_text.hpp"

namespace quarvine::local {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotAbsolute = "Settings path must be absolute";
constexpr const char* kDotDot = "Settings path must not contain '..'";
constexpr const char* kPlace = "Settings path must be a .json file directly under 'QUARVINE_data/settings'";

// The extension as the path parser sees it: none for "name" and ".name".
bool has_json_extension(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return name.compare(dot + 1, std::string::npos, "json") == 0;
}

// The place rule on a path's last three components.
bool in_settings_folder(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& c : path) parts.push_back(c.string());
    const std::size_t n = parts.size();
    return n >= 3 && has_json_extension(parts[n - 1]) && parts[n - 2] == "settings" && parts[n - 3] == "QUARVINE_data";
}

// The checked path with its links resolved, held to the same place: a
// "settings" folder (or file) that is a link to somewhere else would
// otherwise be read or written through.
Expected<fs::path> resolve_settings_path(const std::string& path) {
    auto checked = validate_settings_path(path);
    if (!checked) return Error{checked.error()};
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(*checked, ec);
    if (ec) resolved = *checked;  // nothing there to resolve; the call's own error follows
    if (!in_settings_folder(resolved)) return make_error(kPlace);
    return resolved;
}

}  // namespace

Expected<std::string> validate_settings_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return make_error(kNotAbsolute);
    // Rebuild from components: repeated separators and "." fall away.
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        auto j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string comp = path.substr(i, j - i);
        if (comp == "..") return make_error(kDotDot);
        if (!comp.empty() && comp != ".") parts.push_back(std::move(comp));
        i = j + 1;
    }
    if (parts.size() < 3 || !has_json_extension(parts[parts.size() - 1]) || parts[parts.size() - 2] != "settings" ||
        parts[parts.size() - 3] != "QUARVINE_data")
        return make_error(kPlace);
    std::string rebuilt;
    for (const auto& p : parts) rebuilt += "/" + p;
    return rebuilt;
}

std::string read_settings_file(const std::string& path) {
    auto checked = resolve_settings_path(path);
    if (!checked) return text_failure(checked.error());
    auto r = files::read_utf8(*checked);
    if (r.status != files::ReadStatus::ok && r.status != files::ReadStatus::not_found)
        return text_failure("Failed to read settings file: " + r.error);
    json::Writer out(r.text.size() + 64);
    out.begin_object().key("content");
    if (r.status == files::ReadStatus::ok)
        out.string(r.text);
    else
        out.null();
    return out.key("success").boolean(true).end_object().take();
}

std::string write_settings_file(const std::string& path, const std::string& content,
                                const std::optional<std::string>& basis) {
    auto checked = resolve_settings_path(path);
    if (!checked) return text_failure(checked.error());
    const fs::path& target = *checked;
    if (auto d = files::create_dirs(target.parent_path()); !d)
        return text_failure("Failed to create directory: " + d.error());
    if (auto w = replace_shared_text(target, content, basis); !w)
        return text_failure("Failed to write settings file: " + w.error());
    return R"({"success":true})";
}

}  // namespace quarvine::local
