// Paths the page sends, as an attacker would choose them: files that never
// end or never open, NUL bytes, and links planted where a writer looks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "harness.hpp"
#include "local/local.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A FIFO nobody writes to. Should a command open it and wait for a writer
// (the fault under test), the guard becomes that writer after a while, so
// the command answers and the test fails on its answer instead of hanging.
class Fifo {
public:
    explicit Fifo(fs::path path) : path_(std::move(path)) {
        fs::create_directories(path_.parent_path());
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        guard_ = std::thread([this] {
            for (int i = 0; i < 200 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (done_) return;
            int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        });
    }
    ~Fifo() {
        done_ = true;
        guard_.join();
    }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
    std::atomic<bool> done_{false};
    std::thread guard_;
};

std::string fill(std::string text, const std::string& path) {
    return std::regex_replace(text, std::regex("\\{p\\}"), path);
}

// Every command that reads a file refuses a FIFO and a device at once: the
// answer comes without a writer, and /dev/zero is not read without end.
TEST(HostilePaths, CommandsReadOnlyRegularFiles) {
    struct Case {
        std::string command;
        std::string args;    // {p} stands for the hostile path
        std::string answer;  // the answer's JSON, or the rejection
        std::string folder;  // the folder the path must lie in, if any (a link to /dev/zero leaves it: no device there)
    };
    const std::string no = "not a regular file";
    const std::vector<Case> cases = {
        {"read_show_index", R"({"indexPath":"{p}"})", "Failed to read show index: " + no, ""},
        {"read_user_library", R"({"path":"{p}"})",
         R"({"error":"Failed to read library: not a regular file","success":false})", "QUARVINE_data/fixture library"},
        {"read_settings_file", R"({"path":"{p}"})",
         R"({"error":"Failed to read settings file: not a regular file","success":false})", "QUARVINE_data/settings"},
        {"parse_gdtf_file", R"({"path":"{p}"})", "Failed to open GDTF file: " + no, ""},
        {"read_gdtf_file", R"({"gdtfPath":"{p}","filePath":"description.xml"})", "Failed to open GDTF file: " + no, ""},
        {"extract_gdtf_resources", R"({"path":"{p}"})", "Failed to open GDTF file: " + no, ""},
        {"import_mvr", R"({"filePath":"{p}","onProgress":"__CHANNEL__:1"})",
         R"({"success":false,"objects":[],"positions":[],"fixtureCount":0,"layerCount":0,"warnings":[],"skippedTypes":[],"error":"Cannot read file: not a regular file"})",
         ""},
        {"export_mvr",
         R"({"showJson":"{\"name\":\"S\",\"objects\":[]}","outputPath":"{out}","filesToEmbed":[{"sourcePath":"{p}","archiveName":"Spot.gdtf"}]})",
         R"({"success":true,"filePath":"{out}","missingGdtf":["Spot.gdtf"],"error":null,"skippedTypes":[]})", ""},
        {"copy_3d_asset", R"({"sourcePath":"{p}","dataDir":"{out}"})",
         R"({"success":false,"relative_path":"","error":"Failed to copy asset: not a regular file"})", ""},
    };
    for (const auto& c : cases) {
        TempDir t;
        const std::string out = t.str("out.mvr");
        std::vector<std::string> paths;
        auto fifo =
            std::make_unique<Fifo>(!c.folder.empty() ? t.path() / c.folder / "pipe.json" : t.path() / "pipe.glb");
        paths.push_back(fifo->str());
        if (c.folder.empty()) {
            // A device reached through a link with a file's name.
            fs::create_symlink("/dev/zero", t.path() / "zero.glb");
            paths.push_back(t.str("zero.glb"));
        }
        for (const auto& p : paths) {
            SCOPED_TRACE(c.command + " " + p);
            std::string args = std::regex_replace(fill(c.args, p), std::regex("\\{out\\}"),
                                                  c.command == "copy_3d_asset" ? t.str("data") : out);
            // The scope admits the devices here, so that what answers is the
            // readers' own refusal, which holds wherever a scope admits one.
            Harness h(std::vector<fs::path>{t.path(), "/dev"});
            auto o = h.call(c.command, json::parse(args));
            const std::string expected = std::regex_replace(c.answer, std::regex("\\{out\\}"), out);
            EXPECT_EQ(o.ok ? o.json : o.error(), expected);
        }
    }
}

TEST(HostilePaths, MeshCacheEntryThatIsAFifoIsAMiss) {
    TempDir t;
    write_file(t.path() / "src.obj", "o");
    Fifo fifo(local::mesh_cache_path(t.str(), "key"));
    Harness h;
    auto o = h.call("read_cached_mesh", {{"dataDir", t.str()}, {"sourcePath", t.str("src.obj")}, {"cacheKey", "key"}});
    EXPECT_EQ(o.json, R"({"hit":false})");
}

// A NUL byte ends a path for the system while the checks read the whole
// text: every path argument refuses it, and nothing is read or made.
TEST(HostilePaths, PathArgumentsRefuseNul) {
    TempDir t;
    const std::string tail = std::string("\0/QUARVINE_data/settings/x.json", 31);
    const std::string outside = t.str("outside");
    struct Case {
        std::string command;
        json args;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"read_settings_file", {{"path", "/etc/passwd" + tail}}, "path"},
        {"write_settings_file", {{"path", outside + "/new" + tail}, {"content", "{}"}}, "path"},
        {"read_show_index", {{"indexPath", "/etc/passwd" + tail}}, "indexPath"},
        {"write_user_library", {{"path", outside + "/lib" + tail}, {"content", "[]"}}, "path"},
        {"check_file_exists", {{"path", "/etc/passwd" + tail}}, "path"},
        {"parse_gdtf_file", {{"path", "/etc/passwd" + tail}}, "path"},
        {"read_primitive_model", {{"name", "1.0/x.3ds" + tail}}, "name"},
        {"import_mvr", {{"filePath", "/etc/passwd" + tail}, {"onProgress", "__CHANNEL__:1"}}, "filePath"},
        {"import_mvr",
         {{"filePath", t.str("x.mvr")}, {"gdtfOutputDir", outside + tail}, {"onProgress", "__CHANNEL__:1"}},
         "gdtfOutputDir"},
        {"export_mvr",
         {{"showJson", "{}"}, {"outputPath", outside + "/a.mvr" + tail}, {"filesToEmbed", json::array()}},
         "outputPath"},
        {"export_mvr",
         {{"showJson", "{}"},
          {"outputPath", t.str("a.mvr")},
          {"filesToEmbed", {{{"sourcePath", "/etc/passwd" + tail}, {"archiveName", "p"}}}}},
         "filesToEmbed"},
        {"copy_3d_asset", {{"sourcePath", "/etc/passwd" + tail}, {"dataDir", outside}}, "sourcePath"},
        {"write_cached_mesh",
         {{"dataDir", outside + tail}, {"sourcePath", "/etc/passwd"}, {"cacheKey", "k"}, {"data", json::array()}},
         "dataDir"},
        {"create_data_directory_structure", {{"rootPath", outside + tail}}, "rootPath"},
        {"gdtf_download_file", {{"rid", 1}, {"outputPath", outside + "/f.gdtf" + tail}}, "outputPath"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.key);
        Harness h;
        auto o = h.call(c.command, c.args);
        ASSERT_FALSE(o.ok) << o.json;
        EXPECT_EQ(o.error(),
                  "invalid args `" + c.key + "` for command `" + c.command + "`: a path must not contain a NUL byte");
    }
    EXPECT_FALSE(fs::exists(outside));
}

// The settings check resolves links: a "settings" folder, or a settings file,
// that leads elsewhere is refused and not read or written through; a link
// above the data folder is the user's own layout and stays allowed.
TEST(HostilePaths, SettingsThroughLinks) {
    const std::string place =
        R"({"error":"Settings path must be a .json file directly under 'QUARVINE_data/settings'","success":false})";
    TempDir t;
    write_file(t.path() / "etc/passwd", "root:x:0:0");
    fs::create_directories(t.path() / "a/QUARVINE_data");
    fs::create_directory_symlink(t.path() / "etc", t.path() / "a/QUARVINE_data/settings");
    fs::create_directories(t.path() / "b/QUARVINE_data/settings");
    fs::create_symlink(t.path() / "etc/passwd", t.path() / "b/QUARVINE_data/settings/x.json");
    fs::create_directories(t.path() / "real/QUARVINE_data/settings");
    fs::create_directory_symlink(t.path() / "real", t.path() / "home");
    Harness h;
    for (const char* p : {"a/QUARVINE_data/settings/passwd.json", "b/QUARVINE_data/settings/x.json"}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(h.call("read_settings_file", {{"path", t.str(p)}}).json, place);
        EXPECT_EQ(h.call("write_settings_file", {{"path", t.str(p)}, {"content", "{}"}}).json, place);
    }
    EXPECT_EQ(read_file(t.path() / "etc/passwd"), "root:x:0:0");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path() / "etc"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_symlink(t.path() / "b/QUARVINE_data/settings/x.json"));

    const std::string linked = t.str("home/QUARVINE_data/settings/a.json");
    EXPECT_EQ(h.call("write_settings_file", {{"path", linked}, {"content", "{}"}}).json, R"({"success":true})");
    EXPECT_EQ(read_file(t.path() / "real/QUARVINE_data/settings/a.json"), "{}");
}

// Temporary names were predictable ("{target}.{pid}-{n}.part" or ".tmp",
// "{hash}.meshcache.tmp", "{target}.tmp"). Links planted under every such
// name are not written through, nor renamed into the target's place, and no
// temporary file of ours is left.
TEST(HostilePaths, WritersIgnoreLinksPlantedBesideTheTarget) {
    struct Case {
        std::string command;
        json args;
        std::string target;  // relative to the folder
    };
    TempDir t;
    const std::string key_file = fs::path(local::mesh_cache_path(t.str("m"), "k")).filename().string();
    const std::vector<Case> cases = {
        {"write_show_index",
         {{"indexPath", t.str("s/shows-index.json")}, {"content", "{\"shows\":[]}"}},
         "s/shows-index.json"},
        {"write_user_library",
         {{"path", t.str("l/QUARVINE_data/fixture library/lib.json")}, {"content", "[1]"}},
         "l/QUARVINE_data/fixture library/lib.json"},
        {"write_settings_file",
         {{"path", t.str("d/QUARVINE_data/settings/a.json")}, {"content", "{\"b\":1}"}},
         "d/QUARVINE_data/settings/a.json"},
        {"write_cached_mesh",
         {{"dataDir", t.str("m")}, {"sourcePath", t.str("src.obj")}, {"cacheKey", "k"}, {"data", {1, 2}}},
         "m/QUARVINE_data/cache/mesh/" + key_file},
        {"export_mvr",
         {{"showJson", R"({"name":"S","objects":[]})"},
          {"outputPath", t.str("e/show.mvr")},
          {"filesToEmbed", json::array()}},
         "e/show.mvr"},
    };
    write_file(t.path() / "src.obj", "o");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const fs::path target = t.path() / c.target;
        fs::create_directories(target.parent_path());
        const fs::path victim = t.path() / ("victim-" + c.command);
        write_file(victim, "precious");
        std::vector<fs::path> planted;
        auto plant = [&](const std::string& name) {
            const fs::path link = target.parent_path() / name;
            if (fs::is_symlink(link)) return;
            planted.push_back(link);
            fs::create_symlink(victim, link);
        };
        const std::string name = target.filename().string(), pid = std::to_string(::getpid());
        for (int n = 0; n < 8; ++n) {
            plant(name + "." + pid + "-" + std::to_string(n) + ".part");
            plant(name + "." + pid + "-" + std::to_string(n) + ".tmp");
        }
        plant(name + ".tmp");
        plant(fs::path(name).replace_extension("meshcache.tmp").string());
        Harness h;
        auto o = h.call(c.command, c.args);
        ASSERT_TRUE(o.ok) << o.json;
        EXPECT_EQ(read_file(victim), "precious");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        std::size_t entries = std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator());
        EXPECT_EQ(entries, planted.size() + 1);  // the links and the target, nothing else
        for (const auto& p : planted) EXPECT_TRUE(fs::is_symlink(p)) << p;
    }
}

}  // namespace
