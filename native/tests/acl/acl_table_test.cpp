// The catalogues and the permission table as the built-in data resolves them.
#include <gtest/gtest.h>

#include <numeric>

#include "acl/acl.hpp"

namespace acl = quarvine::acl;

namespace {

// Parses the built-in data on first use and shares the result between the tests, which only read
// it. If parsing fails, the first caller records the failure and all callers get an empty map.
const acl::CatalogueMap& catalogues() {
    static const acl::CatalogueMap cats = [] {
        auto c = acl::builtin_catalogues();
        EXPECT_TRUE(c) << c.error();
        return c ? *c : acl::CatalogueMap{};
    }();
    return cats;
}

// The table of the application's main capability alone (without the
// exports-folder grant added for "Reveal in Files").
acl::PermissionTable main_table() {
    // Picks the capability by its identifier, so capabilities added to the built-in data later do
    // not change the numbers expected below.
    auto caps = acl::builtin_capabilities();
    EXPECT_TRUE(caps) << caps.error();
    std::vector<acl::Capability> main;
    for (auto& c : *caps)
        if (c.identifier == "default") main.push_back(c);
    EXPECT_EQ(main.size(), 1u);
    auto t = acl::resolve(catalogues(), main);
    EXPECT_TRUE(t) << t.error();
    return t ? std::move(*t) : acl::PermissionTable{};
}

// Counts entries over all allowed commands. It exceeds the number of commands when several
// permissions grant the same one.
std::size_t entry_count(const acl::PermissionTable& t) {
    return std::accumulate(t.allowed.begin(), t.allowed.end(), std::size_t{0},
                           [](std::size_t n, const auto& kv) { return n + kv.second.size(); });
}

// Lists the allowed patterns of a scope in their stored order. An entry without a "path" must have
// a "url", as the opener's web patterns do.
std::vector<std::string> paths_of(const acl::ResolvedScope& s) {
    std::vector<std::string> out;
    for (const auto& v : s.allow)
        out.push_back(v.contains("path") ? v["path"].get<std::string>() : v["url"].get<std::string>());
    return out;
}

// Pins the size of every built-in catalogue, so an item lost or added when the data is changed
// shows up under the catalogue's name.
TEST(Catalogues, CountsPerCatalogue) {
    struct Row {
        const char* key;
        std::size_t permissions, default_members, sets;
    };
    const Row rows[] = {
        {"core", 0, 9, 0},          {"core:app", 28, 7, 0},      {"core:event", 8, 4, 0},     {"core:image", 10, 5, 0},
        {"core:menu", 44, 22, 0},   {"core:path", 16, 8, 0},     {"core:resources", 2, 1, 0}, {"core:tray", 22, 11, 0},
        {"core:webview", 36, 4, 0}, {"core:window", 152, 26, 0}, {"dialog", 10, 5, 0},        {"fs", 136, 3, 151},
        {"opener", 7, 3, 0},
    };
    const auto& cats = catalogues();
    // An ASSERT, and together with the lookups below it means the thirteen rows are the whole map
    // and no extra catalogue goes unnoticed.
    ASSERT_EQ(cats.size(), 13u);
    std::size_t permissions = 0, sets = 0, defaults = 0;
    for (const Row& r : rows) {
        auto it = cats.find(r.key);
        ASSERT_NE(it, cats.end()) << r.key;
        EXPECT_EQ(it->second.permissions.size(), r.permissions) << r.key;
        ASSERT_TRUE(it->second.default_set) << r.key;
        EXPECT_EQ(it->second.default_set->identifier, "default");
        EXPECT_EQ(it->second.default_set->members.size(), r.default_members) << r.key;
        EXPECT_EQ(it->second.sets.size(), r.sets) << r.key;
        EXPECT_FALSE(it->second.global_scope_schema);
        permissions += it->second.permissions.size();
        sets += it->second.sets.size();
        defaults += it->second.default_set ? 1 : 0;
    }
    // The totals are summed from the loaded data and compared with fixed numbers, as a cross-check
    // on the rows.
    EXPECT_EQ(permissions, 471u);
    EXPECT_EQ(sets, 151u);
    EXPECT_EQ(defaults, 13u);
}

// Looks at items that do not follow the simple rule of one permission for one command.
TEST(Catalogues, ItemsWithTheirOwnShape) {
    const auto& fs = catalogues().at("fs");
    const auto& write_file = fs.permissions.at("allow-write-file");
    // Writing a file also needs open and write, so the allowing permission grants all three. The
    // denying one names write_file alone, which leaves open and write to the other permissions
    // that grant them.
    EXPECT_EQ(write_file.allowed_commands, (std::vector<std::string>{"write_file", "open", "write"}));
    EXPECT_EQ(fs.permissions.at("deny-write-file").denied_commands, std::vector<std::string>{"write_file"});
    EXPECT_TRUE(fs.permissions.at("deny-write-file").allowed_commands.empty());
    EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines").allowed_commands,
              (std::vector<std::string>{"read_text_file_lines", "read_text_file_lines_next"}));

    const auto& app = fs.permissions.at("scope-app");
    ASSERT_TRUE(app.scope_allow);
    // A folder and its direct children are separate entries, as the first two show, so a scope
    // needs both to cover the folder itself.
    ASSERT_EQ(app.scope_allow->size(), 10u);
    EXPECT_EQ((*app.scope_allow)[0], (nlohmann::json{{"path", "$APPCONFIG"}}));
    EXPECT_EQ((*app.scope_allow)[1], (nlohmann::json{{"path", "$APPCONFIG/*"}}));
    EXPECT_EQ((*app.scope_allow)[9], (nlohmann::json{{"path", "$APPLOG/*"}}));
    const auto& home = fs.permissions.at("scope-home-recursive");
    EXPECT_EQ(*home.scope_allow, (std::vector<nlohmann::json>{{{"path", "$HOME"}}, {{"path", "$HOME/**"}}}));
    EXPECT_EQ(fs.permissions.at("scope-video-index").scope_allow->size(), 1u);
    EXPECT_EQ(fs.sets.at("allow-document-write").members, (std::vector<std::string>{"write-all", "scope-document"}));
    EXPECT_EQ(fs.sets.at("deny-default").members,
              (std::vector<std::string>{"deny-webview-data-linux", "deny-webview-data-windows"}));
    // This permission carries neither commands nor allowed folders, so granting it opens nothing.
    EXPECT_TRUE(fs.permissions.at("deny-webview-data-linux").allowed_commands.empty());
    EXPECT_FALSE(fs.permissions.at("deny-webview-data-linux").scope_allow);

    // Map order is byte order: "allow-remove" before "allow-remove-at", every allow before every deny.
    const auto& menu = catalogues().at("core:menu").permissions;
    // Gives an item's position in the map's own order, which is enough to compare two of them.
    auto pos = [&](const char* id) { return std::distance(menu.begin(), menu.find(id)); };
    EXPECT_LT(pos("allow-remove"), pos("allow-remove-at"));
    EXPECT_LT(pos("allow-text"), pos("deny-append"));
}

// A command "go" brings the permission "allow-go" with it, but nothing defines "allow-stop". The
// error must name the unknown member. The same catalogue without that member parses, so the member
// is the cause.
TEST(Catalogues, SetNamingAnUnknownMemberIsRefused) {
    auto bad =
        acl::parse_catalogues(R"({"catalogues": {"x": {"commands": ["go"], "default": ["allow-go", "allow-stop"]}}})");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("allow-stop"), std::string::npos);
    EXPECT_TRUE(acl::parse_catalogues(R"({"catalogues": {"x": {"commands": ["go"], "default": ["allow-go"]}}})"));
}

// Pins the table the main window gets: which commands, how many grants for each, and that none of
// them is denied or limited by a scope of its own.
TEST(PermissionTable, MainCapabilityResolvesToTheGrantedTable) {
    const auto t = main_table();
    // 121 commands have 139 entries. The difference of 18 comes from the file plugin alone, whose
    // 26 commands have 44 entries; everywhere else there is one entry per command.
    EXPECT_EQ(t.allowed.size(), 121u);
    EXPECT_EQ(entry_count(t), 139u);
    EXPECT_TRUE(t.denied.empty());
    EXPECT_TRUE(t.command_scopes.empty());
    EXPECT_FALSE(t.has_app_manifest);

    // commands / entries per plugin key
    std::map<std::string, std::pair<std::size_t, std::size_t>> per_key;
    // Groups the commands by plugin key. The key has no "core:" prefix, so what the catalogue
    // "core:window" grants is counted under "window".
    for (const auto& [cmd, entries] : t.allowed) {
        auto plugin = acl::parse_plugin_command(cmd);
        ASSERT_TRUE(plugin) << cmd;
        // The binding refers into the map, so the additions below change the stored pair; a key
        // seen for the first time starts at zero for both.
        auto& [c, e] = per_key[std::string(plugin->key)];
        ++c;
        e += entries.size();
        for (const auto& entry : entries) {
            ASSERT_EQ(entry.windows.size(), 1u);
            EXPECT_EQ(entry.windows[0].source(), "main");
            // An empty list sets no limit on the webview: any webview in the main window may use
            // the grant.
            EXPECT_TRUE(entry.webviews.empty());
            EXPECT_TRUE(entry.context.local);
            EXPECT_FALSE(entry.scope);
        }
    }
    const std::map<std::string, std::pair<std::size_t, std::size_t>> expected = {
        {"app", {7, 7}},       {"dialog", {5, 5}}, {"event", {4, 4}},   {"fs", {26, 44}},
        {"image", {5, 5}},     {"menu", {22, 22}}, {"opener", {2, 2}},  {"path", {8, 8}},
        {"resources", {1, 1}}, {"tray", {11, 11}}, {"webview", {4, 4}}, {"window", {26, 26}},
    };
    EXPECT_EQ(per_key, expected);

    // A sample of the file plugin's commands with the number of permissions granting each; the
    // sums above cover the rest.
    const std::pair<const char*, std::size_t> fs_entries[] = {
        {"copy_file", 1},
        {"create", 2},
        {"exists", 3},
        {"mkdir", 3},
        {"open", 2},
        {"read", 2},
        {"read_dir", 2},
        {"read_file", 3},
        {"read_text_file", 3},
        {"read_text_file_lines", 2},
        {"write", 3},
        {"write_file", 2},
        {"write_text_file", 2},
        {"scope-app-index", 1},
        {"scope-app-recursive", 1},
        {"watch", 1},
    };
    for (const auto& [name, n] : fs_entries) {
        auto it = t.allowed.find("plugin:fs|" + std::string(name));
        ASSERT_NE(it, t.allowed.end()) << name;
        EXPECT_EQ(it->second.size(), n) << name;
    }
    // Commands that must stay out of the main capability. Of these, opener's open_path is granted
    // by the separate exports capability tested below.
    for (const char* absent : {"plugin:fs|size", "plugin:window|close", "plugin:window|set_title",
                               "plugin:webview|create_webview", "plugin:opener|open_path", "plugin:app|app_hide"})
        EXPECT_EQ(t.allowed.count(absent), 0u) << absent;

    // No folder is in the file plugin's scope up front: the data folder and what the user picks are added
    // while the page runs.
    ASSERT_EQ(t.global_scopes.size(), 1u);
    // With one scope in total and none for "fs", the only one left is the opener's. Path tests
    // that need a folder must therefore grant it themselves.
    EXPECT_EQ(t.global_scopes.count("fs"), 0u);
    EXPECT_EQ(paths_of(t.global_scopes.at("opener")),
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// Resolves all built-in capabilities together. Compared with the main one alone, this adds one
// command and one entry: 122 and 140 instead of 121 and 139.
TEST(PermissionTable, ExportsFolderGrantAddsOpenPathWithItsOwnScope) {
    auto caps = acl::builtin_capabilities();
    ASSERT_TRUE(caps);
    auto t = acl::resolve(catalogues(), *caps);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->allowed.size(), 122u);
    EXPECT_EQ(entry_count(*t), 140u);
    const auto& open_path = t->allowed.at("plugin:opener|open_path");
    ASSERT_EQ(open_path.size(), 1u);
    ASSERT_TRUE(open_path[0].scope);
    ASSERT_EQ(t->command_scopes.size(), 1u);
    EXPECT_EQ(paths_of(t->command_scopes.at(*open_path[0].scope)),
              std::vector<std::string>{"/**/QUARVINE_data/exports/"});
    // The opener's global scope is unchanged: the path applies to open_path only.
    EXPECT_EQ(t->global_scopes.at("opener").allow.size(), 4u);
}

TEST(PermissionTable, ResolutionErrors) {
    // Resolves a capability with a single permission, so the result or the error can only come
    // from that one name.
    auto resolve_one = [](const char* id) {
        acl::Capability cap;
        cap.identifier = "x";
        cap.windows = {"main"};
        cap.permissions = {acl::CapabilityPermission{id, {}, {}}};
        return acl::resolve(catalogues(), {cap});
    };
    // In order: an unknown permission in a known catalogue, an unknown catalogue, a name with no
    // catalogue in front, and a catalogue with nothing after its colon.
    for (const char* bad : {"fs:allow-teleport", "nope:default", "allow-mkdir", "core:app:"}) {
        auto t = resolve_one(bad);
        ASSERT_FALSE(t) << bad;
        EXPECT_NE(t.error().find("unknown permission"), std::string::npos) << t.error();
    }
    // A deny permission lands in the denied table.
    auto denied = resolve_one("fs:deny-write-file");
    ASSERT_TRUE(denied);
    // The denied table uses the same full command names as the allowed one, so a check can look up
    // one name in both.
    EXPECT_EQ(denied->denied.count("plugin:fs|write_file"), 1u);
    EXPECT_TRUE(denied->allowed.empty());
}

}  // namespace
