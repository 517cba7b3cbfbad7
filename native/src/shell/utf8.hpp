// Text from the outside (paths, request URLs) made valid UTF-8 for JSON.
#pragma once

#include <string>
#include <string_view>

namespace quarvine::shell {

// Replaces each invalid UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace quarvine::shell
