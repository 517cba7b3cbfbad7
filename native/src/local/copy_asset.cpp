#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "common/files.hpp"
#include "json/json.hpp"
#include "local/local.hpp"

namespace quarvine::local {

namespace fs = std::filesystem;

namespace {

// The last named component, as a path parser sees it: trailing separators
// and "." components are ignored, and a path ending in ".." has none.
std::optional<std::string> last_name(const std::string& path) {
    std::optional<std::string> last;
    std::size_t i = 0;
    bool first = true;
    while (i <= path.size()) {
        auto j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string comp = path.substr(i, j - i);
        if (!comp.empty() && !(comp == "." && !first)) last = comp;
        if (!comp.empty()) first = false;
        i = j + 1;
    }
    if (!last || *last == ".." || *last == ".") return std::nullopt;
    return last;
}

// AssetCopyResult: success, relative_path, and error only on failure.
std::string answer(bool success, const std::string& relative, const std::string* error) {
    json::Writer out;
    out.begin_object().key("success").boolean(success).key("relative_path").string(relative);
    if (error) out.key("error").string(*error);
    return out.end_object().take();
}

std::string failure(const std::string& error) { return answer(false, "", &error); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A glTF URI is a URI reference: "%20" stands for a blank in the file name.
std::string uri_decode(const std::string& uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            int hi = hex_value(uri[i + 1]), lo = hex_value(uri[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(uri[i]);
    }
    return out;
}

// The companion path of a glTF URI, relative to the model's folder, or
// nothing for data URIs, absolute or foreign references and anything that
// would climb out of the folder: model files are outside input.
std::optional<fs::path> companion_path(const std::string& uri) {
    if (uri.empty() || uri.rfind("data:", 0) == 0 || uri.find(':') != std::string::npos) return std::nullopt;
    std::string text = uri_decode(uri.substr(0, uri.find_first_of("?#")));
    if (text.empty() || text[0] == '/' || text[0] == '\\' || text.find('\0') != std::string::npos) return std::nullopt;
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path rel;
    std::size_t i = 0;
    while (i <= text.size()) {
        auto j = text.find('/', i);
        if (j == std::string::npos) j = text.size();
        std::string part = text.substr(i, j - i);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") rel /= part;
        i = j + 1;
    }
    if (rel.empty()) return std::nullopt;
    return rel;
}

struct Companion {
    fs::path relative;
    bool required;  // buffers are; images are not (the page never fetches textures)
};

// The files a glTF text names beside itself (buffers and images), in order,
// without repeats. Text that is not JSON names none; the loader reports it.
std::vector<Companion> gltf_companions(const fs::path& source) {
    std::vector<Companion> out;
    auto read = files::read_utf8(source);
    if (read.status != files::ReadStatus::ok) return out;
    json::Json doc = json::Json::parse(read.text, nullptr, false);
    if (!doc.is_object()) return out;
    for (const char* list : {"buffers", "images"}) {
        auto it = doc.find(list);
        if (it == doc.end() || !it->is_array()) continue;
        for (const auto& item : *it) {
            if (!item.is_object() || !item.contains("uri") || !item["uri"].is_string()) continue;
            auto rel = companion_path(item["uri"].get<std::string>());
            if (!rel) continue;
            bool seen = std::any_of(out.begin(), out.end(), [&](const Companion& c) { return c.relative == *rel; });
            if (!seen) out.push_back({*rel, std::string(list) == "buffers"});
        }
    }
    return out;
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether `file`, links followed, lies below `folder` (already resolved).
bool resolves_below(const fs::path& file, const fs::path& folder) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(file, ec);
    if (ec) return false;
    const std::string& f = folder.native();
    const std::string& r = resolved.native();
    return r.size() > f.size() && r.compare(0, f.size(), f) == 0 && (f == "/" || r[f.size()] == '/');
}

}  // namespace

std::string copy_target_folder(const std::string& data_dir) {
    return (fs::path(data_dir) / "QUARVINE_data" / "3d files").string();
}

std::string copy_3d_asset(const std::string& source_path, const std::string& data_dir) {
    auto name = last_name(source_path);
    if (!name || !files::is_valid_utf8(*name)) return failure("Invalid source filename");
    auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return failure("Source file has no extension");
    std::string stem = name->substr(0, dot), ext = name->substr(dot + 1);

    fs::path dir = copy_target_folder(data_dir);
    // A glTF text with buffers or images beside it goes into a folder of its
    // own with them, so that its references still resolve and two models
    // whose companions share a name never overwrite each other's.
    auto companions = lower(ext) == "gltf" ? gltf_companions(source_path) : std::vector<Companion>{};
    if (auto d = files::create_dirs(dir); !d) return failure("Failed to create target dir: " + d.error());

    // The time in milliseconds names the copy; a name already taken (two
    // copies in one millisecond, or an earlier show's model) moves it on.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Copies run on workers: choosing a free name and copying onto it happen under one lock.
    static std::mutex copying;
    std::lock_guard lock(copying);
    if (ms < 0) ms = 0;
    std::string target_name;
    for (;; ++ms) {
        target_name = stem + "_" + std::to_string(ms) + (companions.empty() ? "." + ext : "");
        std::error_code exists_ec;
        if (!fs::exists(dir / target_name, exists_ec)) break;
    }
    // Regular files only, read to the length they had when opened (a FIFO or
    // a device would never end), through a temporary file.
    if (companions.empty()) {
        if (auto copied = files::copy_regular(source_path, dir / target_name); !copied)
            return failure("Failed to copy asset: " + copied.error());
        return answer(true, target_name, nullptr);
    }

    fs::path folder = dir / target_name;
    fs::path source_dir = fs::path(source_path).parent_path();
    std::error_code dir_ec;
    const fs::path resolved_source_dir = fs::canonical(source_dir, dir_ec);
    if (auto d = files::create_dirs(folder); !d) return failure("Failed to create target dir: " + d.error());
    if (auto copied = files::copy_regular(source_path, folder / *name); !copied)
        return failure("Failed to copy asset: " + copied.error());
    for (const auto& c : companions) {
        fs::path from = source_dir / c.relative;
        std::error_code file_ec;
        if (dir_ec || !resolves_below(from, resolved_source_dir) || !fs::is_regular_file(from, file_ec)) {
            if (!c.required) continue;
            return failure("Failed to copy asset: " + c.relative.generic_string() + ": " +
                           files::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
        }
        if (auto d = files::create_dirs((folder / c.relative).parent_path()); !d)
            return failure("Failed to create target dir: " + d.error());
        if (auto copied = files::copy_regular(from, folder / c.relative); !copied)
            return failure("Failed to copy asset: " + c.relative.generic_string() + ": " + copied.error());
    }
    return answer(true, target_name + "/" + *name, nullptr);
}

}  // namespace quarvine::local
