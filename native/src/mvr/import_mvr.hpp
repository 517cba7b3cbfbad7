// import_mvr: an MVR file into the flat object records the page builds a
// show from, with its GDTF and model files extracted into the data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "call/call.hpp"
#include "mvr/import_records.hpp"

namespace quarvine::mvr {

struct ImportOptions {
    std::string file_path;
    std::optional<std::string> gdtf_output_dir;
    std::optional<std::string> mvr_output_dir;
    std::optional<std::string> models_output_dir;
    // Largest inflated archive entry read; a larger one (a zip bomb) is refused.
    std::uint64_t max_entry_size = 0;  // 0: the archive reader's default
};

// Every failure is reported inside the result; `progress` may be null.
importer::MvrImportResult import_mvr(const ImportOptions& options, const Channel* progress);

}  // namespace quarvine::mvr
