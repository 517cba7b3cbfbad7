// The share-service commands: gdtf_login, gdtf_logout, gdtf_get_list,
// gdtf_download_file and test_gdtf_connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "call/table.hpp"

namespace quarvine::share {

// What stands in for a secret in a text that leaves the client.
inline constexpr std::string_view kMasked = "********";

// `text` with every occurrence of `secret` replaced by kMasked: as written,
// JSON-escaped, and as the JSON reader quotes a value, up to three levels
// deep (a reply that echoes the request's JSON inside a JSON string); and in
// any letter case and any escaping a service may give what it echoes
// (percent-encoded, HTML character references, backslash escapes of any
// depth, "\u" escapes), found on the texts as a reader takes them.
std::string mask_secret(std::string text, std::string_view secret);

void add_share_rows(quarvine::CommandTable& table);

}  // namespace quarvine::share
