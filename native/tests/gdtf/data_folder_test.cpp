#include <gtest/gtest.h>

#include "harness.hpp"

using namespace quarvine;
using namespace quarvine::testing;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kLayout = {
    "QUARVINE_data",
    "QUARVINE_data/fixture library",
    "QUARVINE_data/fixture library/custom fixtures",
    "QUARVINE_data/fixture library/gdtf-files",
    "QUARVINE_data/3d files",
    "QUARVINE_data/settings",
    "QUARVINE_data/shows",
    "QUARVINE_data/shows/MVR",
    "QUARVINE_data/shows/json",
};
const std::string kShareList = "QUARVINE_data/fixture library/gdtf-share-list.json";
const std::string kOk = R"({"success":true})", kNo = R"({"success":false})";

std::string check(Harness& h, const std::string& root) {
    return h.call("check_data_directory_structure", {{"rootPath", root}}).json;
}
std::string create(Harness& h, const std::string& root) {
    return h.call("create_data_directory_structure", {{"rootPath", root}}).json;
}

TEST(DataFolder, CreateThenCheck) {
    TempDir t;
    Harness h;
    const std::string root = t.str("picked/root");  // missing: made with the rest
    EXPECT_EQ(check(h, root), kNo);
    EXPECT_EQ(create(h, root), kOk);
    for (const auto& f : kLayout) EXPECT_TRUE(fs::is_directory(t.path() / "picked/root" / f)) << f;
    EXPECT_EQ(read_file(t.path() / "picked/root" / kShareList), "[]");
    EXPECT_EQ(check(h, root), kOk);
    // A second run keeps the folders and empties the share list again.
    write_file(t.path() / "picked/root" / kShareList, "[{\"old\":1}]");
    write_file(t.path() / "picked/root/QUARVINE_data/settings/kept.json", "{}");
    EXPECT_EQ(create(h, root + "/"), kOk);
    EXPECT_EQ(read_file(t.path() / "picked/root" / kShareList), "[]");
    EXPECT_EQ(read_file(t.path() / "picked/root/QUARVINE_data/settings/kept.json"), "{}");
}

TEST(DataFolder, CheckTestsTheFiveCoreFolders) {
    Harness h;
    struct Case {
        std::string removed;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"QUARVINE_data/fixture library/custom fixtures", true},
        {"QUARVINE_data/3d files", true},
        {"QUARVINE_data/shows/MVR", true},
        {"QUARVINE_data/shows/json", true},
        {"QUARVINE_data", false},
        {"QUARVINE_data/fixture library", false},
        {"QUARVINE_data/fixture library/gdtf-files", false},
        {"QUARVINE_data/settings", false},
        {"QUARVINE_data/shows", false},
    };
    for (const auto& c : cases) {
        TempDir t;
        ASSERT_EQ(create(h, t.str()), kOk);
        fs::remove_all(t.path() / c.removed);
        EXPECT_EQ(check(h, t.str()), c.passes ? kOk : kNo) << c.removed;
        // A file where the folder should be does not count either.
        write_file(t.path() / c.removed, "file");
        EXPECT_EQ(check(h, t.str()), c.passes ? kOk : kNo) << c.removed << " as a file";
    }
}

TEST(DataFolder, CreateStopsAtTheFirstFailure) {
    TempDir t;
    Harness h;
    // A file at the first position: nothing is made.
    write_file(t.path() / "first/QUARVINE_data", "file");
    auto first = nlohmann::json::parse(create(h, t.str("first")));
    EXPECT_EQ(first["success"], false);
    EXPECT_EQ(
        first["error"].get<std::string>().rfind("Failed to create directory " + t.str("first") + "/QUARVINE_data: ", 0),
        0u)
        << first;
    EXPECT_EQ(read_file(t.path() / "first/QUARVINE_data"), "file");

    // A file in the middle (settings): the five folders before it stay, the
    // rest and the share list are not made. A trailing separator is not doubled.
    write_file(t.path() / "middle/QUARVINE_data/settings", "file");
    const std::string out = create(h, t.str("middle") + "/");
    auto middle = nlohmann::json::parse(out);
    EXPECT_EQ(out.find(R"({"success":false,"error":)"), 0u);
    EXPECT_EQ(middle["error"], "Failed to create directory " + t.str("middle") +
                                   "/QUARVINE_data/settings: Not a directory (os error 20)");
    for (std::size_t i = 0; i < kLayout.size(); ++i)
        EXPECT_EQ(fs::is_directory(t.path() / "middle" / kLayout[i]), i < 5) << kLayout[i];
    EXPECT_FALSE(fs::exists(t.path() / "middle" / kShareList));

    // A folder where the share list goes: every folder is made first.
    fs::create_directories(t.path() / "list" / kShareList);
    EXPECT_EQ(create(h, t.str("list")),
              R"x({"success":false,"error":"Failed to create gdtf-share-list.json: Is a directory (os error 21)"})x");
    for (const auto& f : kLayout) EXPECT_TRUE(fs::is_directory(t.path() / "list" / f)) << f;
}

// An empty root would be the current folder: no place of the data folder, so
// nothing is made there.
TEST(DataFolder, EmptyRootIsRefused) {
    TempDir t;
    Harness h;
    auto before = fs::current_path();
    fs::current_path(t.path());
    const std::string made = create(h, ""), checked = check(h, "");
    fs::current_path(before);
    const std::string refused = R"({"success":false,"error":"forbidden path: QUARVINE_data"})";
    EXPECT_EQ(made, refused);
    EXPECT_EQ(checked, refused);
    EXPECT_TRUE(fs::is_empty(t.path()));
}

}  // namespace
