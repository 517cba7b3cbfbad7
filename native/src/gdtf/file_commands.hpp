// The GDTF file commands besides parsing: single archive entries, the
// archive's resource list, built-in primitive models, resolving fixture
// references to files, and the data folder layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "call/call.hpp"
#include "call/table.hpp"
#include "common/expected.hpp"

namespace quarvine::gdtf {

// The largest archive entry read_gdtf_file hands to the page. Its bytes
// cross as a JSON array of numbers (up to 4 characters a byte) and the page
// holds that text, the array and its bytes at once; real model files are
// tens of MB, so 64 MiB keeps them and stops an entry inflated to hundreds.
inline constexpr std::uint64_t kMaxPageEntrySize = 64u << 20;

// Bodies. The Expected ones answer with their record's JSON text or reject
// with the error text; the others always answer.
Expected<std::string> read_gdtf_file(const std::string& gdtf_path, const std::string& file_path);
Expected<std::string> read_primitive_model(const AppHandle* app, const std::string& name);
Expected<std::string> extract_gdtf_resources(const std::string& path);
std::string resolve_gdtf_specs(const std::string& dir, const std::vector<std::string>& specs);
std::string check_data_directory_structure(const std::string& root_path);
std::string create_data_directory_structure(const std::string& root_path);
// "<root_path>/QUARVINE_data", joined as the layout joins it.
std::string data_folder_of(const std::string& root_path);
// DataDirResult's failure: {success: false, error}.
std::string data_directory_failure(const std::string& error);

// Helpers of the resolution, exposed for tests.
std::string normalize_spec_name(std::string_view spec);
// `folder` and `name` joined as the platform joins paths: a separator is
// added unless the folder text is empty or already ends in one.
std::string join_path_text(std::string_view folder, std::string_view name);
// Unicode lower-casing (full mapping) and trimming (White_Space).
std::string unicode_lower(std::string_view text);
std::string unicode_trim(std::string_view text);

// Adds read_gdtf_file, read_primitive_model, extract_gdtf_resources,
// resolve_gdtf_specs, check_data_directory_structure and
// create_data_directory_structure, in that order.
void add_file_rows(CommandTable& rows);

}  // namespace quarvine::gdtf
