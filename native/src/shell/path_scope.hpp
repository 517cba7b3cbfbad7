// The native commands' path scope (call/paths.hpp) over the permission
// authority: one check, the file plugin's, so that a page's command and its
// file and asset calls admit the same paths (the data folder granted by
// allow_data_folder and what the user picked in a dialog this run).
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "acl/acl.hpp"
#include "call/paths.hpp"

namespace quarvine::shell {

std::shared_ptr<const PathScope> authority_path_scope(std::shared_ptr<const acl::Authority> authority);

// For programs without a window (the developer tool, tests, benchmarks): an
// authority that grants no plugin command and admits exactly `folders`, each
// with everything below it (links resolved), plus what allow_data_folder adds.
Expected<std::shared_ptr<acl::Authority>> folder_authority(const std::vector<std::filesystem::path>& folders);

}  // namespace quarvine::shell
