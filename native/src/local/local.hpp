// Bodies of the local-data commands. Each returns the JSON text of its answer
// (records in field order, maps in sorted key order) or an error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "call/call.hpp"
#include "common/expected.hpp"

namespace quarvine::local {

std::string greet(const std::string& name);

// The writes of the shows index, the libraries and the settings files take
// their folder's lock; with a `basis` (local/shared_text.hpp) they replace the
// file only while it holds the text the page read.
Expected<std::string> read_show_index(const std::string& index_path);  // the JSON text
Expected<void> write_show_index(const std::string& index_path, const std::string& content,
                                const std::optional<std::string>& basis = std::nullopt);
std::string check_file_exists(const std::string& path);
Expected<void> open_external_url(const std::string& url);
// The place rule of the library files: a ".json" directly in a data folder's
// "fixture library" or "scene library", also once links are resolved.
Expected<std::filesystem::path> validate_library_path(const std::string& path);
std::string read_user_library(const std::string& path);
std::string write_user_library(const std::string& path, const std::string& content,
                               const std::optional<std::string>& basis = std::nullopt);

Expected<std::string> validate_settings_path(const std::string& path);
std::string read_settings_file(const std::string& path);
std::string write_settings_file(const std::string& path, const std::string& content,
                                const std::optional<std::string>& basis = std::nullopt);

// The failure of a TextReadResult or TextWriteResult: {error, success: false}.
std::string text_failure(const std::string& error);

std::string mesh_cache_path(const std::string& data_dir, const std::string& cache_key);
std::string read_cached_mesh(const std::string& data_dir, const std::string& source_path, const std::string& cache_key);
std::string write_cached_mesh(const std::string& data_dir, const std::string& source_path, const std::string& cache_key,
                              const std::vector<std::uint8_t>& data);
// MeshWriteResult's failure: {success: false, error}.
std::string mesh_write_failure(const std::string& error);

// The folder copies go to: "<data_dir>/QUARVINE_data/3d files".
std::string copy_target_folder(const std::string& data_dir);
// A glTF text's buffers and images are copied with it only from its own
// folder once links are resolved: the user picked the model, not what a link
// beside it leads to.
std::string copy_3d_asset(const std::string& source_path, const std::string& data_dir);

// Shows the app's folder chooser and waits for it (so it runs on a worker):
// the chosen folder as valid UTF-8, nothing when cancelled or without an app,
// or "Error waiting for dialog result".
Expected<std::optional<std::string>> select_directory(AppHandle* app);

// The hand-over to the desktop's handler; replaceable so tests can observe it
// without launching anything. The default uses the desktop's URI handler.
using UrlOpener = std::function<Expected<void>(const std::string& url)>;
void set_url_opener(UrlOpener opener);

}  // namespace quarvine::local
