/*
 * Works out the announcement feed address and registers a synchronous command that answers with it
 * as JSON text; the environment is read on each call.
 */
#include "announcements/feed.hpp"

#include <cstdlib>

#include "json/json.hpp"

namespace quarvine::announcements {

std::string feed_url() {
    if (const char* v = std::getenv(kFeedUrlVariable); v != nullptr && *v != '\0') return v;
    return QUARVINE_ANNOUNCEMENT_FEED_URL;
}

void add_feed_row(CommandTable& t) {
    t.add(
        {"announcement_feed_url", Runs::sync, [](CommandContext&) { return Answer::value(json::quote(feed_url())); }});
}

}  // namespace quarvine::announcements
