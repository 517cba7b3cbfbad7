// The share-service commands: gdtf_login, gdtf_logout, gdtf_get_list,
// gdtf_download_file and test_gdtf_connection.
#pragma once

#include <vector>

#include "commands/table.hpp"

namespace quarvine::share {

void add_share_rows(std::vector<quarvine::CommandRow>& table);

}  // namespace quarvine::share
