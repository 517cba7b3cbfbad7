// import_mvr: an MVR file into the flat object records the page builds a
// show from, with its GDTF and model files extracted into the data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "call/call.hpp"
#include "mvr/import_records.hpp"

namespace quarvine::mvr {

// The largest GeneralSceneDescription.xml read. Real scenes hold about 1 kB
// an object, so the largest real shows (about 2,000 objects) stay far below;
// the text and everything the reader makes of it are held at once.
inline constexpr std::uint64_t kMaxSceneSize = 16u << 20;

// The most bytes one import extracts (GDTF and model files together). Real
// shows extract a few to some hundred MB; one compressed stream that many
// entries share, or a few entries of the reader's general limit, would
// otherwise write gigabytes. Checked on the entries' declared sizes before
// anything is written; the reader holds every entry to its declared size.
inline constexpr std::uint64_t kMaxExtractedTotal = 1ull << 30;

struct ImportOptions {
    std::string file_path;
    std::optional<std::string> gdtf_output_dir;
    std::optional<std::string> mvr_output_dir;
    std::optional<std::string> models_output_dir;
    // Largest inflated archive entry read; a larger one (a zip bomb) is refused.
    std::uint64_t max_entry_size = 0;  // 0: the archive reader's default
    // Most bytes extracted in all; more fails the import.
    std::uint64_t max_extracted = 0;  // 0: kMaxExtractedTotal
};

// Every failure is reported inside the result; `progress` may be null.
importer::MvrImportResult import_mvr(const ImportOptions& options, const Channel* progress);

}  // namespace quarvine::mvr
