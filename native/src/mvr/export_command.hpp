// The export_mvr row of the command table.
#pragma once

#include <vector>

#include "call/table.hpp"

namespace quarvine::mvr {

// export_mvr: showJson (text), outputPath (text), filesToEmbed (list of
// EmbedEntry); resolves with the MvrExportResult record.
void add_export_row(CommandTable& table);

}  // namespace quarvine::mvr
