#include <unistd.h>
#include <atomic>
#include <filesystem>

#include "common/files.hpp"
#include "json/json.hpp"
#include "local/local.hpp"

namespace quarvine::local {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> TEMP_FILE_COUNTER{0};

constexpr const char* kNotAbsolute = "Settings path must be absolute";
constexpr const char* kDotDot = "Settings path must not contain '..'";
constexpr const char* kPlace = "Settings path must be a .json file directly under 'QUARVINE_data/settings'";

// The extension as the path parser sees it: none for "name" and ".name".
bool has_json_extension(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return name.compare(dot + 1, std::string::npos, "json") == 0;
}

// A map: keys in byte order.
std::string failure(const std::string& message) {
    json::Writer out;
    return out.begin_object().key("error").string(message).key("success").boolean(false).end_object().take();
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
    auto checked = validate_settings_path(path);
    if (!checked) return failure(checked.error());
    auto r = files::read_utf8(*checked);
    if (r.status != files::ReadStatus::ok && r.status != files::ReadStatus::not_found)
        return failure("Failed to read settings file: " + r.error);
    json::Writer out(r.text.size() + 64);
    out.begin_object().key("content");
    if (r.status == files::ReadStatus::ok)
        out.string(r.text);
    else
        out.null();
    return out.key("success").boolean(true).end_object().take();
}

std::string write_settings_file(const std::string& path, const std::string& content) {
    auto checked = validate_settings_path(path);
    if (!checked) return failure(checked.error());
    fs::path target(*checked);
    if (auto d = files::create_dirs(target.parent_path()); !d)
        return failure("Failed to create directory: " + d.error());
    auto n = TEMP_FILE_COUNTER.fetch_add(1);
    fs::path temp = target.parent_path() /
                    (target.filename().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp");
    if (auto w = files::write_replace(target, temp, {content}); !w)
        return failure("Failed to write settings file: " + w.error());
    return R"({"success":true})";
}

std::uint64_t peek_temp_file_counter() { return TEMP_FILE_COUNTER.load(); }

}  // namespace quarvine::local
