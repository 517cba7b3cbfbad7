// announcement_feed_url: the address the home page fetches its announcement
// feed from. Fixed at build time (the CMake setting
// QUARVINE_ANNOUNCEMENT_FEED_URL); the environment variable of the same name,
// when set and not empty, takes its place (tests point it at a loopback server).
//
//   announcement_feed_url {} -> the address text
#pragma once

#include <string>
#include <vector>

#include "call/table.hpp"

namespace quarvine::announcements {

inline constexpr const char* kFeedUrlVariable = "QUARVINE_ANNOUNCEMENT_FEED_URL";

std::string feed_url();

void add_feed_row(CommandTable& table);

}  // namespace quarvine::announcements
