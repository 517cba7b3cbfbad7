// allow_data_folder: admits the stored data folder's "QUARVINE_data" folder
// to the file-system and asset scopes for this run, and with them to the
// native commands' path checks (shell/path_scope.hpp), so that a data folder
// outside the home folder keeps working after a restart (the scopes admit
// nothing else but what the user picked in this run).
//
//   allow_data_folder {rootPath} -> the admitted folder (resolved path)
// Only "<rootPath>/QUARVINE_data" and what lies below it is admitted, never
// anything above; the folder must exist and, once links are resolved, still
// be named "QUARVINE_data". Refusals:
//   "Failed to allow the data folder: the path must be absolute: {rootPath}"
//   "Failed to allow the data folder: {folder}: {system error}"
//   "Failed to allow the data folder: {folder} is not a data folder"
#pragma once

#include <filesystem>

#include "acl/acl.hpp"
#include "call/table.hpp"

namespace quarvine::shell {

void add_data_folder_row(CommandTable& table);

// The admission itself, also for the folder the user chooses in the folder
// picker (`may_be_missing`: the set-up is about to make its data folder; a
// missing folder is admitted as it will be named, and a link standing there
// must still lead to a folder named "QUARVINE_data"). Answers the admitted
// folder, or the reason without the command's prefix.
Expected<std::filesystem::path> admit_data_folder(acl::Authority& authority, const std::filesystem::path& root,
                                                  bool may_be_missing);

}  // namespace quarvine::shell
