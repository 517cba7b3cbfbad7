// allow_data_folder: admits the stored data folder's "QUARVINE_data" folder
// to the file-system and asset scopes for this run, so that a data folder
// outside the home folder keeps working after a restart (the scopes only
// admit the home folder and what the user picked in this run).
//
//   allow_data_folder {rootPath} -> the admitted folder (resolved path)
// Only "<rootPath>/QUARVINE_data" and what lies below it is admitted, never
// anything above; the folder must exist and, once links are resolved, still
// be named "QUARVINE_data". Refusals:
//   "Failed to allow the data folder: the path must be absolute: {rootPath}"
//   "Failed to allow the data folder: {folder}: {system error}"
//   "Failed to allow the data folder: {folder} is not a data folder"
#pragma once

#include "call/table.hpp"

namespace quarvine::shell {

void add_data_folder_row(CommandTable& table);

}  // namespace quarvine::shell
