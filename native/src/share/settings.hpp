// Where the share service lives and how long the client waits for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace quarvine::share {

inline constexpr std::string_view kDefaultBaseUrl = "https://gdtf-share.com";
// Test setting: points the client at a stand-in service (plain http is
// accepted only for a loopback host).
inline constexpr const char* kBaseUrlVariable = "QUARVINE_SHARE_BASE_URL";

struct ShareSettings {
    std::string base_url{kDefaultBaseUrl};
    // Time allowed to set up the connection (TCP and TLS).
    std::chrono::milliseconds connect_timeout{15'000};
    // A reply that sends nothing for this long has stalled.
    std::chrono::milliseconds stall_timeout{120'000};
    // Ceiling for one exchange, so a reply trickling in cannot hold the session for ever.
    std::chrono::milliseconds total_timeout{600'000};
    // Largest replies taken. Log-in and error replies are a few hundred
    // bytes; the whole list (about 17,000 revisions) some 7 MB; a GDTF file
    // tens of MB, streamed to its temporary file rather than held.
    std::uint64_t max_reply = 1u << 20;
    std::uint64_t max_list = 64u << 20;
    std::uint64_t max_download = 256u << 20;

    // The defaults, with the base address taken from the environment when set.
    static ShareSettings from_environment();
};

// The parts of a checked service address.
struct ServiceOrigin {
    std::string base;    // the address without a trailing slash
    std::string scheme;  // "https", or "http" for a loopback host
    std::string host;    // lower case
    std::string port;    // explicit or the scheme's default
};

// Checks a base address: https (http only for a loopback host), no user
// name or password, no query or fragment.
Expected<ServiceOrigin> check_base_url(std::string_view url);

// Whether a redirect of the log-in request may be followed: only to the same
// scheme, host and port as the service.
bool same_origin(const ServiceOrigin& service, std::string_view target_url);

}  // namespace quarvine::share
