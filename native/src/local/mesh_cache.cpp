/*
 * Keeps mesh bytes in one file per cache key and gives them back only while the source file still
 * has the modification time and length it had at the write. Writing stats the source, puts both
 * numbers into a header and stores the mesh bytes behind it. Reading stats the source again and
 * compares, so an edited source turns its old entry into a miss without anything being deleted.
 * Writer and reader share the header layout, which must be changed in both together.
 */
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/files.hpp"
#include "json/json.hpp"
#include "local/local.hpp"
#include "local/shared_text.hpp"

namespace quarvine::local {

namespace fs = std::filesystem;

namespace {

// Four bytes "MGLB", four for the number 1, eight for the time and eight for the length: 4 + 4 + 8
// + 8 = 24.
constexpr std::size_t kHeaderSize = 24;

struct Stamp {
    std::uint64_t time_ns = 0;
    std::uint64_t length = 0;
};

Expected<Stamp> source_stamp(const std::string& source_path) {
    struct stat st {};
    if (::stat(source_path.c_str(), &st) != 0)
        return make_error(files::error_text(std::error_code(errno, std::generic_category())));
    Stamp s;
    // A time before 1970 stays 0, since casting negative seconds to unsigned would wrap. Otherwise
    // 2 s and 5 ns give 2000000005.
    if (st.st_mtim.tv_sec >= 0)
        s.time_ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    s.length = static_cast<std::uint64_t>(st.st_size);
    return s;
}

// Lowest byte first, whatever the machine's own order: the value 1 in 4 bytes is 01 00 00 00.
void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    // Starts at the highest byte, the last one, so 01 00 00 00 shifts in three zeros and ends as
    // 1.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

std::string mesh_cache_path(const std::string& data_dir, const std::string& cache_key) {
    // The key is hashed, so its characters never shape the path: "a/b" names a file in the mesh
    // folder, not in a subfolder "a".
    return (fs::path(data_dir) / "QUARVINE_data" / "cache" / "mesh" / (sha256_hex(cache_key) + ".meshcache")).string();
}

std::string read_cached_mesh(const std::string& data_dir, const std::string& source_path,
                             const std::string& cache_key) {
    constexpr std::string_view kMiss = R"({"hit":false})";
    auto stamp = source_stamp(source_path);
    if (!stamp) return std::string(kMiss);
    auto entry = files::read_bytes(mesh_cache_path(data_dir, cache_key));
    if (entry.status != files::ReadStatus::ok) return std::string(kMiss);
    const auto& b = entry.bytes;
    // The size test must stay first, because the others read within the first 24 bytes. An entry
    // of exactly 24 bytes can still hit, with empty data.
    if (b.size() < kHeaderSize || std::memcmp(b.data(), "MGLB", 4) != 0 || get_le(b.data() + 4, 4) != 1 ||
        get_le(b.data() + 8, 8) != stamp->time_ns || get_le(b.data() + 16, 8) != stamp->length)
        return std::string(kMiss);
    std::string out = R"({"hit":true,"data":)";
    json::append_byte_array(out, std::span<const std::uint8_t>(b).subspan(kHeaderSize));
    out.push_back('}');
    return out;
}

std::string mesh_write_failure(const std::string& error) {
    json::Writer out;
    return out.begin_object().key("success").boolean(false).key("error").string(error).end_object().take();
}

std::string write_cached_mesh(const std::string& data_dir, const std::string& source_path, const std::string& cache_key,
                              const std::vector<std::uint8_t>& data) {
    auto fail = mesh_write_failure;
    auto stamp = source_stamp(source_path);
    if (!stamp) return fail(stamp.error());
    fs::path entry = mesh_cache_path(data_dir, cache_key);
    if (auto d = files::create_dirs(entry.parent_path()); !d) return fail(d.error());
    std::string header = "MGLB";
    put_le(header, 1, 4);
    put_le(header, stamp->time_ns, 8);
    put_le(header, stamp->length, 8);
    // Writes run on workers: two of the same key must not race for the entry.
    static std::mutex writing;
    std::lock_guard lock(writing);
    auto w = files::write_replace(entry,
                                  {header, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())});
    if (!w) return fail(w.error());
    return R"({"success":true})";
}

}  // namespace quarvine::local
