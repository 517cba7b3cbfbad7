// What the bridge asks of the permission authority before a plugin command
// runs. The application's authority is made from its permission table; tests
// use the small table below.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarvine::shell {

// Who sends a call: the window and web view labels and the page's URL.
struct CallSource {
    std::string window_label;
    std::string webview_label;
    std::string page_url;
};

// Scope entries ({"path": ...} or {"url": ...}) that apply to a call.
struct ScopeEntries {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

class CommandAuthority {
public:
    virtual ~CommandAuthority() = default;
    // True when the table grants the command string ("plugin:fs|exists") to
    // this caller.
    virtual bool allows(std::string_view command, const CallSource& source) const = 0;
    // The global scope of the plugin plus the scopes of the applying entries.
    virtual ScopeEntries scope(std::string_view plugin_key) const = 0;
};

// True when the page is the application's own: same scheme and host as the
// application protocol's origin ("quarvine://localhost").
bool is_local_origin(std::string_view page_url, std::string_view local_origin);

// A plain table: granted command strings for one window label and local pages
// only, with fixed scopes per plugin key.
class TableAuthority final : public CommandAuthority {
public:
    TableAuthority(std::string window_label, std::string local_origin, std::set<std::string, std::less<>> commands,
                   std::map<std::string, ScopeEntries, std::less<>> scopes)
        : window_(std::move(window_label)),
          origin_(std::move(local_origin)),
          commands_(std::move(commands)),
          scopes_(std::move(scopes)) {}
    bool allows(std::string_view command, const CallSource& source) const override;
    ScopeEntries scope(std::string_view plugin_key) const override;

private:
    std::string window_, origin_;
    std::set<std::string, std::less<>> commands_;
    std::map<std::string, ScopeEntries, std::less<>> scopes_;
};

}  // namespace quarvine::shell
