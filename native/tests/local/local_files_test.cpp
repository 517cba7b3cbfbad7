/*
 * Exercises the commands that work on local files and links: the show index, the user library, the
 * existence check and the opening of URLs. Each file test has its own temporary folder and checks
 * both the answer and what is left on disk. The commands report failure in different ways: the
 * show index and URL commands fail the call itself, while the library commands answer normally
 * with success false. The URL test replaces a process-wide opener and removes it at the end.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

#include "harness.hpp"
#include "local/local.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

TEST(ShowIndex, ReadDefaultsAndFailures) {
    TempDir t;
    Harness h;
    // Given as the content when the index does not exist, whether the file alone or its folders
    // too are missing.
    const std::string def = R"({"shows":[],"lastUpdate":0})";
    EXPECT_EQ(h.call("read_show_index", {{"indexPath", t.str("missing.json")}}).value(), def);
    EXPECT_EQ(h.call("read_show_index", {{"indexPath", t.str("no/such/dir/x.json")}}).value(), def);
    write_file(t.path() / "empty.json", "");
    // An existing empty file is returned as it is; the default stands in only for a missing one.
    EXPECT_EQ(h.call("read_show_index", {{"indexPath", t.str("empty.json")}}).value(), "");
    // The byte 0xff cannot occur in UTF-8, so the read must fail instead of passing on damaged
    // text.
    write_file(t.path() / "bad.json", std::string("{\"a\":\"\xff\"}"));
    auto bad = h.call("read_show_index", {{"indexPath", t.str("bad.json")}});
    ASSERT_FALSE(bad.ok);
    EXPECT_EQ(bad.error(), "Failed to read show index: stream did not contain valid UTF-8");
    // A folder exists but cannot be read as a file, so this is an error and not the default.
    auto dir = h.call("read_show_index", {{"indexPath", t.str()}});
    ASSERT_FALSE(dir.ok);
    EXPECT_EQ(dir.error().rfind("Failed to read show index: ", 0), 0u);
}

TEST(ShowIndex, WriteCreatesChainAndReplacesWhole) {
    TempDir t;
    Harness h;
    // None of these folders exist yet; the write has to create the whole chain.
    auto path = t.str("a/b/shows/shows-index.json");
    auto w = h.call("write_show_index", {{"indexPath", path}, {"content", "{\"shows\":[1]}"}});
    ASSERT_TRUE(w.ok) << w.json;
    EXPECT_EQ(w.json, "null");
    EXPECT_EQ(read_file(path), "{\"shows\":[1]}");
    EXPECT_EQ(h.call("read_show_index", {{"indexPath", path}}).value(), "{\"shows\":[1]}");
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path() / "a/b/shows"), fs::directory_iterator()), 1);

    write_file(t.path() / "file", "x");
    // "file" is a regular file, so no folder can be created below it and the error comes from that
    // step, not from the write.
    auto blocked = h.call("write_show_index", {{"indexPath", t.str("file/sub/index.json")}, {"content", "{}"}});
    ASSERT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.error().rfind("Failed to create directory: ", 0), 0u);
}

TEST(ShowIndex, FailedWriteKeepsTheOldIndex) {
    TempDir t;
    Harness h;
    auto path = t.str("shows/shows-index.json");
    ASSERT_TRUE(h.call("write_show_index", {{"indexPath", path}, {"content", "old"}}).ok);
    // A file-size limit fails the write for every user, root included (folder permissions would not).
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit tight = previous;
    // Only the soft limit is lowered, so the process may raise it again without privileges. "old"
    // has 3 bytes and fits into 8; the new content has 33 and does not.
    tight.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // With SIGXFSZ ignored, a write past the limit returns an error; by default the signal would
    // end the test process.
    auto w = h.call("write_show_index", {{"indexPath", path}, {"content", "a new index longer than the limit"}});
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and handler hold for the whole process, so both are put back before the assertions,
    // which may leave the test early.
    std::signal(SIGXFSZ, previous_handler);
    ASSERT_FALSE(w.ok);
    EXPECT_EQ(w.error().rfind("Failed to write show index: ", 0), 0u);
    // The failure must strike before the old file is touched; a write straight into the target
    // would have truncated it.
    EXPECT_EQ(read_file(path), "old");
}

TEST(UserLibrary, ReadAndWriteAnswers) {
    TempDir t;
    Harness h;
    auto path = t.str("QUARVINE_data/fixture library/user-library-index.json");
    // A missing library is a success with null content, which a caller can tell from the empty
    // string that an existing empty file gives below.
    EXPECT_EQ(h.call("read_user_library", {{"path", path}}).json, R"({"content":null,"success":true})");
    EXPECT_EQ(h.call("write_user_library", {{"path", path}, {"content", ""}}).json, R"({"success":true})");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(h.call("read_user_library", {{"path", path}}).json, R"({"content":"","success":true})");
    // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the text is
    // invalid.
    write_file(path, "\xc3\x28");
    EXPECT_EQ(h.call("read_user_library", {{"path", path}}).json,
              R"({"error":"Failed to read library: stream did not contain valid UTF-8","success":false})");
    // A regular file takes the place of the data folder, so the path passes the name check but its
    // folders cannot be created.
    write_file(t.path() / "f/QUARVINE_data", "x");
    auto out =
        h.call("write_user_library", {{"path", t.str("f/QUARVINE_data/scene library/x.json")}, {"content", "{}"}})
            .value();
    EXPECT_EQ(out["success"], false);
    EXPECT_EQ(out["error"].get<std::string>().rfind("Failed to create directory: ", 0), 0u);
}

TEST(UserLibrary, WriteReplacesTheFileWhole) {
    TempDir t;
    Harness h;
    auto path = t.str("QUARVINE_data/scene library/scene-library-index.json");
    ASSERT_EQ(h.call("write_user_library", {{"path", path}, {"content", "old"}}).json, R"({"success":true})");
    // The second write meets an existing target and must replace its content, not add to it.
    ASSERT_EQ(h.call("write_user_library", {{"path", path}, {"content", "new"}}).json, R"({"success":true})");
    EXPECT_EQ(read_file(path), "new");
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path() / "QUARVINE_data/scene library"), fs::directory_iterator()),
              1);
}

// Only the library files of a data folder, also once links are resolved: a page script cannot read or
// write any other file through these commands.
TEST(UserLibrary, RefusesPathsOutsideTheLibraryFolders) {
    TempDir t;
    Harness h;
    write_file(t.path() / "secret.json", "{\"key\":1}");
    write_file(t.path() / "elsewhere/QUARVINE_data/notes.txt", "n");
    fs::create_directories(t.path() / "QUARVINE_data");
    fs::create_directories(t.path() / "outside");
    // A library folder that is a link to a folder of another name.
    fs::create_symlink(t.path() / "outside", t.path() / "QUARVINE_data/scene library");
    // A library file that is a link to a file elsewhere.
    fs::create_directories(t.path() / "QUARVINE_data/fixture library");
    // The link's own name fits the rule, so only resolving it shows that the file lies elsewhere.
    fs::create_symlink(t.path() / "secret.json", t.path() / "QUARVINE_data/fixture library/index.json");
    const std::string place =
        "Library path must be a .json file directly under 'QUARVINE_data/fixture library' or 'QUARVINE_data/scene "
        "library'";
    // The first six or so fail on their text alone, each breaking one rule; the last two look
    // right and fail because "scene library" and "index.json" are links that lead out of the
    // library folders.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {t.str("secret.json"), place},
        {"relative/QUARVINE_data/scene library/a.json", "Library path must be absolute"},
        {t.str("QUARVINE_data/scene library/../../secret.json"), "Library path must not contain '..'"},
        {t.str("QUARVINE_data/fixture library/sub/a.json"), place},
        {t.str("QUARVINE_data/fixture library/a.txt"), place},
        {t.str("QUARVINE_data/settings/a.json"), place},
        {t.str("QUARVINE_data/scene library/a.json"), place},
        {t.str("QUARVINE_data/fixture library/index.json"), place},
    };
    // Reading and writing must refuse each path with the same error, so neither command is laxer
    // than the other.
    for (const auto& [path, error] : cases) {
        auto read = h.call("read_user_library", {{"path", path}}).value();
        EXPECT_EQ(read, json({{"error", error}, {"success", false}})) << path;
        auto write = h.call("write_user_library", {{"path", path}, {"content", "x"}}).value();
        EXPECT_EQ(write, json({{"error", error}, {"success", false}})) << path;
    }
    // The refused writes carried "x"; neither the linked file nor the linked folder may show a
    // trace of them.
    EXPECT_EQ(read_file(t.path() / "secret.json"), "{\"key\":1}");
    EXPECT_TRUE(fs::is_empty(t.path() / "outside"));
    // Repeated separators and "." fall away.
    auto ok =
        h.call("write_user_library", {{"path", t.str("QUARVINE_data//fixture library/./b.json")}, {"content", "y"}});
    EXPECT_EQ(ok.json, R"({"success":true})");
    EXPECT_EQ(read_file(t.path() / "QUARVINE_data/fixture library/b.json"), "y");
}

TEST(CheckFileExists, FilesFoldersAndMisses) {
    TempDir t;
    Harness h;
    write_file(t.path() / "f.txt", "x");
    // The link itself exists but its target does not, and the check follows links, so it counts as
    // a miss.
    fs::create_symlink(t.path() / "gone", t.path() / "dangling");
    // A folder counts as existing too: t.str() names the temporary folder itself.
    const std::vector<std::pair<std::string, bool>> cases = {
        {t.str("f.txt"), true}, {t.str(), true}, {t.str("nope"), false}, {t.str("dangling"), false}};
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(h.call("check_file_exists", {{"path", path}}).json,
                  expected ? R"({"exists":true})" : R"({"exists":false})")
            << path;
    // No path at all names the current folder, which no scope holds.
    EXPECT_EQ(h.call("check_file_exists", {{"path", ""}}).error(), "forbidden path: ");
}

TEST(OpenExternalUrl, HandsOverOnlyLinksAndKeepsTheTextWhole) {
    std::vector<std::string> opened;
    // The lambda keeps a reference to the local vector, so it must be replaced before this test
    // returns.
    local::set_url_opener([&](const std::string& url) {
        opened.push_back(url);
        return Expected<void>();
    });
    Harness h;
    // Spaces, quotes and shell characters must reach the opener unchanged, as one text.
    const std::string tricky = "https://example.org/a b?x=\"1\"&y='2';$(rm -rf /)";
    EXPECT_EQ(h.call("open_external_url", {{"url", tricky}}).json, "null");
    EXPECT_TRUE(h.call("open_external_url", {{"url", "mailto:a@b.c"}}).ok);
    // The scheme is matched without regard to letter case.
    EXPECT_TRUE(h.call("open_external_url", {{"url", "TEL:+123"}}).ok);
    // Other schemes, a plain path and an empty text are refused, and so is "https:" with nothing
    // after it.
    for (const char* refused :
         {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "", "smb://host/share", "https:"}) {
        auto out = h.call("open_external_url", {{"url", refused}});
        ASSERT_FALSE(out.ok) << refused;
        EXPECT_EQ(out.error().rfind("Failed to open URL: ", 0), 0u);
    }
    // Three links were accepted, so none of the refused ones reached the opener.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], tricky);

    // An error from the opener itself must come back with the command's prefix in front of it.
    local::set_url_opener([](const std::string&) { return Expected<void>(make_error("no handler")); });
    EXPECT_EQ(h.call("open_external_url", {{"url", "https://example.org"}}).error(), "Failed to open URL: no handler");
    // The opener is shared by the process; clearing it keeps this lambda out of later tests.
    local::set_url_opener(nullptr);
}

}  // namespace
