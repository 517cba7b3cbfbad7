#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <vector>

#include <gio/gio.h>

#include "common/files.hpp"
#include "json/json.hpp"
#include "local/local.hpp"
#include "local/shared_text.hpp"

namespace quarvine::local {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultShowIndex = R"({"shows":[],"lastUpdate":0})";

Expected<void> default_opener(const std::string& url) {
    GError* err = nullptr;
    // g_app_info_launch_default_for_uri hands the URI to the registered
    // handler as one argument; no command interpreter is involved.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
        std::string text = err ? err->message : "unknown error";
        if (err) g_error_free(err);
        return make_error(text);
    }
    return {};
}

std::mutex& opener_mutex() {
    static std::mutex m;
    return m;
}
UrlOpener& opener_slot() {
    static UrlOpener opener = default_opener;
    return opener;
}

// Only links the opener scope admits leave the application.
bool allowed_scheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "http" || scheme == "https") return url.compare(colon, 3, "://") == 0 && url.size() > colon + 3;
    return scheme == "mailto" || scheme == "tel";
}

constexpr const char* kLibraryNotAbsolute = "Library path must be absolute";
constexpr const char* kLibraryDotDot = "Library path must not contain '..'";
constexpr const char* kLibraryPlace =
    "Library path must be a .json file directly under 'QUARVINE_data/fixture library' or 'QUARVINE_data/scene library'";

// The extension as the path parser sees it: none for "name" and ".name".
bool is_json_name(const std::string& name) {
    auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

// The place rule on a path's last three components: the two library folders of a data folder.
bool in_library_folder(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& c : path) parts.push_back(c.string());
    const std::size_t n = parts.size();
    return n >= 3 && is_json_name(parts[n - 1]) &&
           (parts[n - 2] == "fixture library" || parts[n - 2] == "scene library") && parts[n - 3] == "QUARVINE_data";
}

}  // namespace

// The library files are the data folder's: any other path a page script hands over is refused, and it
// is checked again once links are resolved, so a library folder (or file) that is a link to somewhere
// else is never read or written through.
Expected<fs::path> validate_library_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return make_error(kLibraryNotAbsolute);
    fs::path clean;
    for (const auto& c : fs::path(path)) {
        if (c == "..") return make_error(kLibraryDotDot);
        if (c != "." && !c.empty()) clean /= c;
    }
    if (!in_library_folder(clean)) return make_error(kLibraryPlace);
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(clean, ec);
    if (ec) resolved = clean;  // nothing there to resolve; the call's own error follows
    if (!in_library_folder(resolved)) return make_error(kLibraryPlace);
    return resolved;
}

std::string text_failure(const std::string& error) {
    // TextReadResult and TextWriteResult, maps: keys in byte order.
    json::Writer out;
    return out.begin_object().key("error").string(error).key("success").boolean(false).end_object().take();
}

std::string greet(const std::string& name) { return "Hello, " + name + "! You've been greeted from the native side."; }

Expected<std::string> read_show_index(const std::string& index_path) {
    auto r = files::read_utf8(index_path);
    if (r.status == files::ReadStatus::ok) return json::quote(r.text);
    if (r.status == files::ReadStatus::not_found) return json::quote(kDefaultShowIndex);
    return make_error("Failed to read show index: " + r.error);
}

Expected<void> write_show_index(const std::string& index_path, const std::string& content,
                                const std::optional<std::string>& basis) {
    const fs::path p(index_path);
    if (auto d = files::create_dirs(p.parent_path()); !d) return make_error("Failed to create directory: " + d.error());
    // A missing index reads as the default one, so a change based on that read names its text.
    if (auto w = replace_shared_text(p, content, basis, kDefaultShowIndex); !w)
        return make_error("Failed to write show index: " + w.error());
    return {};
}

std::string check_file_exists(const std::string& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    bool exists = !ec && fs::exists(st);
    return exists ? R"({"exists":true})" : R"({"exists":false})";
}

Expected<void> open_external_url(const std::string& url) {
    if (!allowed_scheme(url))
        return make_error("Failed to open URL: only http, https, mailto and tel links can be opened");
    UrlOpener opener;
    {
        std::lock_guard lock(opener_mutex());
        opener = opener_slot();
    }
    if (auto r = opener(url); !r) return make_error("Failed to open URL: " + r.error());
    return {};
}

void set_url_opener(UrlOpener opener) {
    std::lock_guard lock(opener_mutex());
    opener_slot() = opener ? std::move(opener) : UrlOpener(default_opener);
}

std::string read_user_library(const std::string& path) {
    // TextReadResult, a map: keys in byte order.
    auto checked = validate_library_path(path);
    if (!checked) return text_failure(checked.error());
    auto r = files::read_utf8(*checked);
    json::Writer out(r.text.size() + 64);
    out.begin_object();
    if (r.status == files::ReadStatus::ok)
        out.key("content").string(r.text).key("success").boolean(true);
    else if (r.status == files::ReadStatus::not_found)
        out.key("content").null().key("success").boolean(true);
    else
        out.key("error").string("Failed to read library: " + r.error).key("success").boolean(false);
    return out.end_object().take();
}

std::string write_user_library(const std::string& path, const std::string& content,
                               const std::optional<std::string>& basis) {
    auto checked = validate_library_path(path);
    if (!checked) return text_failure(checked.error());
    const fs::path& p = *checked;
    if (auto d = files::create_dirs(p.parent_path()); !d)
        return text_failure("Failed to create directory: " + d.error());
    if (auto w = replace_shared_text(p, content, basis); !w)
        return text_failure("Failed to write library: " + w.error());
    return R"({"success":true})";
}

}  // namespace quarvine::local
