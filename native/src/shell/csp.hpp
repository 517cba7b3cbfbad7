// The Content-Security-Policy of every page the application protocol serves.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quarvine::shell {

// The policy for one HTML page: scripts only from the application's origin
// plus the page's own inline scripts by their SHA-256 (the build's start-up
// script), no eval, no inline handlers, no plugins, no frames; styles may be
// inline, since components set style attributes. Local files come through the
// asset protocol.
std::string page_security_policy(std::span<const std::uint8_t> html);

}  // namespace quarvine::shell
