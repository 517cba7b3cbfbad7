// The authority: command resolution against the table, the origin test and
// the path and URL scope checks.
#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>

#include <glib.h>

#include "acl/acl.hpp"

namespace quarvine::acl {
namespace fs = std::filesystem;

namespace {

// Which program a scope entry lets the caller name: by default only the
// desktop's default handler, so a page cannot choose what runs.
struct ProgramRule {
    // The name is read only when kind is named. A rule built from an entry without "app" keeps the
    // default kind and an empty name.
    enum class Kind { default_only, any, named } kind = Kind::default_only;
    std::string name;

    // A request that names no program passes under every kind. If it names "viewer", the rule must
    // be any, or named with exactly "viewer". The comparison is on the whole string, so
    // "/usr/bin/viewer" does not match "viewer".
    bool admits(std::optional<std::string_view> with) const {
        if (!with) return true;
        if (kind == Kind::any) return true;
        return kind == Kind::named && *with == name;
    }
};

// One scope entry can yield two of these, one for the base folder as written and one for its
// resolved form, both with the same program and folder conditions.
struct Rule {
    Glob glob;
    ProgramRule program;
    // A path value written with a trailing "/" admits folders only: "Reveal
    // in Files" opens a folder, and a file of that name could be anything.
    bool folders_only = false;
};

// Paths and URLs are kept apart because their globs are compiled in different modes. The check
// functions search the deny lists before the allow lists, so a deny match wins whatever the order
// of the entries.
struct CompiledScope {
    std::vector<Rule> allow_paths, deny_paths, allow_urls, deny_urls;
};

// The size test keeps "/" as it is instead of reducing it to an empty string, which
// compile_path_value reads as "no literal prefix".
std::string without_trailing_slashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// "/a//b/./c" -> "/a/b/c" for the pattern part after the base folder; ".."
// stays, since it is a pattern, not a path.
std::string tidy_pattern_tail(std::string_view tail) {
    std::string out;
    std::size_t i = 0;
    while (i < tail.size()) {
        if (tail[i] == '/') {
            // Each round handles one component: j skips the run of slashes, comp ends at the next
            // slash, and i lands on that slash. "/a//./b/" gives "/a", drops ".", gives "/b", then
            // stops at the trailing slash, leaving "/a/b".
            std::size_t j = i;
            while (j < tail.size() && tail[j] == '/') ++j;
            std::size_t end = tail.find('/', j);
            if (end == std::string_view::npos) end = tail.size();
            const std::string_view comp = tail.substr(j, end - j);
            if (comp.empty()) break;  // trailing slashes
            if (comp != ".") {
                out += '/';
                out += comp;
            }
            i = end;
        } else {
            // Reached just for text in front of the first slash. compile_path_value passes a tail
            // that is empty or starts with "/", so its calls do not come here.
            out += tail[i++];
        }
    }
    return out;
}

bool has_wildcard(std::string_view s) { return s.find_first_of("*?[]") != std::string_view::npos; }

// A "path" scope value: a base-folder variable or an absolute literal prefix
// (matched as written, never as a pattern) followed by a pattern tail. The
// pattern of the prefix's resolved form is added too, since checked paths
// are matched in resolved form.
Expected<std::vector<Glob>> compile_path_value(const std::string& value, const BaseFolders& folders) {
    // The base is taken literally and the tail as a pattern, so the two must stay separate until
    // the base has been escaped.
    std::string base, tail;
    if (!value.empty() && value[0] == '$') {
        const auto slash = value.find('/');
        const std::string var = value.substr(0, slash);
        if (!BaseFolders::is_known(var))
            return make_error("unknown base folder `" + var + "` in scope `" + value + "`");
        const auto folder = folders.get(var);
        // A known variable that has no absolute folder on this system is not an error. It gives an
        // empty list, so the entry adds no path rule and the build goes on. A misspelt variable
        // has already failed above.
        if (!folder || !folder->is_absolute()) return std::vector<Glob>{};
        base = without_trailing_slashes(folder->lexically_normal().native());
        tail = slash == std::string::npos ? "" : value.substr(slash);
    } else if (!value.empty() && value[0] == '/') {
        std::size_t cut = 0;  // end of the literal prefix
        for (std::size_t pos = 0; pos < value.size();) {
            std::size_t next = value.find('/', pos + 1);
            if (next == std::string::npos) next = value.size();
            if (has_wildcard(std::string_view(value).substr(pos, next - pos))) break;
            cut = next;
            pos = next;
        }
        // Normalising applies to the literal part only, so "/srv/../data" becomes "/data" here,
        // while a ".." after the first wildcard remains in the pattern.
        base = without_trailing_slashes(fs::path(value.substr(0, cut)).lexically_normal().native());
        tail = value.substr(cut);
    } else {
        return make_error("scope path `" + value + "` is neither absolute nor under a base folder");
    }
    tail = tidy_pattern_tail(tail);
    std::vector<std::string> bases{base};
    if (!base.empty()) {
        // If "/srv/data" resolves to "/mnt/data", both bases get a pattern. When the folder cannot
        // be resolved, the written form stands alone.
        if (auto resolved = resolve_path(base); resolved && resolved->native() != base)
            bases.push_back(resolved->native());
    }
    std::vector<Glob> out;
    for (const auto& b : bases) {
        // Escaping keeps characters such as "[" in a real folder name from acting as wildcards.
        // The root becomes an empty prefix, since "/" followed by the tail "/x" would give "//x".
        const std::string prefix = b == "/" ? "" : Glob::escape(b);
        std::string source = prefix + tail;
        // Happens for the value "/", where the base is the root and the tail is empty.
        if (source.empty()) source = "/";
        auto g = Glob::compile(source, Glob::Mode::path);
        if (!g) return make_error(g.error());
        out.push_back(std::move(*g));
    }
    return out;
}

// A missing "app" or false leaves default_only, true gives any, and a string gives named. Any
// other JSON type, null included, is an error and stops the build.
Expected<ProgramRule> program_rule(const ScopeValue& value) {
    ProgramRule r;
    auto it = value.find("app");
    if (it == value.end() || (it->is_boolean() && !it->get<bool>())) return r;
    if (it->is_boolean())
        r.kind = ProgramRule::Kind::any;
    else if (it->is_string())
        r.kind = ProgramRule::Kind::named, r.name = it->get<std::string>();
    else
        return make_error("scope entry " + value.dump() + " has an invalid \"app\" member");
    return r;
}

// An entry may hold "path", "url" or both, and its program rule is copied to every rule it yields.
// The first bad entry ends the whole compilation, so a caller never goes on with half a scope.
Expected<void> compile_values(const std::vector<ScopeValue>& values, const BaseFolders& folders,
                              std::vector<Rule>& paths, std::vector<Rule>& urls) {
    for (const auto& v : values) {
        // Lookups on a JSON value that is not an object find nothing, so without this test a bare
        // string would pass as an entry that adds no rules.
        if (!v.is_object()) return make_error("scope entry " + v.dump() + " is not an object");
        auto program = program_rule(v);
        if (!program) return make_error(program.error());
        if (auto p = v.find("path"); p != v.end() && p->is_string()) {
            const std::string& value = p->get_ref<const std::string&>();
            auto globs = compile_path_value(value, folders);
            if (!globs) return make_error(globs.error());
            // Read from the raw value, because compiling the pattern drops the trailing slash. The
            // size test keeps the root "/" from counting as a value with a trailing slash.
            const bool folders_only = value.size() > 1 && value.back() == '/';
            for (auto& g : *globs) paths.push_back(Rule{std::move(g), *program, folders_only});
        }
        if (auto u = v.find("url"); u != v.end() && u->is_string()) {
            auto g = Glob::compile(u->get<std::string>(), Glob::Mode::text);
            if (!g) return make_error(g.error());
            urls.push_back(Rule{std::move(*g), *program});
        }
    }
    return {};
}

Expected<CompiledScope> compile_scope(const ResolvedScope& scope, const BaseFolders& folders) {
    CompiledScope c;
    if (auto r = compile_values(scope.allow, folders, c.allow_paths, c.allow_urls); !r) return make_error(r.error());
    if (auto r = compile_values(scope.deny, folders, c.deny_paths, c.deny_urls); !r) return make_error(r.error());
    return c;
}

// Works on ASCII letters alone and does not depend on the locale. Other bytes pass through
// unchanged.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct UrlParts {
    std::string scheme, host;
};

// Gives nothing when the text does not parse. A URL without a host, such as "mailto:x", still
// parses and yields an empty host, so callers that need a host must test for it.
std::optional<UrlParts> parse_url(std::string_view url) {
    // GLib needs a terminated C string, which a string_view does not guarantee.
    const std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return std::nullopt;
    // The scheme and host pointers belong to the GUri, so it must stay alive until they have been
    // copied into the result.
    std::unique_ptr<GUri, decltype(&g_uri_unref)> owned(uri, &g_uri_unref);
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    return UrlParts{ascii_lower(scheme ? scheme : ""), ascii_lower(host ? host : "")};
}

// A path argument of the plugins: an absolute path, or a "file:" URL.
std::optional<fs::path> path_argument(std::string_view text) {
    if (text.substr(0, 5) == "file:") {
        const std::string url(text);
        gchar* name = g_filename_from_uri(url.c_str(), nullptr, nullptr);
        if (name == nullptr) return std::nullopt;
        fs::path p(name);
        g_free(name);
        return p;
    }
    return fs::path(std::string(text));
}

template <class Pick>
bool any_match(const std::vector<const CompiledScope*>& scopes, Pick pick, const std::string& text,
               std::optional<std::string_view> with, bool check_program) {
    // The glob is tested before the folder condition, so the disk is touched just for rules that
    // already match. A folders-only rule that meets something else does not end the search, as a
    // later rule may still admit the text.
    for (const CompiledScope* s : scopes)
        for (const Rule& r : pick(*s))
            if ((!check_program || r.program.admits(with)) && r.glob.matches(text)) {
                // With the error code, a missing or unreadable path counts as "not a folder"
                // instead of throwing.
                std::error_code ec;
                if (!r.folders_only || fs::is_directory(text, ec)) return true;
            }
    return false;
}

}  // namespace

struct Authority::Impl {
    CatalogueMap catalogues;
    PermissionTable table;
    Options options;
    BaseFolders folders;
    // Scheme and host of the configured local origin, already in lower case as parse_url returns
    // them.
    UrlParts local;
    // Keyed by plugin name, such as "fs" or "opener". The transparent comparator lets scopes_for
    // search with a string_view.
    std::map<std::string, CompiledScope, std::less<>> global_scopes;
    // Keyed by the id that ResolvedEntry::scope carries. Neither scope map changes after build, so
    // pointers to their values stay valid without a lock.
    std::map<std::uint64_t, CompiledScope> command_scopes;
    std::vector<Glob> asset_allow;

    // Paths from the dialogs, in resolved form: files (and folders) admitted
    // as themselves, folders with their entries one level down or at any depth.
    mutable std::shared_mutex picked_mutex;
    std::set<std::string, std::less<>> picked_exact;
    // The trailing "/" makes the prefix test stop at a component border: "/home/a/" is no prefix
    // of "/home/ab".
    std::vector<std::pair<std::string, bool>> picked_folders;  // folder with trailing "/", recursive

    // The global scope of `plugin` and the command scopes the grant points to.
    std::vector<const CompiledScope*> scopes_for(std::string_view plugin, const Grant& grant) const {
        // Several entries of a grant can share one scope id, for example one entry per remote URL,
        // so each scope is added once. An empty grant still gets the global scope of the plugin.
        std::vector<const CompiledScope*> out;
        if (auto it = global_scopes.find(plugin); it != global_scopes.end()) out.push_back(&it->second);
        for (const ResolvedEntry* e : grant.entries)
            if (e->scope)
                if (auto it = command_scopes.find(*e->scope); it != command_scopes.end())
                    if (std::find(out.begin(), out.end(), &it->second) == out.end()) out.push_back(&it->second);
        return out;
    }

    // Expects a path in resolved form, because that is how add_picked stores its entries.
    bool picked_match(const std::string& path) const {
        std::shared_lock lock(picked_mutex);
        if (picked_exact.count(path)) return true;
        for (const auto& [folder, recursive] : picked_folders) {
            // A path no longer than the stored folder cannot lie inside it. The folder itself is
            // found through picked_exact.
            if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
            // With "/a/" picked without recursion, "/a/b" passes, but "/a/b/c" has another slash
            // after the prefix and needs the recursive flag.
            if (recursive || path.find('/', folder.size()) == std::string::npos) return true;
        }
        return false;
    }

    // No value means a single file, false a folder with its direct entries, and true a folder at
    // any depth. A relative path, or one that cannot be resolved, is ignored without an error.
    void add_picked(const fs::path& path, std::optional<bool> folder_recursive) {
        if (!path.is_absolute()) return;
        auto resolved = resolve_path(path);
        if (!resolved) return;
        std::string text = resolved->native();
        // Taken after the path is resolved, so checks on other threads do not wait for the file
        // system.
        std::unique_lock lock(picked_mutex);
        // Must come before the insert below, which moves text away. A folder picked both ways has
        // two entries, and the recursive one then admits the deeper paths.
        if (folder_recursive) picked_folders.emplace_back(text == "/" ? "/" : text + "/", *folder_recursive);
        picked_exact.insert(std::move(text));
    }
};

Authority::Authority(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs to destroy it. The mutex
// cannot move, but the pointer to it can. A moved-from Authority has no Impl and must not be
// queried.
Authority::Authority(Authority&&) noexcept = default;
Authority& Authority::operator=(Authority&&) noexcept = default;
Authority::~Authority() = default;

// Loads the built-in data and hands it to the other overload. Each step needs the result of the
// one before, and the first error is returned.
Expected<Authority> Authority::build(Options options) {
    auto catalogues = builtin_catalogues();
    if (!catalogues) return make_error(catalogues.error());
    auto capabilities = builtin_capabilities();
    if (!capabilities) return make_error(capabilities.error());
    auto table = resolve(*catalogues, *capabilities);
    if (!table) return make_error(table.error());
    return build(std::move(*catalogues), std::move(*table), std::move(options));
}

Expected<Authority> Authority::build(CatalogueMap catalogues, PermissionTable table, Options options) {
    auto impl = std::make_unique<Impl>();
    // Set before any scope is compiled, since the base-folder variables are looked up here.
    // Folders given in the options replace those from the environment.
    impl->folders = options.folders ? *options.folders : BaseFolders::from_environment("com.talvo.quarv");
    // Both parts are required because is_local_origin compares both. With an empty host, any URL
    // of that scheme without a host would count as local.
    auto local = parse_url(options.local_origin);
    if (!local || local->scheme.empty() || local->host.empty())
        return make_error("invalid local origin `" + options.local_origin + "`");
    impl->local = *local;
    for (const auto& [key, scope] : table.global_scopes) {
        auto c = compile_scope(scope, impl->folders);
        if (!c) return make_error(c.error());
        impl->global_scopes.emplace(key, std::move(*c));
    }
    for (const auto& [id, scope] : table.command_scopes) {
        auto c = compile_scope(scope, impl->folders);
        if (!c) return make_error(c.error());
        impl->command_scopes.emplace(id, std::move(*c));
    }
    // Asset patterns use the same syntax as "path" scope values, variables included, but only
    // their globs are kept.
    for (const auto& pattern : options.asset_scope) {
        auto globs = compile_path_value(pattern, impl->folders);
        if (!globs) return make_error(globs.error());
        for (auto& g : *globs) impl->asset_allow.push_back(std::move(g));
    }
    // These moves come last, because the loops above still read the table and the options.
    impl->catalogues = std::move(catalogues);
    impl->table = std::move(table);
    impl->options = std::move(options);
    return Authority(std::move(impl));
}

// The references point into the Impl, which stays at its address when the Authority is moved, so
// they hold until it is destroyed or assigned over.
const CatalogueMap& Authority::catalogues() const { return impl_->catalogues; }
const PermissionTable& Authority::table() const { return impl_->table; }
const BaseFolders& Authority::folders() const { return impl_->folders; }

bool Authority::is_local_origin(std::string_view url) const {
    auto parts = parse_url(url);
    if (!parts || parts->scheme != impl_->local.scheme) return false;
    if (parts->host == impl_->local.host) return true;
    // A host such as "media.localhost" gives the label "media", and a host without a dot is its
    // own label. The host is in lower case by now, so a protocol listed with capitals would not be
    // found.
    const std::string label = parts->host.substr(0, parts->host.find('.'));
    const auto& protocols = impl_->options.custom_protocols;
    return !label.empty() && std::find(protocols.begin(), protocols.end(), label) != protocols.end();
}

// A single deny entry that applies refuses the command, however many allow entries there are.
// Otherwise all allow entries that apply are collected, since each may bring its own scope. The
// grant holds pointers into the table and must not outlive this Authority.
std::optional<Grant> Authority::resolve_access(std::string_view command, std::string_view window_label,
                                               std::string_view webview_label, std::string_view origin) const {
    const bool local = is_local_origin(origin);
    auto applies = [&](const ResolvedEntry& e) {
        // An entry for remote pages never applies to a local origin, nor the reverse. A non-local
        // entry must have remote_url set, as it is dereferenced without a test.
        const bool context = e.context.local ? local : (!local && e.context.remote_url->matches(origin));
        if (!context) return false;
        auto label = [](const std::vector<Glob>& globs, std::string_view l) {
            return std::any_of(globs.begin(), globs.end(), [&](const Glob& g) { return g.matches(l); });
        };
        // One matching label is enough, from either list. An entry with no window and no webview
        // patterns applies nowhere.
        return label(e.webviews, webview_label) || label(e.windows, window_label);
    };
    const PermissionTable& t = impl_->table;
    if (auto denied = t.denied.find(command); denied != t.denied.end())
        if (std::any_of(denied->second.begin(), denied->second.end(), applies)) return std::nullopt;
    auto allowed = t.allowed.find(command);
    if (allowed == t.allowed.end()) return std::nullopt;
    Grant grant;
    for (const ResolvedEntry& e : allowed->second)
        if (applies(e)) grant.entries.push_back(&e);
    if (grant.entries.empty()) return std::nullopt;
    return grant;
}

Expected<Grant> Authority::check_command(std::string_view command, std::string_view window_label,
                                         std::string_view webview_label, std::string_view origin) const {
    const auto& pass = impl_->options.passthrough_commands;
    // The empty grant means "allowed without table entries", so later scope checks see just the
    // global scope of the plugin and the picked paths.
    if (std::find(pass.begin(), pass.end(), command) != pass.end()) return Grant{};
    // Commands that are not in plugin form are checked against the table only if it has an
    // application manifest.
    if (!parse_plugin_command(command) && !impl_->table.has_app_manifest) return Grant{};
    if (auto grant = resolve_access(command, window_label, webview_label, origin)) return std::move(*grant);
    return make_error("Command " + std::string(command) + " not allowed by ACL");
}

// Returns the resolved path that was matched, not the text passed in, so callers should open the
// returned one.
Expected<fs::path> Authority::check_fs_path(std::string_view path, const Grant& grant) const {
    auto forbidden = [&] { return make_error("forbidden path: " + std::string(path)); };
    const auto p = path_argument(path);
    if (!p) return forbidden();
    auto resolved = resolve_path(*p);
    if (!resolved) return forbidden();
    const std::string& text = resolved->native();
    const auto scopes = impl_->scopes_for("fs", grant);
    auto allow = [](const CompiledScope& s) -> const std::vector<Rule>& { return s.allow_paths; };
    auto deny = [](const CompiledScope& s) -> const std::vector<Rule>& { return s.deny_paths; };
    // Runs before the picked paths are consulted, so a file chosen in a dialog stays refused when
    // a deny rule covers it.
    if (any_match(scopes, deny, text, std::nullopt, false)) return forbidden();
    if (any_match(scopes, allow, text, std::nullopt, false) || impl_->picked_match(text)) return std::move(*resolved);
    return forbidden();
}

// Takes no grant, so command scopes play no part: the path must match an asset pattern or have
// been picked. Unlike the other path checks, it does not interpret a "file:" URL.
Expected<fs::path> Authority::check_asset_path(std::string_view encoded_path) const {
    const std::string decoded = percent_decode(encoded_path);
    auto forbidden = [&] { return make_error("forbidden path: " + decoded); };
    auto resolved = resolve_path(fs::path(decoded));
    if (!resolved) return forbidden();
    const std::string& text = resolved->native();
    const auto& allow = impl_->asset_allow;
    if (std::any_of(allow.begin(), allow.end(), [&](const Glob& g) { return g.matches(text); }) ||
        impl_->picked_match(text))
        return std::move(*resolved);
    return forbidden();
}

Expected<void> Authority::check_open_url(std::string_view url, std::optional<std::string_view> with,
                                         const Grant& grant) const {
    const std::string text(url);
    const auto scopes = impl_->scopes_for("opener", grant);
    auto allow = [](const CompiledScope& s) -> const std::vector<Rule>& { return s.allow_urls; };
    auto deny = [](const CompiledScope& s) -> const std::vector<Rule>& { return s.deny_urls; };
    // A deny rule blocks the URL whatever its "app" says, while an allow rule must also admit the
    // program. An allow rule without "app" therefore passes a matching URL for the default handler
    // but not for a named program.
    if (!any_match(scopes, deny, text, with, false) && any_match(scopes, allow, text, with, true)) return {};
    return make_error("Not allowed to open url " + text + (with ? " with " + std::string(*with) : ""));
}

// Combines the path handling of check_fs_path with the program test of check_open_url. Paths
// picked in dialogs are not consulted, so picking a file does not by itself let it be opened
// through this check.
Expected<fs::path> Authority::check_open_path(std::string_view path, std::optional<std::string_view> with,
                                              const Grant& grant) const {
    auto refused = [&] {
        return make_error("Not allowed to open path " + std::string(path) +
                          (with ? " with " + std::string(*with) : ""));
    };
    const auto p = path_argument(path);
    if (!p) return refused();
    auto resolved = resolve_path(*p);
    if (!resolved) return refused();
    const std::string& text = resolved->native();
    const auto scopes = impl_->scopes_for("opener", grant);
    auto allow = [](const CompiledScope& s) -> const std::vector<Rule>& { return s.allow_paths; };
    auto deny = [](const CompiledScope& s) -> const std::vector<Rule>& { return s.deny_paths; };
    if (!any_match(scopes, deny, text, with, false) && any_match(scopes, allow, text, with, true))
        return std::move(*resolved);
    return refused();
}

void Authority::allow_file(const fs::path& path) { impl_->add_picked(path, std::nullopt); }

void Authority::allow_directory(const fs::path& path, bool recursive) { impl_->add_picked(path, recursive); }

void Authority::allow_path(const fs::path& path, bool recursive) {
    std::error_code ec;
    // A path that is missing or cannot be read counts as a file, so it admits itself alone and the
    // recursive flag has no effect.
    if (fs::is_directory(path, ec))
        allow_directory(path, recursive);
    else
        allow_file(path);
}

}  // namespace quarvine::acl
