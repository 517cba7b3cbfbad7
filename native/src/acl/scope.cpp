// Base folders, path resolution and the small text helpers of the checks.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <deque>

#include <glib.h>

#include "acl/acl.hpp"
#include "common/files.hpp"

namespace quarvine::acl {
namespace fs = std::filesystem;

namespace {

// These are the same names that from_environment fills in, so a new variable has to be added in
// both places. Being known is no promise of a folder: get may still return nothing.
constexpr std::array<std::string_view, 24> kVariables = {
    "$APPCACHE", "$APPCONFIG", "$APPDATA",  "$APPLOCALDATA", "$APPLOG",  "$AUDIO", "$CACHE",    "$CONFIG",
    "$DATA",     "$DESKTOP",   "$DOCUMENT", "$DOWNLOAD",     "$EXE",     "$FONT",  "$HOME",     "$LOCALDATA",
    "$LOG",      "$PICTURE",   "$PUBLIC",   "$RESOURCE",     "$RUNTIME", "$TEMP",  "$TEMPLATE", "$VIDEO",
};

// Null, empty and relative texts give nothing. Dots are folded on the text alone, without looking
// at the disk: "/a/../b" becomes "/b".
std::optional<fs::path> absolute_or_none(const char* text) {
    if (text == nullptr || text[0] != '/') return std::nullopt;
    return fs::path(text).lexically_normal();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A variable whose folder is not available as an absolute path stays unset, and get then returns
// nothing for it.
BaseFolders BaseFolders::from_environment(std::string_view identifier, std::optional<fs::path> resource_dir) {
    BaseFolders b;
    auto put = [&](const char* var, std::optional<fs::path> folder) {
        if (folder) b.set(var, std::move(*folder));
    };
    put("$HOME", absolute_or_none(g_get_home_dir()));
    const auto config = absolute_or_none(g_get_user_config_dir());
    const auto data = absolute_or_none(g_get_user_data_dir());
    const auto cache = absolute_or_none(g_get_user_cache_dir());
    put("$CONFIG", config);
    put("$DATA", data);
    put("$LOCALDATA", data);
    put("$CACHE", cache);
    put("$LOG", absolute_or_none(g_get_user_state_dir()));
    // GLib falls back to the cache folder when the session has no runtime
    // folder; a scope must not silently mean a different place, so read it here.
    put("$RUNTIME", absolute_or_none(std::getenv("XDG_RUNTIME_DIR")));
    put("$TEMP", absolute_or_none(g_get_tmp_dir()));
    if (data) put("$FONT", *data / "fonts");
    const std::pair<const char*, GUserDirectory> special[] = {
        {"$DESKTOP", G_USER_DIRECTORY_DESKTOP},    {"$DOCUMENT", G_USER_DIRECTORY_DOCUMENTS},
        {"$DOWNLOAD", G_USER_DIRECTORY_DOWNLOAD},  {"$AUDIO", G_USER_DIRECTORY_MUSIC},
        {"$PICTURE", G_USER_DIRECTORY_PICTURES},   {"$PUBLIC", G_USER_DIRECTORY_PUBLIC_SHARE},
        {"$TEMPLATE", G_USER_DIRECTORY_TEMPLATES}, {"$VIDEO", G_USER_DIRECTORY_VIDEOS},
    };
    for (const auto& [var, dir] : special) put(var, absolute_or_none(g_get_user_special_dir(dir)));
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.is_absolute()) put("$EXE", exe.parent_path());
    if (resource_dir && resource_dir->is_absolute())
        put("$RESOURCE", *resource_dir);
    else if (!ec && exe.is_absolute())
        put("$RESOURCE", exe.parent_path());
    // The identifier has to be a relative name, because joining an absolute path would drop the
    // base. With data at /home/u/share and the identifier "demo", $APPLOG is
    // /home/u/share/demo/logs.
    const std::string id(identifier);
    if (config) put("$APPCONFIG", *config / id);
    if (data) {
        put("$APPDATA", *data / id);
        put("$APPLOCALDATA", *data / id);
        put("$APPLOG", *data / id / "logs");
    }
    if (cache) put("$APPCACHE", *cache / id);
    return b;
}

void BaseFolders::set(std::string variable, fs::path folder) {
    folders_.insert_or_assign(std::move(variable), std::move(folder));
}

std::optional<fs::path> BaseFolders::get(std::string_view variable) const {
    auto it = folders_.find(variable);
    if (it == folders_.end()) return std::nullopt;
    return it->second;
}

bool BaseFolders::is_known(std::string_view variable) {
    for (auto v : kVariables)
        if (v == variable) return true;
    return false;
}

// "plugin:a|b" gives "a" and "b"; without a bar the whole rest becomes the first part and the
// second is empty. Only the first bar splits, so later ones stay in the second part.
std::optional<PluginCommand> parse_plugin_command(std::string_view command) {
    constexpr std::string_view prefix = "plugin:";
    if (command.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view rest = command.substr(prefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) return PluginCommand{rest, {}};
    return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

// Makes a single pass: "%2F" becomes 2 * 16 + 15 = 47, a slash, while "%2541" becomes "%41" and is
// not decoded again. A percent sign without two hex digits after it is kept as written.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Follows symbolic links by hand, one component at a time. result holds the part already walked
// and pending the components still to come; the target of a link joins the front of pending. A
// path whose tail does not exist is still accepted.
Expected<fs::path> resolve_path(const fs::path& path) {
    const std::string& text = path.native();
    if (text.empty() || text[0] != '/') return make_error("not an absolute path");
    // The system calls below stop at the first NUL, so they would look at a shorter path than the
    // one returned.
    if (text.find('\0') != std::string::npos) return make_error("path holds a NUL byte");

    std::deque<std::string> pending;
    // Empty parts are dropped, so "/a//b/" gives "a" and "b". The parts go in front of what is
    // pending, since a link's target has to be walked before the components after the link.
    auto push_components = [&pending](const std::string& p) {
        std::deque<std::string> parts;
        std::size_t start = 0;
        while (start <= p.size()) {
            const auto slash = p.find('/', start);
            const auto end = slash == std::string::npos ? p.size() : slash;
            if (end > start) parts.push_back(p.substr(start, end - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        pending.insert(pending.begin(), parts.begin(), parts.end());
    };
    push_components(text);

    std::string result;  // "" is the root; otherwise "/a/b"
    bool missing = false;
    int links = 0;
    while (!pending.empty()) {
        std::string c = std::move(pending.front());
        pending.pop_front();
        if (c == ".") continue;
        if (c == "..") {
            // Below a part that is not there the system stops; stepping back
            // lexically could land on a link the system never reached.
            if (missing)
                return make_error(files::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
            // Links are already replaced in result, so cutting the last name gives the real
            // parent: "/a/b" becomes "/a", "/a" becomes the root, and the root stays itself.
            result.resize(result.rfind('/') == std::string::npos ? 0 : result.rfind('/'));
            continue;
        }
        std::string candidate = result + "/" + c;
        if (missing) {
            result = std::move(candidate);
            continue;
        }
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) {
            // Nothing below a missing (or unreadable) component can be a link
            // we could follow; the rest applies as written.
            missing = true;
            result = std::move(candidate);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            result = std::move(candidate);
            continue;
        }
        // The count covers the whole walk, so links that point at each other end in ELOOP at the
        // 41st.
        if (++links > 40) return make_error(files::error_text(std::error_code(ELOOP, std::generic_category())));
        // One byte more than the reported size, so that n below the buffer size proves the target
        // was not cut short. Some links, such as those in /proc, report size 0 and start from 255.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(candidate.c_str(), target.data(), target.size());
            if (n < 0) return make_error(files::error_text(std::error_code(errno, std::generic_category())));
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        // A relative target continues from result, which is still the folder holding the link:
        // with /a/l pointing to "../x", the path /a/l/f resolves to /x/f.
        if (!target.empty() && target[0] == '/') result.clear();
        push_components(target);
    }
    return fs::path(result.empty() ? "/" : result);
}

}  // namespace quarvine::acl
