/*
 * Grants a plugin command when its string is in the table, the call comes from the table's window
 * and the page shares the application's scheme and host, and hands out the fixed scope entries of
 * a plugin.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <cctype>

namespace quarvine::shell {

namespace {

// "scheme://host" of a URL, the scheme in lower case; empty when it has none.
std::string scheme_and_host(std::string_view url) {
    auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    auto rest = url.substr(colon + 3);
    auto end = rest.find_first_of("/?#");
    std::string host(rest.substr(0, end));
    if (auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme + "://" + host;
}

}  // namespace

bool is_local_origin(std::string_view page_url, std::string_view local_origin) {
    auto page = scheme_and_host(page_url);
    // Without the empty test, two texts that are no URLs would count as the same origin.
    return !page.empty() && page == scheme_and_host(local_origin);
}

bool TableAuthority::allows(std::string_view command, const CallSource& source) const {
    if (commands_.find(command) == commands_.end()) return false;
    return source.window_label == window_ && is_local_origin(source.page_url, origin_);
}

ScopeEntries TableAuthority::scope(std::string_view plugin_key) const {
    auto it = scopes_.find(plugin_key);
    return it == scopes_.end() ? ScopeEntries{} : it->second;
}

}  // namespace quarvine::shell
