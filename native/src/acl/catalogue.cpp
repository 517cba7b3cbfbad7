// Parsing the catalogue and capability data, and resolving capabilities into
// the permission table.
#include <functional>
#include <tuple>

#include "acl/acl.hpp"
#include "acl/embedded_data.hpp"

namespace quarvine::acl {
namespace {

using nlohmann::json;

// A missing key gives an empty list. An element that is not a string throws a JSON exception,
// which the parse functions below turn into an error.
std::vector<std::string> strings(const json& j, const char* key) {
    std::vector<std::string> out;
    if (auto it = j.find(key); it != j.end())
        for (const auto& s : *it) out.push_back(s.get<std::string>());
    return out;
}

// Keeps a missing key apart from an empty list, a difference that is visible in the parsed
// permission but not after resolve, which treats both as empty.
std::optional<std::vector<ScopeValue>> scope_values(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    return it->get<std::vector<ScopeValue>>();
}

// Used for identifiers alone: "read_file" gives "read-file", while the command lists keep the
// underscore form that callers send.
std::string dashed(std::string_view command) {
    std::string s(command);
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

std::string fill(std::string_view tmpl, std::string_view name) {
    std::string out(tmpl);
    // Each search starts again at the front, so a name that itself contained "{}" would keep this
    // loop running forever. "allow-{}-read" filled with "home" gives "allow-home-read".
    for (std::size_t at; (at = out.find("{}")) != std::string::npos;) out.replace(at, 2, name);
    return out;
}

// "core:app:default" -> ("core:app", "default"): the identifier is after the last ":".
std::optional<std::pair<std::string_view, std::string_view>> split_identifier(std::string_view id) {
    // Both sides must be non-empty, so "app", ":app" and "app:" are all refused. The returned
    // views point into id, which has to outlive them.
    const auto colon = id.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == id.size()) return std::nullopt;
    return std::pair{id.substr(0, colon), id.substr(colon + 1)};
}

// Later steps replace earlier results with the same identifier, so the order matters: generated
// command permissions, listed permissions, base-folder permissions and sets, then listed sets.
// Missing "at" keys and wrong types throw to parse_catalogues.
Catalogue parse_one(const json& c) {
    Catalogue cat;
    auto put = [&](CataloguePermission p) {
        // Copied first, because p is moved into the map in the same call that takes the key.
        auto id = p.identifier;
        cat.permissions.insert_or_assign(std::move(id), std::move(p));
    };
    // The command "read_file" yields "allow-read-file" and "deny-read-file". A listed permission
    // with either name replaces the generated one below.
    for (const auto& cmd : strings(c, "commands")) {
        CataloguePermission allow, deny;
        allow.identifier = "allow-" + dashed(cmd);
        allow.allowed_commands = {cmd};
        deny.identifier = "deny-" + dashed(cmd);
        deny.denied_commands = {cmd};
        put(std::move(allow));
        put(std::move(deny));
    }
    if (auto it = c.find("permissions"); it != c.end()) {
        for (const auto& p : *it) {
            CataloguePermission perm;
            perm.identifier = p.at("identifier").get<std::string>();
            perm.allowed_commands = strings(p, "allow");
            perm.denied_commands = strings(p, "deny");
            if (auto d = p.find("description"); d != p.end()) perm.description = d->get<std::string>();
            perm.scope_allow = scope_values(p, "scope_allow");
            perm.scope_deny = scope_values(p, "scope_deny");
            put(std::move(perm));
        }
    }
    if (auto it = c.find("base_folders"); it != c.end()) {
        const json& b = *it;
        for (const auto& [name, variables] : b.at("folders").items()) {
            // Every folder is combined with every template. Within one permission, each variable
            // is joined to each suffix, so two variables and three suffixes give six path entries.
            // These permissions have no commands, so resolve puts their paths into the plugin's
            // global scope.
            for (const auto& [tmpl, suffixes] : b.at("scope_permissions").items()) {
                CataloguePermission perm;
                perm.identifier = fill(tmpl, name);
                perm.scope_allow.emplace();
                for (const auto& var : variables)
                    for (const auto& suffix : suffixes)
                        perm.scope_allow->push_back(json{{"path", var.get<std::string>() + suffix.get<std::string>()}});
                put(std::move(perm));
            }
            for (const auto& [tmpl, members] : b.at("sets").items()) {
                PermissionSet set;
                set.identifier = fill(tmpl, name);
                // The members are filled with the same folder name as the identifier, so a set
                // made for one folder points to the permissions of that folder.
                for (const auto& m : members) set.members.push_back(fill(m.get<std::string>(), name));
                auto id = set.identifier;
                cat.sets.insert_or_assign(std::move(id), std::move(set));
            }
        }
    }
    if (auto it = c.find("sets"); it != c.end()) {
        for (const auto& [id, members] : it->items()) {
            PermissionSet set{id, "", members.get<std::vector<std::string>>()};
            cat.sets.insert_or_assign(id, std::move(set));
        }
    }
    // Kept outside the sets map. Lookups treat the name "default" specially and never search the
    // maps for it.
    if (auto it = c.find("default"); it != c.end())
        cat.default_set = PermissionSet{"default", "", it->get<std::vector<std::string>>()};
    return cat;
}

// Must follow the same lookup rules as expand in resolve, or a catalogue that passes here could
// fail there. A member without ":" belongs to the catalogue of the set that names it.
bool names_item(const CatalogueMap& cats, std::string_view catalogue, std::string_view member) {
    std::string_view key = catalogue, name = member;
    if (member.find(':') != std::string_view::npos) {
        auto split = split_identifier(member);
        if (!split) return false;
        std::tie(key, name) = *split;
    }
    auto it = cats.find(key);
    if (it == cats.end()) return false;
    const Catalogue& c = it->second;
    if (name == "default") return c.default_set.has_value();
    return c.permissions.count(name) || c.sets.count(name);
}

}  // namespace

// All catalogues are parsed before any member is checked, since a set may name an item in a
// catalogue that comes later in the data.
Expected<CatalogueMap> parse_catalogues(std::string_view json_text) {
    CatalogueMap cats;
    try {
        const json root = json::parse(json_text);
        for (const auto& [key, c] : root.at("catalogues").items()) cats.insert_or_assign(key, parse_one(c));
    } catch (const json::exception& e) {
        return make_error(std::string("invalid permission catalogues: ") + e.what());
    }
    // Every set member must name something, so that a grant never silently
    // stands for less than it says.
    for (const auto& entry : cats) {
        // Plain references, because C++17 does not let a lambda capture a structured binding and
        // check uses both.
        const std::string& key = entry.first;
        const Catalogue& cat = entry.second;
        auto check = [&](const PermissionSet& set) -> Expected<void> {
            for (const auto& m : set.members)
                if (!names_item(cats, key, m))
                    return make_error("permission set `" + key + ":" + set.identifier + "` names unknown `" + m + "`");
            return {};
        };
        if (cat.default_set)
            if (auto r = check(*cat.default_set); !r) return make_error(r.error());
        for (const auto& [id, set] : cat.sets)
            if (auto r = check(set); !r) return make_error(r.error());
    }
    return cats;
}

// Checks the shape of the data only. Whether a granted permission exists is found out in resolve,
// which has the catalogues.
Expected<std::vector<Capability>> parse_capabilities(std::string_view json_text) {
    std::vector<Capability> caps;
    try {
        const json root = json::parse(json_text);
        for (const auto& c : root.at("capabilities")) {
            Capability cap;
            cap.identifier = c.at("identifier").get<std::string>();
            cap.windows = strings(c, "windows");
            cap.webviews = strings(c, "webviews");
            // A capability applies to local pages unless it says "local": false, even when it also
            // lists remote URLs.
            cap.local = c.value("local", true);
            if (auto r = c.find("remote"); r != c.end()) cap.remote_urls = strings(*r, "urls");
            for (const auto& p : c.at("permissions")) {
                CapabilityPermission perm;
                // The short form is a bare identifier. The object form can add allow and deny
                // scope values, which resolve joins to those of the permission itself.
                if (p.is_string()) {
                    perm.identifier = p.get<std::string>();
                } else {
                    perm.identifier = p.at("identifier").get<std::string>();
                    perm.allow = scope_values(p, "allow").value_or(std::vector<ScopeValue>{});
                    perm.deny = scope_values(p, "deny").value_or(std::vector<ScopeValue>{});
                }
                cap.permissions.push_back(std::move(perm));
            }
            caps.push_back(std::move(cap));
        }
    } catch (const json::exception& e) {
        return make_error(std::string("invalid capabilities: ") + e.what());
    }
    return caps;
}

Expected<CatalogueMap> builtin_catalogues() { return parse_catalogues(data::catalogues_json); }
Expected<std::vector<Capability>> builtin_capabilities() { return parse_capabilities(data::capabilities_json); }

// Works in two steps for each granted permission: expand turns its name into plain permissions,
// then each of these is written to the table as a global scope or as command entries. Any unknown
// name or bad pattern fails the whole call, so no partial table is returned.
Expected<PermissionTable> resolve(const CatalogueMap& catalogues, const std::vector<Capability>& capabilities) {
    PermissionTable table;
    std::uint64_t next_scope = 0;

    // Both members refer to data inside the catalogues argument, so the list must not be used
    // after that is gone.
    struct Reached {
        std::string_view catalogue;
        const CataloguePermission* permission;
    };
    // A set stands for its members, recursively. Sets do not name themselves
    // in the data; the depth bound keeps a faulty edit from recursing forever.
    std::function<Expected<void>(std::string_view, std::string_view, int, std::vector<Reached>&)> expand =
        [&](std::string_view key, std::string_view name, int depth, std::vector<Reached>& out) -> Expected<void> {
        const std::string full = std::string(key) + ":" + std::string(name);
        // The capability's own name is depth 0, so levels 0 to 16 are accepted and the next one
        // fails.
        if (depth > 16) return make_error("permission `" + full + "` nests too deeply");
        auto it = catalogues.find(key);
        if (it == catalogues.end()) return make_error("unknown permission `" + full + "`");
        const Catalogue& cat = it->second;
        const PermissionSet* set = nullptr;
        // The order decides which item a name means: "default" first, then sets, then permissions.
        // A set therefore hides a permission of the same name.
        if (name == "default") {
            if (!cat.default_set) return make_error("unknown permission `" + full + "`");
            set = &*cat.default_set;
        } else if (auto s = cat.sets.find(name); s != cat.sets.end()) {
            set = &s->second;
        } else if (auto p = cat.permissions.find(name); p != cat.permissions.end()) {
            // A permission reached through two sets is listed twice. That repeats its table
            // entries but does not change which commands are allowed.
            out.push_back({it->first, &p->second});
            return {};
        } else {
            return make_error("unknown permission `" + full + "`");
        }
        for (const auto& member : set->members) {
            // A short member name is looked up in the catalogue of the set being expanded, which
            // need not be the one the capability named.
            std::string_view mkey = it->first, mname = member;
            if (member.find(':') != std::string::npos) {
                auto split = split_identifier(member);
                if (!split) return make_error("unknown permission `" + member + "`");
                std::tie(mkey, mname) = *split;
            }
            if (auto r = expand(mkey, mname, depth + 1, out); !r) return r;
        }
        return {};
    };

    auto compile_all = [](const std::vector<std::string>& sources) -> Expected<std::vector<Glob>> {
        std::vector<Glob> out;
        for (const auto& s : sources) {
            auto g = Glob::compile(s, Glob::Mode::text);
            if (!g) return make_error(g.error());
            out.push_back(std::move(*g));
        }
        return out;
    };

    for (const Capability& cap : capabilities) {
        auto windows = compile_all(cap.windows);
        if (!windows) return make_error(windows.error());
        auto webviews = compile_all(cap.webviews);
        if (!webviews) return make_error(webviews.error());
        // A local capability with two remote URLs gets three contexts, and later three entries for
        // each command.
        std::vector<ExecutionContext> contexts;
        if (cap.local) contexts.push_back(ExecutionContext{true, std::nullopt});
        for (const auto& url : cap.remote_urls) {
            auto g = Glob::compile(url, Glob::Mode::text);
            if (!g) return make_error(g.error());
            contexts.push_back(ExecutionContext{false, std::move(*g)});
        }

        for (const CapabilityPermission& granted : cap.permissions) {
            auto split = split_identifier(granted.identifier);
            if (!split) return make_error("unknown permission `" + granted.identifier + "`");
            std::vector<Reached> reached;
            if (auto r = expand(split->first, split->second, 0, reached); !r) return make_error(r.error());

            for (const Reached& r : reached) {
                const CataloguePermission& p = *r.permission;
                // The table uses the plugin name without the "core:" prefix, so "core:app" becomes
                // "app" and "fs" stays as it is.
                const std::string plugin(r.catalogue.substr(0, 5) == "core:" ? r.catalogue.substr(5) : r.catalogue);
                // These are copies because the catalogue is shared: another capability can grant
                // the same permission with different additions, which must not mix with these.
                std::vector<ScopeValue> allow = p.scope_allow.value_or(std::vector<ScopeValue>{});
                std::vector<ScopeValue> deny = p.scope_deny.value_or(std::vector<ScopeValue>{});
                allow.insert(allow.end(), granted.allow.begin(), granted.allow.end());
                deny.insert(deny.end(), granted.deny.begin(), granted.deny.end());

                // A permission without commands has no entry to attach a scope to, so its values
                // join the global scope, which scopes_for reads for every grant of that plugin.
                if (p.allowed_commands.empty() && p.denied_commands.empty()) {
                    // Leaving early keeps the lookup below from creating an empty global scope for
                    // the plugin.
                    if (allow.empty() && deny.empty()) continue;
                    ResolvedScope& global = table.global_scopes[plugin];
                    global.allow.insert(global.allow.end(), allow.begin(), allow.end());
                    global.deny.insert(global.deny.end(), deny.begin(), deny.end());
                    continue;
                }
                std::optional<std::uint64_t> scope;
                // One id covers all commands of this permission. Without scope values the entries
                // carry no id, and scopes_for passes over them.
                if (!allow.empty() || !deny.empty()) {
                    scope = next_scope++;
                    table.command_scopes.emplace(*scope, ResolvedScope{std::move(allow), std::move(deny)});
                }
                // Serves both maps and adds one entry per command and context, so two commands in
                // three contexts make six. The key has the form "plugin:fs|read_file", which
                // resolve_access must receive in exactly that spelling.
                auto add = [&](auto& map, const std::vector<std::string>& commands) {
                    for (const auto& command : commands)
                        for (const auto& ctx : contexts)
                            map["plugin:" + plugin + "|" + command].push_back(
                                ResolvedEntry{scope, *windows, *webviews, ctx});
                };
                add(table.allowed, p.allowed_commands);
                // Denied commands go to their own map, where one that applies overrides allow
                // entries from any capability. Their labels and contexts decide this, and their
                // scope id is not read.
                add(table.denied, p.denied_commands);
            }
        }
    }
    return table;
}

}  // namespace quarvine::acl
