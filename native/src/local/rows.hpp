// The table rows of the local-data commands: greet, the shows index, user
// libraries, file checks, external links, settings files, the mesh cache,
// copying 3D files and the folder picker.
#pragma once

#include "call/table.hpp"

namespace quarvine::local {

// Adds greet, read_show_index, write_show_index, check_file_exists,
// open_external_url, read_user_library, write_user_library,
// read_settings_file, write_settings_file, read_cached_mesh,
// write_cached_mesh, copy_3d_asset and select_directory, in that order.
void add_local_rows(CommandTable& table);

}  // namespace quarvine::local
