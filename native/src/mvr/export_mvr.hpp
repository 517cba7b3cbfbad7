// Writes a show as an MVR file: the scene description first, then every file
// to embed (each glTF model followed by the buffers and textures it refers
// to, found beside its source file), packed into a ZIP archive in memory,
// written to a temporary file beside the target and renamed into place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mvr/embed_entry.hpp"

namespace quarvine::mvr {

struct MvrExportResult {
    bool success = false;
    std::optional<std::string> file_path;  // filePath: the target as given
    // missingGdtf: archive names of the files left out, in input order: the
    // unreadable ones and those whose name could escape the archive's folder.
    std::vector<std::string> missing_gdtf;
    std::optional<std::string> error;
    // skippedTypes: the type of every object the scene could not hold (left
    // out with its subtree), each once; empty on failure.
    std::vector<std::string> skipped_types;
};

// Never throws and never reports through anything but the result: a
// failure gives success false, no path, an empty missing list and the text.
MvrExportResult export_mvr(std::string_view show_json, const std::string& output_path,
                           const std::vector<EmbedEntry>& files_to_embed);

// The result as the page reads it: success, filePath, missingGdtf, error,
// skippedTypes, in this order, absent values as null.
std::string to_json(const MvrExportResult& result);

// An archive entry name that stays inside the folder it is extracted to: not
// empty, not absolute (no leading "/" nor drive letter), no ".." component,
// no backslash (a separator for some readers).
bool is_safe_archive_name(std::string_view name);

}  // namespace quarvine::mvr
