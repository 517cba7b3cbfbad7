// The permission authority: which plugin commands the page may call, from
// which window and page, and on which paths and URLs.
//
// It is built once at start-up from two data files compiled into the
// executable: the plugins' permission catalogues (named permissions and sets)
// and the application's capabilities (which of those the window "main" is
// granted). Building resolves the capabilities into the permission table; from
// then on the table is only read, so the checks below take no lock. The only
// state that grows is the set of paths the user picked in the shell's dialogs
// (`allow_file`, `allow_directory`, `allow_path`), which widens the file-system and asset
// scopes for the rest of the run; it is guarded by a reader-writer lock, so
// every member function may be called from any thread.
//
// How the shell uses it, per call from the page:
//   auto grant = authority.check_command(cmd, window_label, webview_label, page_url);
//   if (!grant) reject(grant.error());                  // "Command {} not allowed by ACL"
//   else if (plugin command) route to the plugin with *grant, which checks its
//        path and URL arguments with check_fs_path / check_open_url / check_open_path;
//   else dispatch_command(...)                           // the application's own commands
// and for each asset-protocol request: check_asset_path(encoded path) -> 403 on error.
//
// Names the shell must use as the data spells them: command strings are
// "plugin:<key>|<name>" with the keys app, dialog, event, fs, image, menu,
// opener, path, resources, tray, webview, window; the app plugin's command
// that reports the shell's own version is `shell_version`. Granted beyond the
// main capability: "plugin:opener|open_path" for a folder named "exports"
// inside a "QUARVINE_data" folder ("Reveal in Files" after a PDF export).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/glob.hpp"
#include "common/expected.hpp"

namespace quarvine::acl {

// ---------------------------------------------------------------------------
// Catalogues: the vocabulary the capabilities are written in.

// A scope value: a JSON object such as {"path": "$HOME/**"} or {"url": "https://*"}.
using ScopeValue = nlohmann::json;

struct CataloguePermission {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::string> description;
    std::optional<std::vector<ScopeValue>> scope_allow;
    std::optional<std::vector<ScopeValue>> scope_deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;  // in stored order
};

struct Catalogue {
    std::optional<PermissionSet> default_set;
    std::map<std::string, CataloguePermission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> sets;
    std::optional<nlohmann::json> global_scope_schema;
};

// Keyed "core", "core:app", ..., "dialog", "fs", "opener".
using CatalogueMap = std::map<std::string, Catalogue, std::less<>>;

// A permission as a capability grants it: "<catalogue key>:<identifier>"
// ("fs:allow-mkdir", "core:app:default", "core:default"), with optional scope
// entries that apply only to the commands it grants.
struct CapabilityPermission {
    std::string identifier;
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;      // glob patterns over window labels
    std::vector<std::string> webviews;     // glob patterns over web view labels
    bool local = true;                     // granted to the application's own pages
    std::vector<std::string> remote_urls;  // glob patterns over remote page URLs
    std::vector<CapabilityPermission> permissions;
};

// The data compiled into the executable, parsed.
Expected<CatalogueMap> builtin_catalogues();
Expected<std::vector<Capability>> builtin_capabilities();

// Parsers of the same JSON forms (see data/catalogues.json, data/capabilities.json).
Expected<CatalogueMap> parse_catalogues(std::string_view json_text);
Expected<std::vector<Capability>> parse_capabilities(std::string_view json_text);

// ---------------------------------------------------------------------------
// The resolved permission table.

struct ExecutionContext {
    bool local = true;
    std::optional<Glob> remote_url;  // set when not local
};

struct ResolvedEntry {
    std::optional<std::uint64_t> scope;  // key into PermissionTable::command_scopes
    std::vector<Glob> windows;
    std::vector<Glob> webviews;
    ExecutionContext context;
};

struct ResolvedScope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

struct PermissionTable {
    // "plugin:<key>|<command>" -> one entry for every granted permission that names it.
    std::map<std::string, std::vector<ResolvedEntry>, std::less<>> allowed;
    std::map<std::string, std::vector<ResolvedEntry>, std::less<>> denied;
    std::map<std::uint64_t, ResolvedScope> command_scopes;
    std::map<std::string, ResolvedScope, std::less<>> global_scopes;  // keyed by plugin key ("fs", "opener")
    bool has_app_manifest = false;
};

// Resolves capabilities against the catalogues: a set stands for its members,
// recursively; a permission that names commands gives each one entry (one
// per grant, so three grants give three entries); a permission that names no
// command adds its scope values to its plugin's global scope. Fails on an
// unknown identifier or a pattern that does not compile.
Expected<PermissionTable> resolve(const CatalogueMap& catalogues, const std::vector<Capability>& capabilities);

// ---------------------------------------------------------------------------
// Folders named by the "$VARIABLE" prefixes of path scopes.

class BaseFolders {
public:
    // $HOME, the XDG folders ($CONFIG, $DATA = $LOCALDATA, $CACHE, $LOG = the
    // state folder, $RUNTIME, $DESKTOP, $DOCUMENT, $DOWNLOAD, $AUDIO, $PICTURE,
    // $PUBLIC, $TEMPLATE, $VIDEO), $TEMP, $FONT, $EXE (the executable's
    // folder), $RESOURCE (`resource_dir`, else $EXE) and the application's own
    // folders ($APPCONFIG, $APPDATA, $APPLOCALDATA, $APPCACHE = the above with
    // the identifier appended, $APPLOG = $APPDATA/logs). A folder this desktop
    // does not define is left out: patterns under it admit nothing.
    static BaseFolders from_environment(std::string_view identifier,
                                        std::optional<std::filesystem::path> resource_dir = std::nullopt);

    void set(std::string variable, std::filesystem::path folder);  // variable with its "$"
    std::optional<std::filesystem::path> get(std::string_view variable) const;

    // The 24 variable names a path scope may start with.
    static bool is_known(std::string_view variable);

private:
    std::map<std::string, std::filesystem::path, std::less<>> folders_;
};

// ---------------------------------------------------------------------------
// Helpers the shell needs around the checks.

// "plugin:<key>|<name>": the key up to the first "|" and the name after it
// (empty when there is no "|"); nullopt for the application's own commands.
struct PluginCommand {
    std::string_view key;
    std::string_view name;
};
std::optional<PluginCommand> parse_plugin_command(std::string_view command);

// Decodes %XX once (invalid sequences stay as they are).
std::string percent_decode(std::string_view text);

// The absolute path with every symbolic link followed and "." and ".."
// applied the way the system applies them; the part that does not exist yet
// is taken as written. Fails on a relative path, a link loop and a ".." after
// a part that does not exist (the system fails there too, while stepping back
// lexically could land on a link it never reached).
Expected<std::filesystem::path> resolve_path(const std::filesystem::path& path);

// ---------------------------------------------------------------------------

struct Options {
    // Scheme and host of the application protocol that serves the page: pages
    // whose URL has this scheme and host are the application's own ("local").
    std::string local_origin = "quarvine://localhost";
    // Other URI schemes registered with the shell: a page whose host's first
    // label names one of them, under the local origin's scheme, is local too.
    std::vector<std::string> custom_protocols;
    // Plugin-style commands of the shell itself that are always let through
    // (the channel-data fetch).
    std::vector<std::string> passthrough_commands;
    // Defaults to BaseFolders::from_environment("com.talvo.quarv").
    std::optional<BaseFolders> folders;
    // Allowed paths of the asset protocol.
    std::vector<std::string> asset_scope = {"$HOME/**"};
};

// The applying entries of a granted call (empty for the application's own
// commands and the pass-through commands). Points into the authority, which
// lives for the whole run.
struct Grant {
    std::vector<const ResolvedEntry*> entries;
};

class Authority {
public:
    // From the built-in catalogues and capabilities.
    static Expected<Authority> build(Options options = {});
    // From given data (tests, tools).
    static Expected<Authority> build(CatalogueMap catalogues, PermissionTable table, Options options = {});

    Authority(Authority&&) noexcept;
    Authority& operator=(Authority&&) noexcept;
    ~Authority();

    const CatalogueMap& catalogues() const;
    const PermissionTable& table() const;
    // The folders that "$HOME" and the other variables stand for (also what
    // the file-system plugin joins a call's base folder from).
    const BaseFolders& folders() const;

    // The application's own commands and the pass-through commands pass with
    // an empty grant; a plugin command passes with its applying entries or is
    // refused with "Command {} not allowed by ACL" (the whole command string).
    // `origin` is the calling page's URL.
    Expected<Grant> check_command(std::string_view command, std::string_view window_label,
                                  std::string_view webview_label, std::string_view origin) const;

    // Access resolution alone: the applying entries, or nullopt for "nothing".
    std::optional<Grant> resolve_access(std::string_view command, std::string_view window_label,
                                        std::string_view webview_label, std::string_view origin) const;

    bool is_local_origin(std::string_view url) const;

    // File-system plugin: `path` is an absolute path or a "file:" URL (already
    // joined to its base folder when the call names one). Admitted when no deny
    // pattern and some allow pattern of the "fs" scope (with the grant's
    // command scopes) or of the picked paths matches its resolved form; answers
    // that resolved form, or "forbidden path: {}" with `path`. The plugin acts
    // on the path it was given, so remove and lstat see a link itself.
    Expected<std::filesystem::path> check_fs_path(std::string_view path, const Grant& grant = {}) const;

    // Asset protocol: `encoded_path` is the percent-encoded absolute path of the
    // request; decoded once, resolved, matched against the asset scope and the
    // picked paths. Answers the resolved path to serve, or "forbidden path: {}".
    Expected<std::filesystem::path> check_asset_path(std::string_view encoded_path) const;

    // Opener plugin. A URL is admitted by the "url" entries of the "opener"
    // scope and the grant's command scopes, a path by their "path" entries.
    // Naming a program (`with`) needs an entry that names it in an "app"
    // member (or has "app": true); without one only the default handler is
    // allowed. Refusals: "Not allowed to open url {}{}" / "Not allowed to open
    // path {}{}", the second part " with {program}" or empty.
    Expected<void> check_open_url(std::string_view url, std::optional<std::string_view> with,
                                  const Grant& grant = {}) const;
    Expected<std::filesystem::path> check_open_path(std::string_view path, std::optional<std::string_view> with,
                                                    const Grant& grant = {}) const;

    // Paths the user picked in the shell's open and save dialogs: admitted by
    // the file-system and asset scopes for the rest of the run. A file admits
    // itself; a folder itself and its entries, at any depth when `recursive`,
    // else one level down.
    void allow_file(const std::filesystem::path& path);
    void allow_directory(const std::filesystem::path& path, bool recursive);
    // allow_directory for an existing folder, allow_file for anything else.
    void allow_path(const std::filesystem::path& path, bool recursive);

private:
    struct Impl;
    explicit Authority(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarvine::acl
