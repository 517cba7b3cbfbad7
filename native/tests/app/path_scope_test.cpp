// The files a page's call may name: the data folder and what the user picked
// in a dialog this run, once links are resolved. Every command that takes a
// path refuses any other before it reads, writes, copies or makes anything;
// and the files the page reads, changes and writes back are replaced only
// while they hold what the page read.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "harness.hpp"
#include "local/local.hpp"
#include "local/shared_text.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Every file below `dir` with its content, to see that nothing changed.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? read_file(e.path()) : "<folder>";
    return out;
}

std::string fill(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) text = std::regex_replace(text, std::regex("\\{" + key + "\\}"), value);
    return text;
}

// A user's home: a data folder the window admitted, and files beside it that
// no page may reach (a private key, a start-up script, a picked model's folder).
struct Home {
    TempDir dir;
    fs::path root = dir.path() / "plots";
    fs::path data = root / "QUARVINE_data";
    fs::path secret = dir.path() / ".ssh" / "id_ed25519";
    Home() {
        for (const char* sub : {"shows", "settings", "scene library", "fixture library/gdtf-files", "3d files"})
            fs::create_directories(data / sub);
        write_file(secret, "PRIVATE KEY");
        write_file(dir.path() / ".bashrc", "# mine");
        write_file(dir.path() / "models" / "chair.glb", "glb");
    }
    Harness harness() const { return Harness(std::vector<fs::path>{data}); }
    std::map<std::string, std::string> values() const {
        return {{"home", dir.str()}, {"root", root.string()}, {"data", data.string()}, {"secret", secret.string()}};
    }
};

// The commands that take no path from the page (or, for
// read_primitive_model, a name below the installation's own folder).
const std::set<std::string> kNoPath = {"greet",
                                       "open_external_url",
                                       "select_directory",
                                       "allow_data_folder",
                                       "read_primitive_model",
                                       "gdtf_login",
                                       "gdtf_logout",
                                       "gdtf_get_list",
                                       "test_gdtf_connection",
                                       "read_share_password",
                                       "write_share_password",
                                       "announcement_feed_url"};

struct Case {
    std::string command;
    std::string args;  // {home}, {root}, {data} and {secret} filled in
};

// Each path-taking command with one path outside the data folder, the others
// inside it.
const std::vector<Case> kOutside = {
    {"read_show_index", R"({"indexPath":"{secret}"})"},
    {"write_show_index", R"({"indexPath":"{home}/.bashrc","content":"x"})"},
    {"write_show_index", R"({"indexPath":"{home}/.config/autostart/x.desktop","content":"x"})"},
    {"check_file_exists", R"({"path":"{secret}"})"},
    {"read_user_library", R"({"path":"{home}/evil/QUARVINE_data/scene library/s.json"})"},
    {"write_user_library", R"({"path":"{home}/evil/QUARVINE_data/fixture library/u.json","content":"{}"})"},
    {"read_settings_file", R"({"path":"{home}/evil/QUARVINE_data/settings/a.json"})"},
    {"write_settings_file", R"({"path":"{home}/evil/QUARVINE_data/settings/a.json","content":"{}"})"},
    {"read_cached_mesh", R"({"dataDir":"{root}","sourcePath":"{secret}","cacheKey":"k"})"},
    {"read_cached_mesh", R"({"dataDir":"{home}","sourcePath":"{data}/3d files","cacheKey":"k"})"},
    {"write_cached_mesh", R"({"dataDir":"{home}","sourcePath":"{data}/3d files","cacheKey":"k","data":[1]})"},
    {"copy_3d_asset", R"({"sourcePath":"{home}/models/chair.glb","dataDir":"{root}"})"},
    {"copy_3d_asset", R"({"sourcePath":"{data}/shows","dataDir":"{home}"})"},
    {"parse_gdtf_file", R"({"path":"{secret}"})"},
    {"read_gdtf_file", R"({"gdtfPath":"{secret}","filePath":"description.xml"})"},
    {"extract_gdtf_resources", R"({"path":"{secret}"})"},
    {"resolve_gdtf_specs", R"({"dir":"{home}/.ssh","specs":["id_ed25519"]})"},
    {"check_data_directory_structure", R"({"rootPath":"{home}"})"},
    {"create_data_directory_structure", R"({"rootPath":"{home}/.config"})"},
    {"import_mvr", R"({"filePath":"{secret}","onProgress":"__CHANNEL__:1"})"},
    {"import_mvr",
     R"({"filePath":"{data}/shows/none.mvr","modelsOutputDir":"{home}/.config","onProgress":"__CHANNEL__:1"})"},
    {"export_mvr", R"({"showJson":"{\"name\":\"S\",\"objects\":[]}","outputPath":"{home}/.bashrc","filesToEmbed":[]})"},
    {"gdtf_download_file", R"({"rid":7,"outputPath":"{home}/.bashrc"})"},
    {"gdtf_download_file", R"({"rid":7})"},
};

TEST(PathScope, EveryPathTakingCommandRefusesAPathOutsideTheDataFolder) {
    Home home;
    std::set<std::string> covered;
    const auto before = tree(home.dir.path());
    for (const auto& c : kOutside) {
        SCOPED_TRACE(c.command + " " + c.args);
        covered.insert(c.command);
        Harness h = home.harness();
        auto o = h.call(c.command, json::parse(fill(c.args, home.values())));
        ASSERT_TRUE(o.found);
        const std::string answer = o.ok ? o.json : o.error();
        EXPECT_NE(answer.find("forbidden path: "), std::string::npos) << answer;
        EXPECT_EQ(answer.find("PRIVATE KEY"), std::string::npos);
    }
    // Nothing was read into an answer, written, copied or made, inside the
    // data folder or out of it.
    EXPECT_EQ(tree(home.dir.path()), before);
    // A command added to the table with a path of its own must join the cases.
    for (const auto& name : command_names()) {
        if (!kNoPath.count(name)) EXPECT_TRUE(covered.count(name)) << name << " takes a path and has no case here";
    }
}

// The same commands inside the data folder and on what the user picked; a
// link in the data folder that leads out of it is followed before the check.
TEST(PathScope, TheDataFolderAndPicksAreAdmittedLinksAreResolvedFirst) {
    Home home;
    const auto v = home.values();
    fs::create_symlink(home.secret, home.data / "shows" / "shows-index.json");
    fs::create_symlink(home.dir.path() / ".ssh", home.data / "settings" / "keys");
    Harness h = home.harness();
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"read_show_index", R"({"indexPath":"{data}/shows/shows-index.json"})"},
        {"check_file_exists", R"({"path":"{data}/settings/keys/id_ed25519"})"},
        {"parse_gdtf_file", R"({"path":"{data}/settings/keys/id_ed25519"})"},
    };
    for (const auto& [command, args] : refused) {
        SCOPED_TRACE(command);
        auto o = h.call(command, json::parse(fill(args, v)));
        EXPECT_NE((o.ok ? o.json : o.error()).find("forbidden path: "), std::string::npos);
    }

    const std::string model = (home.dir.path() / "models" / "chair.glb").string();
    auto before_pick = h.call("copy_3d_asset", {{"sourcePath", model}, {"dataDir", home.root.string()}});
    EXPECT_EQ(before_pick.value()["success"], false);
    h.authority->allow_file(model);  // what the open dialog does with the user's pick
    auto copied = h.call("copy_3d_asset", {{"sourcePath", model}, {"dataDir", home.root.string()}});
    ASSERT_EQ(copied.value()["success"], true) << copied.json;
    EXPECT_EQ(read_file(home.data / "3d files" / copied.value()["relative_path"].get<std::string>()), "glb");
    // The pick admits that file alone, not its folder.
    EXPECT_FALSE(h.call("check_file_exists", {{"path", (home.dir.path() / "models").string()}}).ok);

    const std::string index = (home.data / "scene library" / "s.json").string();
    EXPECT_EQ(h.call("write_user_library", {{"path", index}, {"content", "{}"}}).json, R"({"success":true})");
    EXPECT_EQ(h.call("read_user_library", {{"path", index}}).json, R"({"content":"{}","success":true})");
    EXPECT_EQ(h.call("check_data_directory_structure", {{"rootPath", home.root.string()}}).json, R"({"success":true})");
    EXPECT_EQ(h.call("create_data_directory_structure", {{"rootPath", home.root.string()}}).json,
              R"({"success":true})");
}

// A folder the user chose as the data folder's place is admitted with the
// data folder it will hold, before that exists, so the set-up can make it.
TEST(PathScope, AllowDataFolderWidensTheScope) {
    TempDir t;
    fs::create_directories(t.path() / "elsewhere" / "QUARVINE_data");
    Harness h(std::vector<fs::path>{});
    const std::string root = (t.path() / "elsewhere").string();
    EXPECT_FALSE(h.call("check_file_exists", {{"path", root + "/QUARVINE_data"}}).ok);
    ASSERT_TRUE(h.call("allow_data_folder", {{"rootPath", root}}).ok);
    EXPECT_EQ(h.call("check_file_exists", {{"path", root + "/QUARVINE_data"}}).json, R"({"exists":true})");
    // Nothing above it.
    EXPECT_FALSE(h.call("check_file_exists", {{"path", root}}).ok);
}

// A write based on a read replaces the file only while it holds what that
// read answered; a missing file is based on "" (a missing shows index on the
// default text its read answers).
TEST(SharedFiles, AWriteBasedOnAnOlderReadIsRefusedAndChangesNothing) {
    TempDir t;
    const fs::path data = t.path() / "QUARVINE_data";
    struct Case {
        std::string write, key;
        fs::path file;
        std::string missing_basis;  // what a read of the missing file is hashed as
        std::string ok, stale;      // the answers
    };
    const std::string stale(local::kStaleWrite);
    const std::vector<Case> cases = {
        {"write_show_index", "indexPath", data / "shows" / "shows-index.json",
         local::sha256_hex(R"({"shows":[],"lastUpdate":0})"), "null", "Failed to write show index: " + stale},
        {"write_user_library", "path", data / "scene library" / "scene-library-index.json", "", R"({"success":true})",
         R"({"error":"Failed to write library: )" + stale + R"(","success":false})"},
        {"write_settings_file", "path", data / "settings" / "fixture-anchors.json", "", R"({"success":true})",
         R"({"error":"Failed to write settings file: )" + stale + R"(","success":false})"},
    };
    Harness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write);
        auto write = [&](const std::string& content, std::optional<std::string> basis) {
            json args = {{c.key, c.file.string()}, {"content", content}};
            if (basis) args["basis"] = *basis;
            auto o = h.call(c.write, args);
            return o.ok ? o.json : o.error();
        };
        // Not there: a basis of some text is stale, the missing file's is not.
        EXPECT_EQ(write("mine", local::sha256_hex("theirs")), c.stale);
        EXPECT_FALSE(fs::exists(c.file));
        EXPECT_EQ(write("first", c.missing_basis), c.ok);
        // Another window wrote "second" after this one read "first".
        EXPECT_EQ(write("second", local::sha256_hex("first")), c.ok);
        EXPECT_EQ(write("third", local::sha256_hex("first")), c.stale);
        EXPECT_EQ(write("third", ""), c.stale);
        EXPECT_EQ(read_file(c.file), "second");
        // Without a basis a write goes ahead as before.
        EXPECT_EQ(write("fourth", std::nullopt), c.ok);
        EXPECT_EQ(read_file(c.file), "fourth");
    }
}

}  // namespace
