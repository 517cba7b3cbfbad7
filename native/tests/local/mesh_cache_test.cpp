/*
 * Checks the cache that stores mesh bytes on disk under a key and hands them back only while the
 * source model is unchanged. The tests write an entry through the command, then alter the source
 * or the entry file and expect a miss. They also fix parts of the entry's byte layout and run
 * several writes of one key at the same time.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>
#include <algorithm>
#include <fstream>

#include "harness.hpp"
#include "local/local.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Builds the arguments that reading and writing share; a write adds its "data" to them. The source
// need not exist, which MissingSource relies on.
json args(const TempDir& t, const std::string& key) {
    return {{"dataDir", t.str("root")}, {"sourcePath", t.str("model.glb")}, {"cacheKey", key}};
}

TEST(MeshCache, WriteReadAndStaleness) {
    TempDir t;
    Harness h;
    write_file(t.path() / "model.glb", "0123456789");
    EXPECT_EQ(h.call("read_cached_mesh", args(t, "k")).json, R"({"hit":false})");
    auto w = args(t, "k");
    // The values reach both ends of the byte range, so a signed conversion would show.
    w["data"] = {0, 1, 254, 255};
    EXPECT_EQ(h.call("write_cached_mesh", w).json, R"({"success":true})");
    EXPECT_EQ(h.call("read_cached_mesh", args(t, "k")).json, R"({"hit":true,"data":[0,1,254,255]})");
    for (const auto& e : fs::directory_iterator(t.path() / "root/QUARVINE_data/cache/mesh"))
        EXPECT_EQ(e.path().extension(), ".meshcache");

    // A new modification time makes the entry stale (and it stays on disk).
    struct utimbuf times {
        1000, 1000
    };
    ::utime(t.str("model.glb").c_str(), &times);
    EXPECT_EQ(h.call("read_cached_mesh", args(t, "k")).json, R"({"hit":false})");
    // Writing again records the source's present state, so the same key hits once more.
    EXPECT_EQ(h.call("write_cached_mesh", w).json, R"({"success":true})");
    EXPECT_TRUE(h.call("read_cached_mesh", args(t, "k")).value()["hit"]);
    // So does a new length with the same time.
    write_file(t.path() / "model.glb", "01234567890");
    ::utime(t.str("model.glb").c_str(), &times);
    // The time was set back to the same value, so only the length, 11 instead of 10, can cause
    // this miss.
    EXPECT_EQ(h.call("read_cached_mesh", args(t, "k")).json, R"({"hit":false})");
}

TEST(MeshCache, EntryNamesHeaderAndInvalidEntries) {
    TempDir t;
    Harness h;
    write_file(t.path() / "model.glb", "abc");
    auto entry = local::mesh_cache_path(t.str("root"), "");
    EXPECT_EQ(fs::path(entry).filename(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.meshcache");
    auto w = args(t, "");
    w["data"] = json::array();
    ASSERT_EQ(h.call("write_cached_mesh", w).json, R"({"success":true})");
    auto bytes = read_file(entry);
    // No mesh data was stored, so these 24 bytes are the header alone.
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 4), "MGLB");
    // The length is given because the text holds NUL bytes, at which a bare literal would end.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x01\0\0\0", 4));
    // The length of the source "abc", 3, as eight bytes with the lowest first.
    EXPECT_EQ(bytes.substr(16, 8), std::string("\x03\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(h.call("read_cached_mesh", args(t, "")).json, R"({"hit":true,"data":[]})");

    // Replaces the entry on disk and reads it back through the command. The source stays
    // untouched, so a miss can come only from the changed bytes.
    auto corrupt = [&](std::string content) {
        write_file(entry, content);
        return h.call("read_cached_mesh", args(t, "")).json;
    };
    // One byte short of a full header: the read must report a miss and not fail.
    EXPECT_EQ(corrupt(bytes.substr(0, 23)), R"({"hit":false})");
    EXPECT_EQ(corrupt("XGLB" + bytes.substr(4)), R"({"hit":false})");
    // Only the four bytes after the leading mark differ, and that alone makes the entry unusable.
    EXPECT_EQ(corrupt(bytes.substr(0, 4) + std::string("\x02\0\0\0", 4) + bytes.substr(8)), R"({"hit":false})");
}

TEST(MeshCache, MissingSource) {
    TempDir t;
    Harness h;
    EXPECT_EQ(h.call("read_cached_mesh", args(t, "k")).json, R"({"hit":false})");
    auto w = args(t, "k");
    w["data"] = {1};
    auto out = h.call("write_cached_mesh", w).value();
    EXPECT_EQ(out["success"], false);
    EXPECT_EQ(out["error"], "No such file or directory (os error 2)");
    // The source is examined before any folder is made, so a failed write leaves no cache folder
    // behind.
    EXPECT_FALSE(fs::exists(t.path() / "root"));
}

TEST(MeshCache, WritesOfOneKeyAtOnceLeaveOneWholeEntry) {
    // The writes run on workers, and every write of a key goes through the
    // same temporary name: at once they must not mix their bytes.
    TempDir t;
    Harness h;
    write_file(t.path() / "model.glb", "abc");
    constexpr int kWriters = 8;
    std::vector<std::shared_ptr<RecordingResponder>> responders;
    for (int i = 0; i < kWriters; ++i) {
        auto w = args(t, "shared");
        // Different lengths and bytes: a mixed entry shows as a length or byte
        // that belongs to no single write.
        w["data"] = std::vector<int>(200000 + i * 5000, i + 1);
        responders.push_back(std::make_shared<RecordingResponder>());
        // Nothing waits inside this loop, so the writes can overlap on the workers.
        ASSERT_TRUE(dispatch_command(CommandCall{"write_cached_mesh", w, responders.back(), h.handles()}));
    }
    // All writers must have finished before the read, or it could meet an entry that is still
    // about to change.
    for (auto& r : responders) EXPECT_EQ(r->wait().json, R"({"success":true})");
    auto data = h.call("read_cached_mesh", args(t, "shared")).value()["data"];
    ASSERT_FALSE(data.is_null());
    const int byte = data[0].get<int>();
    ASSERT_GE(byte, 1);
    ASSERT_LE(byte, kWriters);
    // The first byte tells which write won, and its length must match: byte 3 came from i = 2,
    // which wrote 200000 + 2 * 5000 = 210000 bytes.
    EXPECT_EQ(data.size(), static_cast<std::size_t>(200000 + (byte - 1) * 5000));
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [&](const json& b) { return b == byte; }));
    // A temporary file left by one of the writers would show here by its extension.
    for (const auto& e : fs::directory_iterator(t.path() / "root/QUARVINE_data/cache/mesh"))
        EXPECT_EQ(e.path().extension(), ".meshcache") << e.path();
}

}  // namespace
