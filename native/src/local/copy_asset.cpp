#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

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

}  // namespace

std::string copy_3d_asset(const std::string& source_path, const std::string& data_dir) {
    auto name = last_name(source_path);
    if (!name || !files::is_valid_utf8(*name)) return failure("Invalid source filename");
    auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return failure("Source file has no extension");
    std::string stem = name->substr(0, dot), ext = name->substr(dot + 1);

    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    std::string target_name = stem + "_" + std::to_string(ms < 0 ? 0 : ms) + "." + ext;

    fs::path dir = fs::path(data_dir) / "QUARVINE_data" / "3d files";
    if (auto d = files::create_dirs(dir); !d) return failure("Failed to create target dir: " + d.error());
    // Copies run on workers; two made in the same millisecond of files with the
    // same name share a target, and must not write it at once.
    static std::mutex copying;
    std::lock_guard lock(copying);
    if (auto copied = files::copy_regular(source_path, dir / target_name); !copied)
        return failure("Failed to copy asset: " + copied.error());
    return answer(true, target_name, nullptr);
}

}  // namespace quarvine::local
