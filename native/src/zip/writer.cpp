// The ZIP writer: DEFLATE or stored entries with sizes known up front (no
// data descriptors), UTC timestamps and Unix permissions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <zlib.h>

#include "common/files.hpp"
#include "zip/format.hpp"
#include "zip/zip.hpp"

namespace quarvine::zip {

using namespace detail;

namespace {

// The high byte names the host system and the low byte the format version times ten, giving
// 0x033F. Host 3 makes readers take the upper half of the external attributes as a Unix mode.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 63;  // Unix, format 6.3 (UTF-8 names)
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionNeededZip64 = 45;
constexpr std::uint16_t kUtf8Flag = 1 << 11;
// Both the largest 32-bit value and the marker that sends a reader to the ZIP64 fields, hence the
// >= tests on offsets below.
constexpr std::uint64_t k32 = 0xFFFFFFFFu;

// Where char is signed, byte 0xC3 would compare as -61 and pass for ASCII without the cast. An
// empty name counts as ASCII.
bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// What the central directory needs about an entry, kept until finish(). `csize` and `offset` are
// known only once close_entry() runs.
struct Central {
    std::string name;
    std::uint16_t flags = 0;
    DosDateTime dos;
    std::uint32_t mtime = 0;
    std::uint32_t crc = 0;
    std::uint64_t csize = 0, usize = 0, offset = 0;
    std::uint32_t external = 0;
    Method method = Method::deflated;
};

}  // namespace

struct Writer::Impl {
    int fd = -1;  // -1: the archive stays in `memory`
    std::vector<std::uint8_t> memory;
    // Bytes emitted so far, and so the position where the next local header or the central
    // directory starts.
    std::uint64_t offset = 0;
    std::vector<Central> done;
    bool finished = false;

    // The entry being written: its compressed bytes wait in `data` until it
    // is complete, so the local header can carry the sizes and CRC.
    bool open = false;
    bool abandoned = false;  // a write failed; the entry is left out
    Central cur;
    z_stream zs{};
    bool zs_live = false;
    std::vector<std::uint8_t> data;

    ~Impl() {
        end_stream();
        if (fd >= 0) ::close(fd);
    }

    void end_stream() {
        if (zs_live) deflateEnd(&zs);
        zs_live = false;
    }

    // Appends to the file or to `memory`. `offset` advances only after the whole span has been
    // written.
    Expected<void> emit(std::span<const std::uint8_t> bytes) {
        if (fd < 0) {
            memory.insert(memory.end(), bytes.begin(), bytes.end());
        } else if (auto r = files::write_all(fd, bytes.data(), bytes.size()); !r) {
            return r;
        }
        offset += bytes.size();
        return {};
    }

    // Runs the compressor over `in` (or finishes it), appending to `data`.
    Expected<void> deflate_into(std::span<const std::uint8_t> in, int flush) {
        // zlib takes 32-bit lengths: feed large inputs in pieces.
        std::size_t pos = 0;
        do {
            std::size_t piece = std::min<std::size_t>(in.size() - pos, 1u << 30);
            zs.next_in = const_cast<Bytef*>(in.data() + pos);
            zs.avail_in = static_cast<uInt>(piece);
            // Only the last piece gets the caller's flush mode: 2.5 GiB goes in as 1, 1 and 0.5
            // GiB, the first two with Z_NO_FLUSH. Empty input still makes one pass, which is how
            // close_entry() finishes a stream.
            int f = (pos + piece == in.size()) ? flush : Z_NO_FLUSH;
            int rc;
            do {
                std::size_t at = data.size();
                std::size_t room = std::max<std::size_t>(64 << 10, piece / 4);
                data.resize(at + room);
                // Set again on each round, because the resize may have moved the buffer.
                zs.next_out = data.data() + at;
                zs.avail_out = static_cast<uInt>(room);
                rc = deflate(&zs, f);
                // Cuts off the room deflate left unused, so `data` ends at the last compressed
                // byte.
                data.resize(at + room - zs.avail_out);
                if (rc == Z_STREAM_ERROR) return make_error("compression failed");
            } while (zs.avail_out == 0 || (f == Z_FINISH && rc != Z_STREAM_END));
            pos += piece;
        } while (pos < in.size());
        return {};
    }

    Expected<void> close_entry() {
        if (!open) return {};
        open = false;
        // The failed write() has already reported its error. Nothing of the entry has been emitted
        // yet, so dropping it leaves the archive unchanged.
        if (abandoned) {
            end_stream();
            data.clear();
            return {};
        }
        if (cur.method == Method::deflated) {
            auto fin = deflate_into({}, Z_FINISH);
            // Comes before the check of `fin`, so the zlib state is released on failure too.
            end_stream();
            if (!fin) return fin;
        }
        cur.csize = data.size();
        // write() bounds only the uncompressed size; incompressible data can grow slightly under
        // DEFLATE, so the result is checked as well.
        if (cur.csize > k32) return make_error(std::string(kLargeFile));
        cur.offset = offset;

        std::vector<std::uint8_t> h;
        Out o(h);
        o.u32(kLocalSig)
            .u16(kVersionNeeded)
            .u16(cur.flags)
            .u16(static_cast<std::uint16_t>(cur.method))
            .u16(cur.dos.time)
            .u16(cur.dos.date);
        o.u32(cur.crc).u32(static_cast<std::uint32_t>(cur.csize)).u32(static_cast<std::uint32_t>(cur.usize));
        // The name length fits 16 bits because start_entry() refuses longer names. The extra field
        // takes 9 bytes: a 2-byte id, a 2-byte length, then 5 bytes of flag and time.
        o.u16(static_cast<std::uint16_t>(cur.name.size())).u16(9);
        o.bytes(cur.name);
        o.u16(kTimestampExtra).u16(5).u8(1).u32(cur.mtime);
        if (auto r = emit(h); !r) return r;
        if (auto r = emit(data); !r) return r;
        data.clear();
        data.shrink_to_fit();
        done.push_back(std::move(cur));
        return {};
    }
};

Writer::Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

Expected<Writer> Writer::create(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return make_error(files::error_text(std::error_code(errno, std::generic_category())));
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    return Writer(std::move(impl));
}

Writer Writer::in_memory(std::size_t expected_size) {
    auto impl = std::make_unique<Impl>();
    impl->memory.reserve(expected_size);
    return Writer(std::move(impl));
}

Expected<void> Writer::start_entry(std::string_view name, std::time_t modified, std::uint32_t mode, Method method) {
    Impl& w = *impl_;
    if (w.finished) return make_error("the archive is already finished");
    // Completes the previous entry before `cur` and `data` are reused, so an error returned here
    // can belong to that entry.
    if (auto r = w.close_entry(); !r) return r;
    if (name.size() > 0xFFFF) return make_error("file name is longer than 65535 bytes");
    w.cur = Central{};
    w.cur.name = std::string(name);
    w.cur.flags = is_ascii(name) ? 0 : kUtf8Flag;
    w.cur.dos = dos_date_time(modified);
    w.cur.mtime = static_cast<std::uint32_t>(static_cast<std::int64_t>(modified));
    w.cur.crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
    // Marks a regular file and drops any type bits in `mode`: 0644 becomes 0100644, or 0x81A4,
    // stored as 0x81A40000.
    w.cur.external = (S_IFREG | (mode & 07777)) << 16;
    w.cur.method = method;
    w.zs = z_stream{};
    if (method == Method::deflated) {
        // Negative window bits give a raw DEFLATE stream without zlib's header and checksum, as
        // ZIP requires.
        if (deflateInit2(&w.zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return make_error("out of memory");
        w.zs_live = true;
    }
    // Set last, so a refused name or a failed compressor setup leaves no entry open and write()
    // reports an error.
    w.open = true;
    w.abandoned = false;
    w.data.clear();
    return {};
}

Expected<void> Writer::write(std::span<const std::uint8_t> bytes) {
    Impl& w = *impl_;
    if (!w.open || w.abandoned) return make_error("no entry is open for writing");
    // Without ZIP64 entries an entry must stay below 4 GiB.
    if (bytes.size() > k32 - w.cur.usize) {
        w.abandoned = true;
        return make_error(std::string(kLargeFile));
    }
    w.cur.usize += bytes.size();
    w.cur.crc = static_cast<std::uint32_t>(crc32_z(w.cur.crc, bytes.data(), bytes.size()));
    if (w.cur.method == Method::stored) {
        w.data.insert(w.data.end(), bytes.begin(), bytes.end());
        return {};
    }
    if (auto r = w.deflate_into(bytes, Z_NO_FLUSH); !r) {
        w.abandoned = true;
        return r;
    }
    return {};
}

Expected<void> Writer::add(std::string_view name, std::span<const std::uint8_t> data, std::time_t modified,
                           std::uint32_t mode, Method method) {
    if (auto r = start_entry(name, modified, mode, method); !r) return r;
    if (auto r = write(data); !r) return r;
    // Closes at once, so that errors in finishing or emitting this entry come back from this call
    // and not from the next one.
    return impl_->close_entry();
}

Expected<void> Writer::finish() {
    Impl& w = *impl_;
    if (w.finished) return make_error("the archive is already finished");
    if (auto r = w.close_entry(); !r) return r;
    std::uint64_t cd_offset = w.offset;
    std::vector<std::uint8_t> cd;
    Out o(cd);
    for (const Central& e : w.done) {
        bool far = e.offset >= k32;  // only the offset can exceed 32 bits here
        o.u32(kCentralSig).u16(kVersionMadeBy).u16(far ? kVersionNeededZip64 : kVersionNeeded).u16(e.flags);
        o.u16(static_cast<std::uint16_t>(e.method));
        o.u16(e.dos.time).u16(e.dos.date).u32(e.crc);
        o.u32(static_cast<std::uint32_t>(e.csize)).u32(static_cast<std::uint32_t>(e.usize));
        // A far entry adds 12 bytes of extra field: id, length and the 8-byte offset. The 32-bit
        // offset below then holds only the marker.
        o.u16(static_cast<std::uint16_t>(e.name.size())).u16(far ? 9 + 12 : 9).u16(0);
        o.u16(0)
            .u16(0)
            .u32(e.external)
            .u32(far ? static_cast<std::uint32_t>(k32) : static_cast<std::uint32_t>(e.offset));
        o.bytes(e.name);
        o.u16(kTimestampExtra).u16(5).u8(1).u32(e.mtime);
        if (far) o.u16(kZip64Extra).u16(8).u64(e.offset);
    }
    // Taken before the end records join the same buffer, so `cd_size` covers the directory alone.
    std::uint64_t count = w.done.size(), cd_size = cd.size();
    // The limits themselves count as overflow because they are the markers: 65534 entries fit the
    // plain end record, 65535 need ZIP64.
    bool zip64 = count >= 0xFFFF || cd_offset >= k32 || cd_size >= k32;
    if (zip64) {
        // The ZIP64 end record directly follows the directory; the locator carries this position
        // so readers can find it.
        std::uint64_t rec = cd_offset + cd_size;
        // The record's size field leaves out the 4-byte signature and its own 8 bytes, hence the
        // 12.
        o.u32(kEnd64Sig).u64(kEnd64Size - 12).u16(kVersionMadeBy).u16(kVersionNeededZip64).u32(0).u32(0);
        o.u64(count).u64(count).u64(cd_size).u64(cd_offset);
        o.u32(kEnd64LocatorSig).u32(0).u64(rec).u32(1);
    }
    auto clamp16 = [](std::uint64_t v) { return static_cast<std::uint16_t>(v >= 0xFFFF ? 0xFFFF : v); };
    auto clamp32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(v >= k32 ? k32 : v); };
    o.u32(kEndSig).u16(0).u16(0).u16(clamp16(count)).u16(clamp16(count)).u32(clamp32(cd_size));
    o.u32(clamp32(cd_offset)).u16(0);
    if (auto r = w.emit(cd); !r) return r;
    w.finished = true;
    if (w.fd >= 0) {
        // Gives up the descriptor before closing it, so ~Impl() cannot close it a second time even
        // if close() reports an error.
        int fd = std::exchange(w.fd, -1);
        if (::close(fd) != 0) return make_error(files::error_text(std::error_code(errno, std::generic_category())));
    }
    return {};
}

// Call after finish(), which appends the directory. The buffer is moved out, so a second call
// returns an empty vector.
std::vector<std::uint8_t> Writer::take_bytes() { return std::move(impl_->memory); }

}  // namespace quarvine::zip
