// Where the main frame may go. The page holds the whole unsaved plan in
// memory and talks to the native side through the bridge, so the main frame
// stays on the application's origin: a navigation elsewhere is refused, and
// a link the user follows opens in the desktop's browser instead.
#pragma once

#include <string_view>

namespace quarvine::shell {

enum class NavigationVerdict {
    allow,         // let the web view go on
    refuse,        // stay on the page
    open_outside,  // stay on the page and hand the URL to the opener
};

enum class NavigationKind {
    link,        // the user followed a link (clicked it or made a new window of it)
    other,       // a script, a form, a reload, the automation driver
    new_window,  // anything that would open a window of its own
};

// The verdict on a navigation action to `uri` from a page of `origin`
// ("scheme://host"). Pages of the origin are allowed in the view (a new
// window of its own is not); data:, blob: and (but for links) about: stay
// allowed since frames inside the page use them (the main frame's response is
// checked with is_app_page); any other address is refused, and opened outside
// when it is a link to http, https, mailto or tel.
NavigationVerdict judge_navigation(std::string_view uri, NavigationKind kind, std::string_view origin);

// Whether a document at `uri` may be the main frame: one of `origin`.
bool is_app_page(std::string_view uri, std::string_view origin);

}  // namespace quarvine::shell
