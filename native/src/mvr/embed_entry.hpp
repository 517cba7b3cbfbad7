// EmbedEntry: one file that export_mvr packs into the archive, as the page
// names it in `filesToEmbed`.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace quarvine::mvr {

struct EmbedEntry {
    std::string source_path;   // sourcePath
    std::string archive_name;  // archiveName
};

// The serde-style reading of one EmbedEntry value (object or two-element
// array [archiveName, sourcePath]); the error is the mismatch reason.
Expected<EmbedEntry> read_embed_entry(const nlohmann::json& value);

}  // namespace quarvine::mvr
