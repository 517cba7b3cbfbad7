// parse_gdtf_file: the fixture summary of a GDTF file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call/table.hpp"
#include "common/expected.hpp"

namespace quarvine::gdtf {

// The largest description.xml read. Real descriptions reach about 1.5 MB;
// the whole text, its records and the summary are held at once, so a bomb
// that inflates to the archive reader's general limit (512 MiB) would cost
// gigabytes and half a minute.
inline constexpr std::uint64_t kMaxDescriptionSize = 16u << 20;

// Opens the archive at `path`, reads its root entry description.xml (UTF-8)
// and answers the summary text, or the failure text of the step that failed:
// "Failed to open GDTF file: {}", "Failed to read GDTF archive: {}",
// "description.xml not found in GDTF file", "Failed to read description.xml: {}",
// "Failed to parse GDTF XML: {}".
Expected<std::string> parse_gdtf_file(const std::string& path);

// The command's answer for a summary: the `GdtfParseResult` record
// {"success":true,"data":"<summary>","error":null}.
std::string parse_result_json(const std::string& summary);

// Adds the parse_gdtf_file row (argument `path`).
void add_parse_row(CommandTable& table);

}  // namespace quarvine::gdtf
