// The import_mvr row of the command table.
#pragma once

#include <vector>

#include "call/table.hpp"

namespace quarvine::mvr {

// filePath, gdtfOutputDir, mvrOutputDir, modelsOutputDir, onProgress; runs on
// a worker, so its progress messages reach the page while it works.
void add_import_row(quarvine::CommandTable& table);

}  // namespace quarvine::mvr
