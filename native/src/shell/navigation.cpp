#include "shell/navigation.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace quarvine::shell {

namespace {

std::string scheme_of(std::string_view uri) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos) return {};
    std::string s(uri.substr(0, colon));
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

bool is_app_page(std::string_view uri, std::string_view origin) {
    if (uri.size() < origin.size() || uri.substr(0, origin.size()) != origin) return false;
    // "quarvine://localhost.evil" or "quarvine://localhost:1" is another origin.
    return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
           uri[origin.size()] == '#';
}

NavigationVerdict judge_navigation(std::string_view uri, NavigationKind kind, std::string_view origin) {
    const std::string scheme = scheme_of(uri);
    const bool outside_scheme = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
    if (kind != NavigationKind::new_window) {
        if (is_app_page(uri, origin)) return NavigationVerdict::allow;
        // Frames inside the page use these (a frame's first empty document
        // among them; libraries wait for its load). The main frame's data:
        // and blob: documents are refused on their response; about:blank has
        // none, so a link to it, which only content could hold, is refused.
        if (scheme == "data" || scheme == "blob") return NavigationVerdict::allow;
        if (scheme == "about")
            return kind == NavigationKind::other ? NavigationVerdict::allow : NavigationVerdict::refuse;
    }
    if (kind != NavigationKind::other && outside_scheme) return NavigationVerdict::open_outside;
    return NavigationVerdict::refuse;
}

}  // namespace quarvine::shell
