// allow_data_folder against a real authority and real folders: a data folder
// outside the home folder is admitted, nothing above it, nothing it links out to.
#include <gtest/gtest.h>

#include "acl/acl.hpp"
#include "harness.hpp"

namespace acl = quarvine::acl;
namespace fs = std::filesystem;
using namespace quarvine::testing;

namespace {

// Lays out a drive beside the home folder, outside what the authority is built with, so that
// admission there has to come from the command under test.
class DataFolderGrant : public ::testing::Test {
protected:
    TempDir dir;
    fs::path home = dir.path() / "home";
    fs::path drive = dir.path() / "media" / "SSD";
    Harness h;
    std::shared_ptr<acl::Authority> authority;

    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(drive / "QUARVINE_data" / "shows" / "json");
        fs::create_directories(dir.path() / "other" / "private");
        // Sits next to the data folder, to show that the grant does not spread to its parent.
        write_file(drive / "notes.txt", "not the application's");
        acl::BaseFolders folders;
        folders.set("$HOME", home);
        acl::Options options;
        options.folders = folders;
        auto built = acl::Authority::build(std::move(options));
        ASSERT_TRUE(built) << built.error();
        authority = std::make_shared<acl::Authority>(std::move(*built));
        // The harness and the test share this one authority, so a grant made by the command is
        // visible to the checks afterwards.
        h.state->manage(authority);
    }

    // Passes the path on as written, so that ".." parts reach the authority unresolved.
    bool admitted(const fs::path& p) const { return authority->check_fs_path(p.string()).ok(); }
};

TEST_F(DataFolderGrant, AdmitsTheDataFolderAndNothingAboveIt) {
    const auto shows = drive / "QUARVINE_data" / "shows";
    // Refused beforehand, which shows that the later admission comes from the command.
    auto before = authority->check_fs_path(shows.string());
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error(), "forbidden path: " + shows.string());

    // Takes the root that holds the data folder and returns the folder below it, the only part
    // that is granted.
    auto out = h.call("allow_data_folder", {{"rootPath", drive.string()}});
    ASSERT_TRUE(out.ok) << out.json;
    EXPECT_EQ(out.value(), (drive / "QUARVINE_data").string());
    EXPECT_TRUE(admitted(shows));
    EXPECT_TRUE(admitted(shows / "json" / "new show.json"));  // files yet to be written
    EXPECT_TRUE(authority->check_asset_path((drive / "QUARVINE_data" / "shows").string()).ok());
    EXPECT_FALSE(admitted(drive / "notes.txt"));
    EXPECT_FALSE(admitted(drive));
    // The text begins with the admitted folder but leads to notes.txt beside it, so a mere prefix
    // comparison would wrongly let it in.
    EXPECT_FALSE(admitted(drive / "QUARVINE_data" / ".." / "notes.txt"));
}

TEST_F(DataFolderGrant, RefusesWhatIsNoDataFolder) {
    // A link named QUARVINE_data that leads elsewhere, a root without one, a relative root.
    const auto trap = dir.path() / "trap";
    fs::create_directories(trap);
    // The target exists and is a folder, so the refusal is due to where the link leads and not to
    // a missing path.
    fs::create_directory_symlink(dir.path() / "other" / "private", trap / "QUARVINE_data");
    const auto bare = dir.path() / "bare";
    fs::create_directories(bare);
    struct Case {
        std::string root;
        std::string error;
    };
    const std::vector<Case> cases = {
        {trap.string(),
         "Failed to allow the data folder: " + (trap / "QUARVINE_data").string() + " is not a data folder"},
        {bare.string(),
         "Failed to allow the data folder: " + (bare / "QUARVINE_data").string() + ": No such file or directory"},
        {"media/SSD", "Failed to allow the data folder: the path must be absolute: media/SSD"},
    };
    for (const auto& c : cases) {
        auto out = h.call("allow_data_folder", {{"rootPath", c.root}});
        ASSERT_FALSE(out.ok) << c.root;
        EXPECT_EQ(out.error(), c.error);
    }
    // A refused call must leave no grant behind, neither for the link nor for the folder it points
    // to.
    EXPECT_FALSE(admitted(dir.path() / "other" / "private"));
    EXPECT_FALSE(admitted(trap / "QUARVINE_data"));
}

}  // namespace
