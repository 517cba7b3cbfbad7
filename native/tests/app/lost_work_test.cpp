// Every native writer that replaces an earlier file, where work gets lost: on
// a full disk (a small tmpfs, mounted for the test) and in a process killed
// with SIGKILL while it writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <fstream>
#include <random>

#include "../shell/bridge_fixture.hpp"
#include "harness.hpp"
#include "local/local.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

extern char** environ;

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The hidden temporary files a writer left in a folder.
std::vector<std::string> temp_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
    return out;
}

// A tmpfs of `size` mounted on a fresh folder, unmounted afterwards; `error`
// says why when it could not be mounted (not root, no mount namespace).
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size) {
        fs::create_directories(dir_.path() / "disk");
        if (::mount("tmpfs", root().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0)
            error = std::strerror(errno);
    }
    ~SmallDisk() {
        if (error.empty()) ::umount2(root().c_str(), MNT_DETACH);
    }
    fs::path root() const { return dir_.path() / "disk"; }
    // Fills what is left but about `keep` bytes with a file of its own.
    void fill_leaving(std::size_t keep) {
        const std::string block(4096, 'x');
        std::ofstream out(root() / "filler", std::ios::binary);
        for (;;) {
            struct statvfs st {};
            ::statvfs(root().c_str(), &st);
            if (st.f_bavail * st.f_bsize <= keep) break;
            out.write(block.data(), block.size());
            out.flush();
            if (!out) break;
        }
    }
    void empty_filler() { fs::remove(root() / "filler"); }
    std::string error;

private:
    TempDir dir_;
};

// Each writer in turn: the earlier file stays byte for byte, the answer names
// the full disk, no temporary file is left; with room again the same call
// writes the new content.
TEST(LostWork, FullDiskKeepsEveryEarlierFile) {
    SmallDisk disk("4m");
    if (!disk.error.empty()) GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error << ")";
    BridgeFixture f;
    const fs::path root = disk.root(), data = root / "QUARVINE_data";
    f.authority->allow_directory(root, true);
    Harness h;
    const std::string big(200 * 1024, 'n');  // larger than what is left
    const std::string old_text = "{\"old\": true}";

    struct Case {
        std::string what;
        fs::path file;
        std::function<std::string()> write;  // the answer's text (error or record)
    };
    const fs::path show = data / "shows/json/Show.json", text_show = data / "shows/json/Text.json";
    std::vector<Case> cases = {
        {"fs write_file", show,
         [&] {
             return f.send(f.message("plugin:fs|write_file", bytes(big), {{"path", show.string()}, {"options", "{}"}}))
                 .error();
         }},
        {"fs write_text_file", text_show,
         [&] {
             return f
                 .send(f.message("plugin:fs|write_text_file", bytes(big),
                                 {{"path", text_show.string()}, {"options", "{}"}}))
                 .error();
         }},
        {"write_show_index", data / "shows/shows-index.json",
         [&] {
             return h
                 .call("write_show_index",
                       {{"indexPath", (data / "shows/shows-index.json").string()}, {"content", big}})
                 .json;
         }},
        {"write_settings_file", data / "settings/a.json",
         [&] {
             return h.call("write_settings_file", {{"path", (data / "settings/a.json").string()}, {"content", big}})
                 .json;
         }},
        {"write_user_library", data / "scene library/scenes.json",
         [&] {
             return h
                 .call("write_user_library",
                       {{"path", (data / "scene library/scenes.json").string()}, {"content", big}})
                 .json;
         }},
        {"write_cached_mesh", local::mesh_cache_path(root.string(), "k"),
         [&] {
             return h
                 .call("write_cached_mesh", {{"dataDir", root.string()},
                                             {"sourcePath", (root / "model.glb").string()},
                                             {"cacheKey", "k"},
                                             {"data", std::vector<int>(big.size(), 7)}})
                 .json;
         }},
        {"export_mvr", data / "exports/show.mvr",
         [&] {
             Json show_data = {{"name", "S"}, {"objects", Json::array()}};
             return h
                 .call("export_mvr", {{"showJson", show_data.dump()},
                                      {"outputPath", (data / "exports/show.mvr").string()},
                                      {"filesToEmbed",
                                       {{{"sourcePath", (root / "model.glb").string()}, {"archiveName", "big.glb"}}}}})
                 .json;
         }},
    };
    // A model that does not compress, so that the export's archive is large.
    std::mt19937 random(7);
    std::string noise(big.size(), '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    write_file(root / "model.glb", noise);
    for (const auto& c : cases) write_file(c.file, old_text);
    disk.fill_leaving(64 * 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = c.write();
        EXPECT_NE(answer.find("No space left on device"), std::string::npos) << answer;
        EXPECT_EQ(read_file(c.file), old_text);
        EXPECT_EQ(temp_files(data), std::vector<std::string>{});
    }
    disk.empty_filler();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = c.write();
        EXPECT_EQ(answer.find("No space"), std::string::npos) << answer;
        EXPECT_NE(read_file(c.file), old_text);
    }
}

// Runs the developer tool (a process of its own) on `args_file`, its paths
// allowed in `allowed`.
pid_t start_tool(const std::string& command, const fs::path& args_file, const fs::path& allowed) {
    std::vector<std::string> argv = {QUARVINE_INVOKE_TOOL, "--allow", allowed.string(), command,
                                     "@" + args_file.string()};
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, raw[0], &quiet, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    return spawned == 0 ? pid : -1;
}

// A save killed at any moment, mid-write included, leaves the earlier file or
// the new one, whole. Each round writes the other of two contents and kills
// the writer once its temporary file is there, at a different point of the
// write each time.
TEST(LostWork, KilledWriterLeavesTheOldFileOrTheNew) {
    TempDir t;
    const fs::path dir = t.path() / "QUARVINE_data/shows", index = dir / "shows-index.json";
    const std::string versions[2] = {std::string(3 << 20, 'a'), std::string(2 << 20, 'b')};
    write_file(index, versions[0]);
    for (int v = 0; v < 2; ++v)
        write_file(t.path() / ("args" + std::to_string(v) + ".json"),
                   Json({{"indexPath", index.string()}, {"content", versions[v]}}).dump());
    int killed_mid_write = 0;
    const int rounds = 16;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t pid =
            start_tool("write_show_index", t.path() / ("args" + std::to_string((round + 1) % 2) + ".json"), t.path());
        ASSERT_GT(pid, 0);
        // The moment: once the temporary file holds this share of the content.
        const std::uintmax_t at = versions[1].size() * (round % 8) / 8;
        int status = 0;
        bool exited = false;
        for (;;) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            bool reached = false;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().extension() == ".tmp" && e.file_size(ec) >= at && !ec) reached = true;
            if (reached) break;
        }
        if (!exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        const std::string now = read_file(index);
        EXPECT_TRUE(now == versions[0] || now == versions[1]) << "a file of " << now.size() << " bytes";
        const auto left = temp_files(dir);
        if (!left.empty()) ++killed_mid_write;
        for (const auto& name : left) fs::remove(dir / name);
    }
    // Most kills landed while the temporary file was being written.
    EXPECT_GE(killed_mid_write, rounds / 2);
}

}  // namespace
