// The data folder layout: creating it (with the share list) and checking
// its core folders.
#include <sys/stat.h>

#include <array>

#include "common/files.hpp"
#include "gdtf/file_commands.hpp"
#include "json/json.hpp"

namespace quarvine::gdtf {

namespace {

constexpr std::string_view kDataFolder = "QUARVINE_data";

// One folder of the layout below the data folder, and whether the check tests it.
struct Folder {
    std::array<std::string_view, 2> parts;
    bool checked;
};

constexpr std::array<Folder, 9> kLayout = {{
    {{"", ""}, true},
    {{"fixture library", ""}, true},
    {{"fixture library", "custom fixtures"}, false},
    {{"fixture library", "gdtf-files"}, true},
    {{"3d files", ""}, false},
    {{"settings", ""}, true},
    {{"shows", ""}, true},
    {{"shows", "MVR"}, false},
    {{"shows", "json"}, false},
}};

std::string folder_path(const std::string& root, const Folder& f) {
    std::string p = join_path_text(root, kDataFolder);
    for (auto part : f.parts)
        if (!part.empty()) p = join_path_text(p, part);
    return p;
}

// DataDirResult: success, and error only when there is one.
std::string result(bool success, const std::string* error = nullptr) {
    json::Writer w;
    w.begin_object().key("success").boolean(success);
    if (error) w.key("error").string(*error);
    return w.end_object().take();
}

}  // namespace

std::string data_folder_of(const std::string& root_path) { return join_path_text(root_path, kDataFolder); }

std::string data_directory_failure(const std::string& error) { return result(false, &error); }

std::string check_data_directory_structure(const std::string& root_path) {
    for (const Folder& f : kLayout) {
        if (!f.checked) continue;
        struct stat st {};
        if (::stat(folder_path(root_path, f).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return result(false);
    }
    return result(true);
}

std::string create_data_directory_structure(const std::string& root_path) {
    for (const Folder& f : kLayout) {
        std::string path = folder_path(root_path, f);
        if (auto r = files::create_dirs(path); !r) {
            std::string error = "Failed to create directory " + path + ": " + r.error();
            return result(false, &error);
        }
    }
    // The share list is rewritten as an empty array on every run.
    std::string list = join_path_text(join_path_text(join_path_text(root_path, kDataFolder), "fixture library"),
                                      "gdtf-share-list.json");
    auto written = files::write_replace(list, {"[]"});
    if (!written) {
        std::string error = "Failed to create gdtf-share-list.json: " + written.error();
        return result(false, &error);
    }
    return result(true);
}

}  // namespace quarvine::gdtf
