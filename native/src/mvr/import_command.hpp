// The import_mvr row of the command table.
#pragma once

#include <vector>

#include "commands/table.hpp"

namespace quarvine::mvr {

// filePath, gdtfOutputDir, mvrOutputDir, modelsOutputDir, onProgress; sync.
void add_import_row(std::vector<quarvine::CommandRow>& table);

}  // namespace quarvine::mvr
