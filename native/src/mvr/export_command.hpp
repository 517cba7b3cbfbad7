// The export_mvr row of the command table.
#pragma once

#include <vector>

#include "commands/table.hpp"

namespace quarvine::mvr {

// export_mvr: showJson (text), outputPath (text), filesToEmbed (list of
// EmbedEntry); resolves with the MvrExportResult record.
void add_export_row(std::vector<CommandRow>& table);

}  // namespace quarvine::mvr
