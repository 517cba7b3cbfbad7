/*
 * Checks which settings paths are accepted and how a settings file is written and read. The path
 * rules are tested directly on the validation function; the other tests go through the commands
 * and look at the folder afterwards. A write goes to a temporary file that is then renamed onto
 * the target, so the tests also make sure that no temporary file remains, even when the rename
 * fails.
 */
#include <gtest/gtest.h>

#include "harness.hpp"
#include "local/local.hpp"

using namespace quarvine;
using namespace quarvine::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAbs = "Settings path must be absolute";
constexpr const char* kDots = "Settings path must not contain '..'";
constexpr const char* kPlace = "Settings path must be a .json file directly under 'QUARVINE_data/settings'";

// The table pairs each path with its expected error, and nullptr marks an accepted one. A relative
// path that also holds ".." gets the error about absolute paths, so that check comes first. Folder
// names and the extension are matched with their letter case, and ".json" alone is no file name.
TEST(Settings, PathValidation) {
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"QUARVINE_data/settings/a.json", kAbs},
        {"../QUARVINE_data/settings/a.json", kAbs},
        {"", kAbs},
        {"/data/QUARVINE_data/settings/../settings/a.json", kDots},
        {"/data/QUARVINE_data/settings/sub/a.json", kPlace},
        {"/data/QUARVINE_data/a.json", kPlace},
        {"/data/QUARVINE_data/Settings/a.json", kPlace},
        {"/data/QUARVINE_data/settings/a.JSON", kPlace},
        {"/data/quarvine_data/settings/a.json", kPlace},
        {"/data/QUARVINE_data/settings/.json", kPlace},
        {"/data/QUARVINE_data/settings/", kPlace},
        {"/data/QUARVINE_data/settings/a.json", nullptr},
        {"//data//QUARVINE_data/./settings/a.json", nullptr},
    };
    for (const auto& [path, error] : cases) {
        auto r = local::validate_settings_path(path);
        if (error) {
            ASSERT_FALSE(r) << path;
            EXPECT_EQ(r.error(), error) << path;
        } else {
            ASSERT_TRUE(r) << path << ": " << r.error();
            // Both accepted paths give the same result, because repeated slashes and "." are
            // removed: "//data//QUARVINE_data/./settings/a.json" loses two slashes and one "./".
            EXPECT_EQ(*r, "/data/QUARVINE_data/settings/a.json");
        }
    }
}

TEST(Settings, WriteThroughTemporaryAndRead) {
    TempDir t;
    Harness h;
    auto path = t.str("root/QUARVINE_data/settings/fixture-anchors.json");
    // No file yet is a success with null content, and the write that follows has to create the
    // folders.
    EXPECT_EQ(h.call("read_settings_file", {{"path", path}}).json, R"({"content":null,"success":true})");
    EXPECT_EQ(h.call("write_settings_file", {{"path", path}, {"content", "{\"a\":1}"}}).json, R"({"success":true})");
    EXPECT_EQ(h.call("read_settings_file", {{"path", path}}).json, R"({"content":"{\"a\":1}","success":true})");
    EXPECT_EQ(h.call("write_settings_file", {{"path", path}, {"content", ""}}).json, R"({"success":true})");
    // Writing an empty text leaves an empty file; it does not remove the file.
    EXPECT_EQ(fs::file_size(path), 0u);
    for (const auto& e : fs::directory_iterator(t.path() / "root/QUARVINE_data/settings"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    // A refused path comes back inside a normal answer, with the validation text unchanged as its
    // error.
    EXPECT_EQ(h.call("write_settings_file", {{"path", "relative/QUARVINE_data/settings/a.json"}, {"content", ""}}).json,
              std::string(R"({"error":")") + kAbs + R"(","success":false})");
}

TEST(Settings, FailedRenameRemovesTemporaryAndKeepsTarget) {
    TempDir t;
    Harness h;
    // A folder standing at the target's name makes the rename fail.
    auto path = t.str("QUARVINE_data/settings/x.json");
    // Creates a folder that is itself named x.json, along with its parents, so the path passes
    // validation and the failure comes later.
    fs::create_directories(path);
    auto out = h.call("write_settings_file", {{"path", path}, {"content", "{}"}}).value();
    EXPECT_EQ(out["success"], false);
    EXPECT_EQ(out["error"].get<std::string>().rfind("Failed to write settings file: ", 0), 0u);
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(t.path() / "QUARVINE_data/settings")) left.push_back(e.path());
    // The folder must hold exactly this one entry, which rules out a leftover temporary file under
    // any name.
    EXPECT_EQ(left, std::vector<fs::path>{fs::path(path)});
    EXPECT_TRUE(fs::is_directory(path));
    // Something stands at the path, so the read reports an error instead of the null content given
    // for a missing file.
    auto r = h.call("read_settings_file", {{"path", path}}).value();
    EXPECT_EQ(r["success"], false);
    EXPECT_EQ(r["error"].get<std::string>().rfind("Failed to read settings file: ", 0), 0u);
}

}  // namespace
