// The share-service commands: gdtf_login, gdtf_logout, gdtf_get_list,
// gdtf_download_file and test_gdtf_connection.
#pragma once

#include <vector>

#include "call/table.hpp"

namespace quarvine::share {

void add_share_rows(quarvine::CommandTable& table);

}  // namespace quarvine::share
