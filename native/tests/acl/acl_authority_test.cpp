// The authority against real folders: command checks by window and origin,
// and the path and URL scopes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "acl/acl.hpp"
#include "harness.hpp"

namespace acl = quarvine::acl;
namespace fs = std::filesystem;
using quarvine::testing::TempDir;
using quarvine::testing::write_file;

namespace {

// A page on the default local origin. Most command checks here pass it, so a refusal comes from
// the command or window unless the test changes the origin.
constexpr const char* kPage = "quarvine://localhost/shows";

// The built-in permissions no longer admit the home folder; these tests grant it, the way the data folder
// is admitted at run time, to check how paths are matched against a folder's scope.
quarvine::Expected<acl::Authority> home_scoped(acl::Options options) {
    // The built-in data stays in place and the home grant is added to it, so the command grants
    // are those of the real application.
    auto cats = acl::builtin_catalogues();
    auto caps = acl::builtin_capabilities();
    if (!cats || !caps) return quarvine::Error{"no built-in permissions"};
    // The members are given by position, so the order of Capability's fields matters here. The
    // added permission brings folders only: path checks take no window, and the commands still
    // come from the built-in capabilities.
    caps->push_back(acl::Capability{"home", {"main"}, {}, true, {}, {{"fs:scope-home-recursive", {}, {}}}});
    // Resolving has to come before the moves below, since it reads the catalogues that build()
    // then takes over.
    auto table = acl::resolve(*cats, *caps);
    if (!table) return quarvine::Error{table.error()};
    return acl::Authority::build(std::move(*cats), std::move(*table), std::move(options));
}

// Gives each test its own temporary tree with two sibling folders, "home" and "outside". As
// siblings, one ".." from home leads to the parent that also holds "outside", which the escape
// cases rely on. Tests build their authority through make(), or by hand when $HOME must be another
// folder or the permissions differ.
class AuthorityTest : public ::testing::Test {
protected:
    // Must stay declared before the two paths below: members are initialised in declaration order,
    // and both read root.
    TempDir root;
    fs::path home = root.path() / "home";
    fs::path outside = root.path() / "outside";

    void SetUp() override {
        fs::create_directories(home / "shows");
        fs::create_directories(outside / "sub");
        write_file(home / "shows" / "a.json", "{}");
        write_file(outside / "secret.txt", "x");
    }

    // Builds an authority whose $HOME is the fixture's home. Whatever folders the caller put in
    // the options are replaced, while the other options are kept. The options come by value, so a
    // caller's own copy stays unchanged and can be used again. The check is EXPECT because gtest's
    // ASSERT macros only work in functions that return void.
    acl::Authority make(acl::Options options = {}) {
        acl::BaseFolders folders;
        folders.set("$HOME", home);
        options.folders = folders;
        auto a = home_scoped(std::move(options));
        EXPECT_TRUE(a) << a.error();
        return std::move(*a);
    }

    // Percent-encodes every byte outside letters, digits and "-_.~", so "/" is encoded too and "/a
    // b" becomes "%2Fa%20b". A whole path thus travels as a single URL segment.
    static std::string url_encode(const std::string& s) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        // The bytes are read as unsigned: a negative char would be undefined for isalnum and would
        // index before the start of hex. A space, 0x20, gives hex[2] and hex[0], so "%20".
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
                out += static_cast<char>(c);
            else
                out += {'%', hex[c >> 4], hex[c & 15]};
        }
        return out;
    }
};

// Walks check_command through its four arguments. Command and window names must match to the
// letter, the webview's name makes no difference for this grant, and the origin is compared by
// scheme and host, ignoring case and path.
TEST_F(AuthorityTest, CommandChecksByWindowOriginAndExactName) {
    acl::Options options;
    // Named here, this command is let through before any grant is looked for: the last row asks
    // for it from an ungranted window on a remote page.
    options.passthrough_commands = {"plugin:__channel__|fetch"};
    const auto a = make(options);
    struct Case {
        const char* command;
        const char* window;
        const char* webview;
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"plugin:fs|read_text_file", "main", "main", kPage, true},
        {"plugin:fs|read_text_file", "main", "other", "quarvine://localhost/", true},
        {"plugin:fs|read_text_file", "main", "main", "QUARVINE://LocalHost/index.html", true},
        {"plugin:fs|read_text_file", "other", "main", kPage, false},
        {"plugin:fs|read_text_file", "Main", "main", kPage, false},
        {"plugin:fs|read_text_file", "main", "main", "https://example.com/", false},
        {"plugin:fs|read_text_file", "main", "main", "http://localhost/", false},
        {"plugin:fs|read_text_file", "main", "main", "quarvine://localhost.example.com/", false},
        {"plugin:fs|read_text_file", "main", "main", "not a url", false},
        {"plugin:fs|Read_text_file", "main", "main", kPage, false},
        {"plugin:FS|read_text_file", "main", "main", kPage, false},
        {"plugin:fs", "main", "main", kPage, false},
        {"plugin:fs|", "main", "main", kPage, false},
        {"plugin:window|close", "main", "main", kPage, false},
        {"plugin:window|internal_toggle_maximize", "main", "main", kPage, true},
        {"plugin:opener|open_url", "main", "main", kPage, true},
        {"plugin:fs|scope-app-index", "main", "main", kPage, true},
        // the application's own commands are not the table's business
        {"read_show_index", "other", "other", "https://example.com/", true},
        {"plugin:__channel__|fetch", "other", "other", "https://example.com/", true},
    };
    for (const Case& c : cases) {
        auto r = a.check_command(c.command, c.window, c.webview, c.origin);
        EXPECT_EQ(r.ok(), c.allowed) << c.command << " from " << c.window << " at " << c.origin;
        // EXPECT does not stop the test, so the second condition keeps error() from being read on
        // a result that was wrongly admitted.
        if (!c.allowed && !r.ok()) {
            EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
    // A successful check also returns the entries that admitted the command, which the opener
    // checks take as an argument further down.
    auto grant = a.check_command("plugin:fs|read_text_file", "main", "main", kPage);
    ASSERT_TRUE(grant);
    // Three of the granted permissions include read_text_file, and each keeps its own entry. The
    // added home permission names no command, so it does not raise the number.
    EXPECT_EQ(grant->entries.size(), 3u);
    // The application's own commands have no entry in the table, so the lookup yields nothing even
    // though check_command admits them.
    EXPECT_FALSE(a.resolve_access("read_show_index", "main", "main", kPage));
}

TEST_F(AuthorityTest, OriginFollowsTheGivenLocalOriginAndCustomProtocols) {
    acl::Options options;
    options.local_origin = "app://host";
    options.custom_protocols = {"asset"};
    const auto a = make(options);
    EXPECT_TRUE(a.is_local_origin("app://host/index.html"));
    EXPECT_TRUE(a.is_local_origin("app://asset.localhost/x"));
    EXPECT_FALSE(a.is_local_origin("quarvine://localhost/"));
    EXPECT_FALSE(a.is_local_origin("https://asset.localhost/"));
    // The same command and window pass in the test above; here only the origin has stopped being
    // local.
    EXPECT_FALSE(a.check_command("plugin:fs|exists", "main", "main", "quarvine://localhost/"));

    // Text that cannot be read as an origin makes build() fail instead of falling back to the
    // default.
    options.local_origin = "no origin";
    options.folders = acl::BaseFolders{};
    EXPECT_FALSE(acl::Authority::build(options));
}

// One capability both allows and denies the same command, with the allowing permission listed
// first. The refusal shows that a denied entry decides, whatever was allowed before it.
TEST_F(AuthorityTest, DeniedEntriesWinOverAllowedOnes) {
    auto cats = acl::builtin_catalogues();
    ASSERT_TRUE(cats);
    acl::Capability cap{"x", {"main"}, {}, true, {}, {{"fs:allow-exists", {}, {}}, {"fs:deny-exists", {}, {}}}};
    // Uses the catalogues before they are moved into build() below.
    auto table = acl::resolve(*cats, {cap});
    ASSERT_TRUE(table);
    acl::Options options;
    options.folders = acl::BaseFolders{};
    auto a = acl::Authority::build(std::move(*cats), std::move(*table), options);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->check_command("plugin:fs|exists", "main", "main", kPage));
}

// The authority is made before the links exist, so each check has to follow links as they are on
// disk at the moment of the call.
TEST_F(AuthorityTest, FilePathsInsideHomeOnly) {
    const auto a = make();
    fs::create_directory_symlink(outside, home / "to-outside");
    fs::create_directory_symlink(home / "shows", home / "to-shows");
    // The target does not exist, so the link has to be read and its target judged: a check that
    // only asked whether the file exists would take this for a new name in home.
    fs::create_symlink(outside / "new.txt", home / "dangling");
    // Leads to outside/sub, so "to-sub/../secret.txt" is outside/secret.txt. Removing ".." from
    // the text alone would give home/secret.txt and wrongly admit it.
    fs::create_directory_symlink(outside / "sub", home / "to-sub");
    // The two links point at each other, so following them never reaches a real folder, and the
    // path must be refused.
    fs::create_symlink(home / "loop-b", home / "loop-a");
    fs::create_symlink(home / "loop-a", home / "loop-b");
    // Plain strings let a case glue text straight onto the folder name, as h + "x/a.json" does,
    // where joining paths would insert a separator.
    const std::string h = home.string(), o = outside.string();
    struct Case {
        std::string path;
        bool allowed;
    };
    const Case cases[] = {
        {h, true},
        {h + "/", true},
        {h + "/shows/a.json", true},
        {h + "/shows/new/deeper/b.json", true},  // need not exist
        {h + "/.config/x", true},
        {h + "/to-shows/a.json", true},  // a link that stays inside
        {"file://" + h + "/shows/a%2Ejson", true},
        {o + "/secret.txt", false},
        {root.str(), false},
        {h + "/to-outside/secret.txt", false},  // a link that leads out
        {h + "/dangling", false},               // a link to a file not yet made outside
        {h + "/../outside/secret.txt", false},
        {h + "/shows/../../outside/x", false},
        {h + "/shows/nothing/../../../outside/x", false},
        {h + "/to-sub/../secret.txt", false},  // ".." after a link goes up from the link's target
        {h + "/loop-a/x", false},
        {h + "/shows/%2e%2e/%2e%2e/outside", true},  // a plain path is literal: these are names in home
        {"file://" + h + "/%2e%2e/outside/secret.txt", false},
        {"file://" + o + "/secret.txt", false},
        {"shows/a.json", false},
        {h + "x/a.json", false},  // a sibling whose name starts like home
        {"/etc/passwd", false},
    };
    for (const Case& c : cases) {
        auto r = a.check_fs_path(c.path);
        EXPECT_EQ(r.ok(), c.allowed) << c.path;
        // The message repeats the path as the caller gave it, not the resolved one, so a refused
        // file URL appears as a URL.
        if (!c.allowed && !r.ok()) {
            EXPECT_EQ(r.error(), "forbidden path: " + c.path);
        }
    }
}

TEST_F(AuthorityTest, HomeReachedThroughALinkIsStillHome) {
    // With $HOME itself a link, paths resolve to the target; the pattern of the
    // resolved home admits them.
    fs::create_directory_symlink(home, root.path() / "home-link");
    // Set by hand because make() would put the real folder in place of the link.
    acl::BaseFolders folders;
    folders.set("$HOME", root.path() / "home-link");
    acl::Options options;
    options.folders = folders;
    auto a = home_scoped(options);
    ASSERT_TRUE(a);
    // Reached through the link or directly, the file resolves to the same place, so both spellings
    // are admitted.
    EXPECT_TRUE(a->check_fs_path((root.path() / "home-link" / "shows" / "a.json").string()));
    EXPECT_TRUE(a->check_fs_path((home / "shows" / "a.json").string()));
    EXPECT_FALSE(a->check_fs_path((outside / "secret.txt").string()));
}

TEST_F(AuthorityTest, HomeWithPatternCharactersIsTakenLiterally) {
    // Read as a pattern, this name would fail to match its own brackets and would match "weirdo".
    // The checks below cover both, so the folder name has to be escaped before it becomes part of
    // a pattern.
    const fs::path odd = root.path() / "we[i]rd*";
    fs::create_directories(odd);
    acl::BaseFolders folders;
    folders.set("$HOME", odd);
    acl::Options options;
    options.folders = folders;
    auto a = home_scoped(options);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->check_fs_path((odd / "x.json").string()));
    EXPECT_FALSE(a->check_fs_path((root.path() / "wei" / "x.json").string()));
    EXPECT_FALSE(a->check_fs_path((root.path() / "weirdo" / "x.json").string()));
}

// Repeated permissions add repeated entries, and these must not change any decision.
TEST_F(AuthorityTest, DuplicatedHomeEntriesAdmitWhatOnePairAdmits) {
    auto cats = acl::builtin_catalogues();
    ASSERT_TRUE(cats);
    acl::Capability one{"x", {"main"}, {}, true, {}, {{"fs:scope-home-recursive", {}, {}}}};
    auto thrice = one;
    thrice.permissions = {one.permissions[0], one.permissions[0], one.permissions[0]};
    acl::BaseFolders folders;
    folders.set("$HOME", home);
    acl::Options options;
    options.folders = folders;
    // The catalogues are copied into both authorities rather than moved, because they are needed
    // again for the second one.
    auto a1 = acl::Authority::build(*cats, *acl::resolve(*cats, {one}), options);
    auto a3 = acl::Authority::build(*cats, *acl::resolve(*cats, {thrice}), options);
    ASSERT_TRUE(a1 && a3);
    EXPECT_EQ(a3->table().global_scopes.at("fs").allow.size(), 6u);
    // The two authorities are compared with each other, on two paths in home and two outside it.
    for (const fs::path& p : {home, home / "shows" / "a.json", outside / "secret.txt", root.path()})
        EXPECT_EQ(a1->check_fs_path(p.string()).ok(), a3->check_fs_path(p.string()).ok()) << p;
}

// The asset check takes a URL-encoded path, decodes it a single time and then applies the same
// folder rules as the file check.
TEST_F(AuthorityTest, AssetRequestsAreDecodedOnceThenResolved) {
    const auto a = make();
    // The space in the name makes the encoded and decoded forms differ, so a skipped decoding step
    // would show.
    write_file(home / "models" / "truss a.glb", "glb");
    struct Case {
        std::string encoded;
        bool allowed;
    };
    const std::string h = home.string();
    // Encoded and plain slashes are both accepted. "%252e" decodes to "%2e" and stays that way.
    // The "%00" row decodes to a zero byte: text cut off there would end at models/x, inside home,
    // while the full path climbs out of it.
    const Case cases[] = {
        {url_encode(h + "/models/truss a.glb"), true},
        {h + "/models/truss%20a.glb", true},
        {url_encode(h + "/../outside/secret.txt"), false},
        {h + "/models/%2e%2e/%2e%2e/outside/secret.txt", false},
        {h + "/models/%252e%252e/x", true},  // decoded once: a name "%2e%2e" inside home
        {url_encode((outside / "secret.txt").string()), false},
        {h + "/models/x%00/../../../outside/secret.txt", false},
        {"models/truss%20a.glb", false},
    };
    for (const Case& c : cases) {
        auto r = a.check_asset_path(c.encoded);
        EXPECT_EQ(r.ok(), c.allowed) << c.encoded;
        if (r.ok()) {
            // rfind with position 0 can only match at the start, so this tests that the returned
            // path begins with home.
            EXPECT_TRUE(r->native().rfind(h, 0) == 0) << r->native();
        }
    }
    // The caller gets the decoded, resolved path back, so the path it opens is the one that was
    // checked.
    auto served = a.check_asset_path(url_encode(h + "/models/truss a.glb"));
    ASSERT_TRUE(served);
    EXPECT_EQ(*served, home / "models" / "truss a.glb");
}

// Paths the user picks are added to a live authority, and one pick opens both the file scope and
// the asset scope.
TEST_F(AuthorityTest, PickedPathsWidenFileAndAssetScopes) {
    auto a = make();
    fs::create_directories(outside / "picked" / "deep");
    fs::create_directories(outside / "tree" / "deep");
    write_file(outside / "picked" / "one.glb", "x");
    write_file(outside / "picked" / "deep" / "two.glb", "x");
    write_file(outside / "tree" / "deep" / "three.glb", "x");
    write_file(outside / "chosen.mvr", "x");
    write_file(outside / "chosen.mvr2", "x");

    const auto s = [](const fs::path& p) { return p.string(); };
    // Refused before the pick, which shows that the later success comes from allow_file.
    EXPECT_FALSE(a.check_fs_path(s(outside / "chosen.mvr")));
    // Admits exactly this file: the neighbour "chosen.mvr2", which starts with the same text,
    // stays refused.
    a.allow_file(outside / "chosen.mvr");
    a.allow_path(outside / "saved-later.json", false);  // a save target that does not exist yet
    // Without recursion the folder and its direct children are admitted, but "picked/deep/two.glb"
    // is one level too far.
    a.allow_directory(outside / "picked", false);
    // With recursion the whole tree is admitted. Going up from it with ".." still leaves it,
    // because the path is resolved before it is matched.
    a.allow_path(outside / "tree", true);

    struct Case {
        fs::path path;
        bool allowed;
    };
    const Case cases[] = {
        {outside / "chosen.mvr", true},
        {outside / "chosen.mvr2", false},
        {outside / "saved-later.json", true},
        {outside / "picked", true},
        {outside / "picked" / "one.glb", true},
        {outside / "picked" / "deep" / "two.glb", false},
        {outside / "tree" / "deep" / "three.glb", true},
        {outside / "tree" / ".." / "secret.txt", false},
        {outside / "secret.txt", false},
    };
    // Each path goes through both checks, plain for files and encoded for assets, and the answers
    // must agree.
    for (const Case& c : cases) {
        EXPECT_EQ(a.check_fs_path(s(c.path)).ok(), c.allowed) << c.path;
        EXPECT_EQ(a.check_asset_path(url_encode(s(c.path))).ok(), c.allowed) << c.path;
    }
    // A fresh authority (the next run) has forgotten the picks.
    EXPECT_FALSE(make().check_fs_path(s(outside / "chosen.mvr")));
}

// Four threads each add 200 paths of their own while all of them keep checking, so the scope is
// read and changed at the same time.
TEST_F(AuthorityTest, PicksAndChecksFromManyThreads) {
    auto a = make();
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while threads run. The
        // authority and the flag are shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const fs::path p = outside / ("f" + std::to_string(t) + "-" + std::to_string(i));
                a.allow_file(p);
                // A thread must see its own pick at once, and no pick may let the unpicked
                // secret.txt through.
                if (!a.check_fs_path(p.string()) || a.check_fs_path((outside / "secret.txt").string())) failed = true;
            }
        });
    }
    // The threads hold references to locals of this test, so all must end before the flag is read
    // and the locals go away.
    for (auto& th : threads) th.join();
    EXPECT_FALSE(failed);
}

// Opening a URL takes two steps: the command must be granted, then the URL must match one of the
// opener's patterns. check_open_url gets the grant from the first step.
TEST_F(AuthorityTest, OpenerAdmitsTheFourSchemesWithTheDefaultHandler) {
    const auto a = make();
    auto grant = a.check_command("plugin:opener|open_url", "main", "main", kPage);
    ASSERT_TRUE(grant);
    struct Case {
        const char* url;
        // The program to open the URL with; nullopt means the system's default handler.
        std::optional<std::string_view> with;
        const char* error;  // nullptr: admitted
    };
    const Case cases[] = {
        {"https://share.example.org/signup/step/2?x=1", std::nullopt, nullptr},
        {"http://example.org", std::nullopt, nullptr},
        {"mailto:someone@example.org", std::nullopt, nullptr},
        {"tel:+3212345678", std::nullopt, nullptr},
        {"ftp://example.org/file", std::nullopt, "Not allowed to open url ftp://example.org/file"},
        {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
        {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
        {"HTTPS://example.org", std::nullopt, "Not allowed to open url HTTPS://example.org"},
        {" https://example.org", std::nullopt, "Not allowed to open url  https://example.org"},
        {"https://example.org", "/bin/sh", "Not allowed to open url https://example.org with /bin/sh"},
    };
    for (const Case& c : cases) {
        auto r = a.check_open_url(c.url, c.with, *grant);
        EXPECT_EQ(r.ok(), c.error == nullptr) << c.url;
        if (c.error && !r.ok()) {
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// The pattern asks for a folder named exports directly inside one named QUARVINE_data, at any
// depth. The path must also lead to a folder, and files inside it are not opened.
TEST_F(AuthorityTest, OpenPathAdmitsOnlyTheExportsFolder) {
    const auto a = make();
    const fs::path data = outside / "QUARVINE_data";
    fs::create_directories(data / "exports");
    fs::create_directories(home / "QUARVINE_data" / "exports");
    write_file(data / "exports" / "plan.pdf", "%PDF");
    fs::create_directories(outside / "fake");
    // The last name fits but the folder above it is "fake", so the pattern does not match.
    fs::create_directory_symlink(outside / "sub", outside / "fake" / "exports");
    // A regular file of the folder's name (a script, a desktop entry) is
    // not opened, nor a link of that name to a file.
    write_file(outside / "file" / "QUARVINE_data" / "exports", "#!/bin/sh");
    fs::create_directories(outside / "link" / "QUARVINE_data");
    // The name fits the pattern in full, but following the link leads to a PDF, which would be
    // opened as a document.
    fs::create_symlink(data / "exports" / "plan.pdf", outside / "link" / "QUARVINE_data" / "exports");
    auto grant = a.check_command("plugin:opener|open_path", "main", "main", kPage);
    ASSERT_TRUE(grant) << grant.error();
    const std::pair<fs::path, bool> cases[] = {
        {data / "exports", true},
        {home / "QUARVINE_data" / "exports", true},
        {data / "exports" / "plan.pdf", false},
        {data, false},
        {home, false},
        {outside / "fake" / "exports", false},
        {outside / "file" / "QUARVINE_data" / "exports", false},
        {outside / "link" / "QUARVINE_data" / "exports", false},
    };
    for (const auto& [p, allowed] : cases) {
        auto r = a.check_open_path(p.string(), std::nullopt, *grant);
        EXPECT_EQ(r.ok(), allowed) << p;
        if (!allowed && !r.ok()) {
            EXPECT_EQ(r.error(), "Not allowed to open path " + p.string());
        }
    }
    // The folder is admitted without a program, so naming one is what gets refused, and the
    // message includes it.
    EXPECT_EQ(a.check_open_path((data / "exports").string(), "xterm", *grant).error(),
              "Not allowed to open path " + (data / "exports").string() + " with xterm");
    // The path entry belongs to open_path's grant, not to the opener as a whole.
    EXPECT_FALSE(a.check_open_path((data / "exports").string(), std::nullopt));
}

}  // namespace
