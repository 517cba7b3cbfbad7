// The ZIP reader: central directory (with ZIP64), local headers, and the
// stored, DEFLATE, bzip2 and Zstandard methods, every entry CRC-checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include "common/files.hpp"
#include "zip/format.hpp"
#include "zip/zip.hpp"

namespace quarvine::zip {

using namespace detail;

namespace {

// Opens a ZIP archive from a file or from memory, indexes its central directory once and extracts
// entries on demand. Opening runs `read_directory`, which finds the end record and lets
// `parse_central` fill `entries` and `by_name`. For extraction, `open_entry` resolves where an
// entry's data begins, then `read_entry` copies stored data directly or connects `Input`, one
// codec loop and `Sink`. A codec asks the sink for room, reports what it produced and calls
// `finish` at the end of its stream. The CRC is compared after that, so a streaming caller has
// received the bytes before a mismatch is reported.
Error invalid(std::string_view what) { return make_error("invalid Zip archive: " + std::string(what)); }
Error unsupported(std::string_view what) { return make_error("unsupported Zip archive: " + std::string(what)); }
Error os_error(int err) { return make_error(files::error_text(std::error_code(err, std::generic_category()))); }

Error too_large(std::uint64_t limit) {
    return unsupported("entry is larger than the limit of " + std::to_string(limit) + " bytes");
}

// Replaces what is not UTF-8 by U+FFFD, so names are always valid text.
std::string lossy_utf8(std::string_view s) {
    if (files::is_valid_utf8(s)) return std::string(s);
    std::string out;
    std::size_t i = 0;
    // At each position the shortest valid sequence of 1 to 4 bytes is copied; if there is none,
    // one byte becomes U+FFFD and the scan resumes at the next. The bytes 41 FF 42 give `A`,
    // U+FFFD, `B`: at FF neither `FF` nor `FF 42` is valid, and a third byte would pass the end.
    while (i < s.size()) {
        std::size_t len = 1;
        while (i + len <= s.size() && len <= 4 && !files::is_valid_utf8(s.substr(i, len))) ++len;
        if (len <= 4 && i + len <= s.size()) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

// This list must agree with the dispatch in `read_entry`, whose last branch hands every method
// other than 0, 8 and 12 to the Zstandard decoder. A number added here needs its own branch there.
bool known_method(std::uint16_t m) { return m == 0 || m == 8 || m == 12 || m == 93; }

// Where a decompressor writes: a buffer that grows in steps (a whole read),
// or a fixed buffer handed to a sink whenever it is full (a streamed read).
// It stops the entry once the output passes the first of its limits.
class Sink {
public:
    // `expected` sizes the first buffer; callers bound it by what the
    // compressed size can plausibly give, so a false declaration costs
    // little. A streamed read's buffer is at most one piece, and no larger
    // than the entry: most model files are a few KiB, and a whole piece for
    // each is memory touched for nothing.
    // `reuse`: a buffer to fill whose memory is kept as it is (see read_into).
    Sink(std::uint64_t limit, std::uint64_t expected, const Archive::ChunkSink* stream,
         std::vector<std::uint8_t>* reuse = nullptr)
        : limit_(limit), stream_(stream), keep_(reuse != nullptr) {
        if (reuse) buf_ = std::move(*reuse);
        // A streamed read that expects 10,000,000 bytes starts with 262,144, one that expects 100
        // starts with the floor of 4096. The floor gives the codec room even when the entry
        // declares 0 bytes. The buffer may thus be larger than the limit, so the limit is enforced
        // by `over_limit`, not by the buffer's size.
        std::uint64_t first = std::min<std::uint64_t>(expected, stream ? kPiece : limit);
        buf_.resize(static_cast<std::size_t>(std::max<std::uint64_t>(first, 4096)));
    }
    // Room for the decompressor; false when a limit is reached or the sink
    // failed (see failed()).
    bool ensure_room() {
        // Room is only made once the buffer is completely full. A streamed read empties it through
        // the callback and reuses it; a whole read enlarges it.
        if (used_ < buf_.size()) return true;
        if (stream_) return flush();
        // One byte beyond the limit tells an entry that is exactly the limit
        // from a larger one.
        std::uint64_t hard = limit_ == std::numeric_limits<std::uint64_t>::max() ? limit_ : limit_ + 1;
        // A full buffer that already includes the extra byte means the entry is too long. With a
        // limit of 5000, a full 5000-byte buffer grows to 5001: an entry of exactly 5000 leaves
        // the last byte unused, a longer one fills it and trips `over_limit`.
        if (buf_.size() >= hard) return false;
        std::uint64_t next = std::min<std::uint64_t>(hard, std::uint64_t{buf_.size()} * 2);
        buf_.resize(static_cast<std::size_t>(next));
        return true;
    }
    // Fetch this pointer anew after each `ensure_room`, which may move the buffer when it grows.
    // The order for a codec is `ensure_room`, then `next` and `room`, then `produced` with the
    // count written.
    std::uint8_t* next() { return buf_.data() + used_; }
    std::size_t room() const { return buf_.size() - used_; }
    void produced(std::size_t n) { used_ += n; }
    // Counts the pieces already handed over as well as the buffered bytes, so a streamed read is
    // held to the same total. The comparison is strict: an entry of exactly the limit passes.
    bool over_limit() const { return flushed_ + used_ > limit_; }
    std::uint64_t total() const { return flushed_ + used_; }
    const std::optional<std::string>& failed() const { return sink_error_; }
    // The end of the data: the whole buffer, or the last piece handed over.
    Expected<std::vector<std::uint8_t>> finish() {
        // A streamed read still has its last, partly filled piece to deliver, and it returns an
        // empty vector because the data has gone to the callback. An entry without output never
        // calls the callback.
        if (stream_) {
            if (used_ > 0 && !flush()) return make_error(*sink_error_);
            return std::vector<std::uint8_t>{};
        }
        buf_.resize(used_);
        // Memory is given back only when the slack exceeds a quarter of the data: 8000 bytes in a
        // capacity of 10,001 are shrunk, in 10,000 they are not. A reused buffer keeps its
        // capacity, since shrinking would defeat the reuse.
        if (!keep_ && buf_.capacity() - used_ > used_ / 4) buf_.shrink_to_fit();
        crc_ = static_cast<std::uint32_t>(crc32_z(0, buf_.data(), buf_.size()));
        return std::move(buf_);
    }
    // Meaningful only after `finish` has succeeded: a whole read computes the CRC there in one go,
    // and a streamed read adds its last piece there.
    std::uint32_t crc() const { return crc_; }

private:
    static constexpr std::uint64_t kPiece = 256u << 10;
    // Hands over the filled part and starts again at the front of the buffer. The span is valid
    // only during the callback, because the next output overwrites the same memory. The counters
    // move only on success; after a failure the callback's error is kept for `failed` and
    // `finish`.
    bool flush() {
        // Never past the limit: the caller sees over_limit() first.
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, buf_.data(), used_));
        auto r = (*stream_)(std::span<const std::uint8_t>(buf_.data(), used_));
        if (!r) {
            sink_error_ = r.error();
            return false;
        }
        flushed_ += used_;
        used_ = 0;
        return true;
    }

    std::uint64_t limit_;
    // Null selects the whole read; otherwise the callback must outlive this object.
    const Archive::ChunkSink* stream_;
    bool keep_;
    std::vector<std::uint8_t> buf_;
    // Bytes of `buf_` that hold output not yet handed over. `buf_.size()` is the space on offer,
    // not the amount of data, until `finish` trims it.
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;
    std::uint32_t crc_ = 0;
    std::optional<std::string> sink_error_;
};

}  // namespace

// --- File -------------------------------------------------------------------

Expected<File> File::open(const std::filesystem::path& path) {
    // A regular file only: a FIFO would block, a device never end.
    auto opened = files::open_regular(path);
    // `release` passes ownership of the descriptor to the `File`, which closes it in its
    // destructor.
    if (opened.status == files::ReadStatus::ok) return File(opened.fd.release());
    // A folder opens, and reading it as an archive then says what it is.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) return File(fd);
    }
    return make_error(opened.error);
}

// The source is left with -1, which the destructor skips, so one descriptor is never closed twice.
File::File(File&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
File& File::operator=(File&& o) noexcept {
    // Without this test a self-assignment would close the descriptor and then keep its number.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}
File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

// --- Archive ----------------------------------------------------------------

struct Archive::Impl {
    // Exactly one source: an open file or bytes in memory.
    File file{-1};
    std::vector<std::uint8_t> memory;
    bool in_memory = false;
    // Size of the source, taken once at opening. The bounds checks on offsets compare against it.
    std::uint64_t length = 0;

    std::vector<EntryInfo> entries;
    // For a name that occurs more than once this holds the index of the last entry; the earlier
    // ones can still be reached by index.
    std::unordered_map<std::string, std::size_t> by_name;

    // Reads exactly `n` bytes at `offset`; a short read is damage.
    Expected<void> read_at(std::uint64_t offset, void* out, std::size_t n) const {
        // Written as a subtraction because `offset + n` could wrap around for an offset read from
        // a damaged archive and then pass the test.
        if (offset > length || n > length - offset) return invalid("unexpected end of archive");
        if (in_memory) {
            // An empty vector may have a null `data()`, which `memcpy` must not be given even for
            // zero bytes.
            if (n) std::memcpy(out, memory.data() + offset, n);
            return {};
        }
        auto* p = static_cast<std::uint8_t*>(out);
        while (n > 0) {
            // `pread` leaves the descriptor's file position alone, so reads of different entries
            // do not disturb each other. It may return fewer bytes than asked, hence the loop.
            ssize_t got = ::pread(file.fd_, p, n, static_cast<off_t>(offset));
            if (got < 0) {
                if (errno == EINTR) continue;
                return os_error(errno);
            }
            // The file can have become shorter since its length was taken. Zero bytes would
            // otherwise repeat this loop forever.
            if (got == 0) return invalid("unexpected end of archive");
            p += got;
            n -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return {};
    }

    // A view of `n` bytes at `offset`: straight into memory, or through
    // `scratch` for a file.
    Expected<std::span<const std::uint8_t>> view(std::uint64_t offset, std::size_t n,
                                                 std::vector<std::uint8_t>& scratch) const {
        // For memory the span stays valid as long as the archive's bytes do. For a file it points
        // into `scratch` and is overwritten or invalidated by the next call that uses the same
        // vector.
        if (in_memory) {
            if (offset > length || n > length - offset) return invalid("unexpected end of archive");
            return std::span<const std::uint8_t>(memory.data() + offset, n);
        }
        scratch.resize(n);
        if (auto r = read_at(offset, scratch.data(), n); !r) return make_error(r.error());
        return std::span<const std::uint8_t>(scratch.data(), n);
    }

    Expected<void> read_directory();
    // With a `sink` the data goes there and the returned vector carries none; without one it is
    // returned. `total` may be null and is written only on success. `reuse` gives up its contents
    // to the read, even if the read then fails.
    Expected<std::vector<std::uint8_t>> read_entry(const OpenedEntry& opened, std::uint64_t max_size,
                                                   const ChunkSink* sink, std::uint64_t* total,
                                                   std::vector<std::uint8_t>* reuse = nullptr) const;
    // `cut` is set when the records run past `cd` while more could be read.
    Expected<void> parse_central(std::span<const std::uint8_t> cd, bool whole, std::uint64_t count, std::uint64_t shift,
                                 bool& cut);
};

namespace {

// Pulls an entry's compressed bytes in pieces from the archive's source.
template <class Source>
class Input {
public:
    Input(const Source& a, std::uint64_t offset, std::uint64_t size) : a_(a), offset_(offset), left_(size) {}
    bool done() const { return left_ == 0; }
    // For a file, each call overwrites the piece before it, so a codec must have used up all its
    // input before it asks again. The loops below ensure this by testing that no input is left.
    // Call it only while `done()` is false; at the end it would yield an empty piece.
    Expected<std::span<const std::uint8_t>> next() {
        // Memory needs no copy; a file is read 256 KiB at a time. Pieces stay
        // below 1 GiB for the codecs' 32-bit lengths.
        std::uint64_t step = a_.in_memory ? (std::uint64_t{1} << 30) : (std::uint64_t{256} << 10);
        auto n = static_cast<std::size_t>(std::min(left_, step));
        auto v = a_.view(offset_, n, scratch_);
        if (!v) return v;
        offset_ += n;
        left_ -= n;
        return v;
    }

private:
    const Source& a_;
    std::uint64_t offset_, left_;
    std::vector<std::uint8_t> scratch_;
};

// The limit is tested after each step and before the return code is looked at, so output that is
// too long is refused even if the stream ends in that same step. The bzip2 and Zstandard loops
// follow the same pattern. `over` picks the error, since `ensure_room` returns false both for a
// limit and for a failed callback.
template <class In, class Over>
Expected<std::vector<std::uint8_t>> inflate_entry(In& in, Sink& out, const Over& over) {
    z_stream zs{};
    // Negative window bits select raw DEFLATE data without the zlib header and trailer, which is
    // how ZIP stores it.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return make_error("out of memory");
    // Declared only after the initialisation succeeded, so the decoder's state is freed on each of
    // the returns below.
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&zs};
    for (;;) {
        if (zs.avail_in == 0 && !in.done()) {
            auto chunk = in.next();
            if (!chunk) return make_error(chunk.error());
            zs.next_in = const_cast<Bytef*>(chunk->data());
            zs.avail_in = static_cast<uInt>(chunk->size());
        }
        if (!out.ensure_room()) return over();
        zs.next_out = out.next();
        // zlib counts in 32 bits, so larger room is offered in steps of at most 1 GiB.
        zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.room(), 1u << 30));
        uInt before = zs.avail_out;
        int rc = inflate(&zs, Z_NO_FLUSH);
        out.produced(before - zs.avail_out);
        if (out.over_limit()) return over();
        if (rc == Z_STREAM_END) return out.finish();
        // `Z_BUF_ERROR` means that no progress was possible; if more input exists, the next round
        // fetches it. `Z_OK` with all input used and output space to spare means the stream wants
        // bytes that do not exist. With the output full, data may still be waiting inside the
        // decoder, so the loop goes on.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && in.done() && zs.avail_out > 0)) {
            if (zs.avail_in == 0 && in.done()) return invalid("DEFLATE data ends early");
            continue;
        }
        if (rc != Z_OK) return invalid(std::string("corrupt DEFLATE data: ") + (zs.msg ? zs.msg : "unknown error"));
    }
}

template <class In, class Over>
Expected<std::vector<std::uint8_t>> bunzip_entry(In& in, Sink& out, const Over& over) {
    bz_stream bs{};
    if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) return make_error("out of memory");
    struct End {
        bz_stream* s;
        ~End() { BZ2_bzDecompressEnd(s); }
    } end{&bs};
    for (;;) {
        if (bs.avail_in == 0 && !in.done()) {
            auto chunk = in.next();
            if (!chunk) return make_error(chunk.error());
            bs.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(chunk->data()));
            bs.avail_in = static_cast<unsigned>(chunk->size());
        }
        if (!out.ensure_room()) return over();
        bs.next_out = reinterpret_cast<char*>(out.next());
        bs.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.room(), 1u << 30));
        unsigned before = bs.avail_out;
        int rc = BZ2_bzDecompress(&bs);
        out.produced(before - bs.avail_out);
        if (out.over_limit()) return over();
        if (rc == BZ_STREAM_END) return out.finish();
        if (rc != BZ_OK) return invalid("corrupt bzip2 data");
        // bzip2 also answers `BZ_OK` when it merely lacks input, so this test is what ends the
        // loop for a truncated stream. A full output buffer is excluded because the decoder may
        // still hold decoded bytes.
        if (bs.avail_in == 0 && in.done() && bs.avail_out > 0) return invalid("bzip2 data ends early");
    }
}

template <class In, class Over>
Expected<std::vector<std::uint8_t>> unzstd_entry(In& in, Sink& out, const Over& over) {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
    if (!ctx) return make_error("out of memory");
    ZSTD_inBuffer src{nullptr, 0, 0};
    // Holds the result of the latest decoder call, where 0 means that a frame is complete and
    // fully written out. Starting at 1 makes an entry without compressed bytes count as truncated
    // instead of finished.
    std::size_t last = 1;  // not at a frame's end
    for (;;) {
        if (src.pos == src.size && !in.done()) {
            auto chunk = in.next();
            if (!chunk) return make_error(chunk.error());
            src = {chunk->data(), chunk->size(), 0};
        }
        // A finished frame ends the entry only when no input is left, so several frames in a row
        // are decoded as one output. The test stands before `ensure_room` because a completed
        // entry needs no further space.
        if (src.pos == src.size && in.done() && last == 0) return out.finish();
        if (!out.ensure_room()) return over();
        ZSTD_outBuffer dst{out.next(), out.room(), 0};
        last = ZSTD_decompressStream(ctx.get(), &dst, &src);
        if (ZSTD_isError(last)) return invalid(std::string("corrupt Zstandard data: ") + ZSTD_getErrorName(last));
        out.produced(dst.pos);
        if (out.over_limit()) return over();
        // Input used up, output not full, frame not finished: nothing more
        // can come.
        if (last != 0 && src.pos == src.size && in.done() && dst.pos < dst.size)
            return invalid("Zstandard data ends early");
    }
}

}  // namespace

Expected<void> Archive::Impl::read_directory() {
    if (length < kEndSize) return invalid("Could not find central directory end");
    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    std::uint64_t tail_len = std::min<std::uint64_t>(length, kEndSize + 0xFFFF);
    std::uint64_t tail_start = length - tail_len;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_len));
    if (auto r = read_at(tail_start, tail.data(), tail.size()); !r) return r;

    std::optional<std::uint64_t> end_pos;
    // The search runs backwards, so the last fitting record wins. The start value is one too high
    // because `i--` lowers it before the body: a tail of 100 bytes starts at 79 and first tests
    // 78, whose 22 bytes end exactly at 100. Position 0 is tested too, without the unsigned index
    // wrapping inside the loop.
    for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
        if (le32(&tail[i]) != kEndSig) continue;
        std::uint16_t comment = le16(&tail[i + 20]);
        if (i + kEndSize + comment > tail.size()) continue;  // a signature inside the comment
        end_pos = tail_start + i;
        break;
    }
    if (!end_pos) return invalid("Could not find central directory end");
    const std::uint8_t* e = &tail[static_cast<std::size_t>(*end_pos - tail_start)];
    std::uint32_t disk = le16(e + 4), cd_disk = le16(e + 6);
    // Held in 64 bits although the fields are 16 and 32 bits wide, so that the ZIP64 record can
    // replace them below.
    std::uint64_t count = le16(e + 10), cd_size = le32(e + 12), cd_offset = le32(e + 16);
    std::uint64_t cd_end = *end_pos;  // where the central directory's records must stop

    // ZIP64: a locator just before the end record points at the larger record.
    if (*end_pos >= kEnd64LocatorSize) {
        std::uint8_t loc[kEnd64LocatorSize];
        if (auto r = read_at(*end_pos - kEnd64LocatorSize, loc, sizeof loc); !r) return r;
        if (le32(loc) == kEnd64LocatorSig) {
            std::uint64_t rec_pos = le64(loc + 8);
            std::uint8_t rec[kEnd64Size];
            // The tests depend on their order: the record must start no later than the locator
            // before it is read, and it must be read before its signature is compared.
            if (rec_pos > *end_pos - kEnd64LocatorSize || !read_at(rec_pos, rec, sizeof rec) || le32(rec) != kEnd64Sig)
                return invalid("invalid ZIP64 end of central directory record");
            disk = le32(rec + 16);
            cd_disk = le32(rec + 20);
            count = le64(rec + 32);
            cd_size = le64(rec + 40);
            cd_offset = le64(rec + 48);
            // The ZIP64 record lies between the directory and the end record, so the directory's
            // records must stop before it.
            cd_end = rec_pos;
        }
    }
    if (disk != cd_disk) return unsupported("multi-disk archives are not supported");
    // Tells whether a central directory record starts at `pos`. The distance to `cd_end` is tested
    // first, so a wild offset fails without a read.
    auto central_at = [&](std::uint64_t pos) {
        std::uint8_t sig[4];
        return pos <= cd_end && cd_end - pos >= 4 && read_at(pos, sig, 4) && le32(sig) == kCentralSig;
    };
    // Data in front of the archive (a self-extracting stub) shifts every
    // offset by its length; the directory then ends right at the end record.
    std::uint64_t shift = 0;
    // A shift is derived only if the recorded offset finds no record while the one counted back
    // from the end does. With a directory of 200 bytes recorded at 500 but ending at 1700, the
    // record is found at 1500, so the shift is 1000. The size comparisons keep the subtractions
    // from wrapping below zero.
    if (count > 0 && !central_at(cd_offset) && cd_size <= cd_end && cd_end - cd_size > cd_offset &&
        central_at(cd_end - cd_size))
        shift = cd_end - cd_size - cd_offset;
    std::uint64_t cd_start = cd_offset + shift;
    if (cd_start > cd_end) return invalid("central directory lies outside the archive");
    // Read up to the end record: some writers record a wrong directory size.
    std::uint64_t cd_len = cd_end - cd_start;
    // Each record takes at least 46 bytes, so a region of 4600 bytes can hold at most 100. This
    // must come before `parse_central`, which reserves memory for `count` entries.
    if (count > cd_len / kCentralHeaderSize) return invalid("central directory is shorter than its entry count");
    // The region up to the end record can be far larger than the directory
    // when the recorded size is off; read the recorded size (and a little)
    // first and more only when the records need it.
    std::vector<std::uint8_t> scratch;
    std::uint64_t window = std::min<std::uint64_t>(cd_len, std::max<std::uint64_t>(cd_size + 4096, 1 << 20));
    // Each round parses from the first record again with a window twice as large. For a 5 MiB
    // region and a small recorded size the windows are 1, 2, 4 and 5 MiB. The loop ends because a
    // window that covers the region is passed as `whole`, and then `cut` stays false.
    for (;;) {
        auto cd = view(cd_start, static_cast<std::size_t>(window), scratch);
        if (!cd) return make_error(cd.error());
        bool cut = false;
        auto r = parse_central(*cd, window == cd_len, count, shift, cut);
        if (!cut) return r;
        window = std::min(cd_len, window * 2);
    }
}

Expected<void> Archive::Impl::parse_central(std::span<const std::uint8_t> cd, bool whole, std::uint64_t count,
                                            std::uint64_t shift, bool& cut) {
    // An earlier round with a smaller window may have left entries behind; without this they would
    // appear twice.
    entries.clear();
    by_name.clear();
    entries.reserve(static_cast<std::size_t>(count));
    auto short_of = [&] {
        // Running out of bytes is damage only when the whole region was given. Otherwise the empty
        // error is a placeholder, which `read_directory` drops because it looks at `cut` first.
        cut = !whole;
        return cut ? make_error("") : invalid("invalid central directory file header");
    };
    std::size_t pos = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        // `pos` never exceeds the size, since the test of `var_len` below passes before `pos`
        // advances; the subtraction therefore cannot wrap.
        if (cd.size() - pos < kCentralHeaderSize) return short_of();
        if (le32(&cd[pos]) != kCentralSig) return invalid("invalid central directory file header");
        const std::uint8_t* h = &cd[pos];
        EntryInfo e;
        e.version_made_by = le16(h + 4);
        e.flags = le16(h + 8);
        e.method = le16(h + 10);
        e.dos_time = le16(h + 12);
        e.dos_date = le16(h + 14);
        e.crc32 = le32(h + 16);
        e.compressed_size = le32(h + 20);
        e.uncompressed_size = le32(h + 24);
        std::size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
        e.external_attributes = le32(h + 38);
        e.local_header_offset = le32(h + 42);
        std::size_t var_len = name_len + extra_len + comment_len;
        if (cd.size() - pos - kCentralHeaderSize < var_len) return short_of();
        // A view into the window, which a larger one may replace; the next line converts it into a
        // string that the entry owns.
        std::string_view raw_name(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_len);
        e.name = e.utf8_name() ? lossy_utf8(raw_name) : cp437_to_utf8(raw_name);

        const std::uint8_t* x = h + kCentralHeaderSize + name_len;
        // Each extra field has a 4-byte header of id and length. One that claims more bytes than
        // remain ends the walk without an error, and the fields read before it stand.
        for (std::size_t i = 0; i + 4 <= extra_len;) {
            std::uint16_t id = le16(x + i), len = le16(x + i + 2);
            if (i + 4 + len > extra_len) break;
            const std::uint8_t* d = x + i + 4;
            if (id == kZip64Extra) {
                // Only the fields whose 32-bit value is saturated are present, in this order.
                std::size_t at = 0;
                // Reads the next 8 bytes only for a saturated field. If just the header offset is
                // 0xFFFFFFFF, the two sizes take nothing and the offset comes from byte 0 of the
                // field. A saturated value without 8 bytes left fails the whole directory.
                auto take = [&](std::uint64_t& field) -> bool {
                    if (field != 0xFFFFFFFFu) return true;
                    if (at + 8 > len) return false;
                    field = le64(d + at);
                    at += 8;
                    return true;
                };
                if (!take(e.uncompressed_size) || !take(e.compressed_size) || !take(e.local_header_offset))
                    return invalid("invalid ZIP64 extra field");
            } else if (id == kTimestampExtra && len >= 5 && (d[0] & 1)) {
                // Bit 0 of the flag byte says that a modification time follows, and the length of
                // 5 covers that byte and the 4 of the time. The cast to a signed type keeps times
                // before 1970 negative.
                e.unix_mtime = static_cast<std::int32_t>(le32(d + 1));
            }
            i += 4 + len;
        }
        // Tested before the addition, which would otherwise wrap to a small offset that looks
        // plausible.
        if (e.local_header_offset > std::numeric_limits<std::uint64_t>::max() - shift)
            return invalid("invalid central directory file header");
        e.local_header_offset += shift;
        // Must precede the `push_back`: the current size is the index that the entry is about to
        // get, and its name is moved away on the next line.
        by_name[e.name] = entries.size();
        entries.push_back(std::move(e));
        pos += kCentralHeaderSize + var_len;
    }
    return {};
}

// The moves and the destructor are defined here, after `Impl` is complete, because `unique_ptr`
// must know the full type to delete it.
Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Expected<Archive> Archive::open_file(const std::filesystem::path& path) {
    auto f = File::open(path);
    if (!f) return make_error(f.error());
    return open(std::move(*f));
}

Expected<Archive> Archive::open(File file) {
    struct stat st {};
    // Asks the open descriptor rather than a path, so type and length belong to the very file that
    // is read.
    if (::fstat(file.fd_, &st) != 0) return os_error(errno);
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    auto impl = std::make_unique<Impl>();
    impl->file = std::move(file);
    impl->length = static_cast<std::uint64_t>(st.st_size);
    if (auto r = impl->read_directory(); !r) return make_error(r.error());
    return Archive(std::move(impl));
}

Expected<Archive> Archive::open_memory(std::vector<std::uint8_t> bytes) {
    auto impl = std::make_unique<Impl>();
    impl->memory = std::move(bytes);
    impl->in_memory = true;
    // Taken from the member, because `bytes` has been moved from by now.
    impl->length = impl->memory.size();
    if (auto r = impl->read_directory(); !r) return make_error(r.error());
    return Archive(std::move(impl));
}

std::size_t Archive::size() const { return impl_->entries.size(); }
// An index out of range throws `std::out_of_range` here, whereas `open_entry` and `check_declared`
// return an error for it.
const EntryInfo& Archive::entry(std::size_t index) const { return impl_->entries.at(index); }

// The name must equal the decoded one that `parse_central` stored, byte for byte.
std::optional<std::size_t> Archive::find(std::string_view name) const {
    auto it = impl_->by_name.find(std::string(name));
    if (it == impl_->by_name.end()) return std::nullopt;
    return it->second;
}

Expected<std::size_t> Archive::locate(std::string_view name) const {
    auto i = find(name);
    if (!i) return make_error(std::string(kNotFound));
    return *i;
}

// Checks what can be known before any data is read and finds where the data starts. The result
// holds an index into this archive's entries, so it must be used with the same archive.
Expected<OpenedEntry> Archive::open_entry(std::size_t index) const {
    if (index >= impl_->entries.size()) return make_error(std::string(kNotFound));
    const EntryInfo& e = impl_->entries[index];
    if (e.encrypted()) return unsupported("encrypted entries are not supported");
    if (!known_method(e.method))
        return unsupported("compression method " + std::to_string(e.method) + " is not supported");
    std::uint8_t h[kLocalHeaderSize];
    if (e.local_header_offset > impl_->length || impl_->length - e.local_header_offset < kLocalHeaderSize)
        return invalid("local file header lies outside the archive");
    if (auto r = impl_->read_at(e.local_header_offset, h, sizeof h); !r) return make_error(r.error());
    if (le32(h) != kLocalSig) return invalid("invalid local file header");
    // The name and extra lengths come from the local header, since its extra field may differ in
    // length from the directory's copy. A header at 1000 with a name of 8 and an extra field of 20
    // bytes puts the data at 1000 + 30 + 8 + 20 = 1058. Sizes and CRC are taken from the
    // directory.
    std::uint64_t data = e.local_header_offset + kLocalHeaderSize + le16(h + 26) + le16(h + 28);
    // A position equal to the length is allowed, as for an empty entry at the very end.
    // `read_entry` relies on this bound when it subtracts the data offset from the length.
    if (data > impl_->length) return invalid("local file header lies outside the archive");
    return OpenedEntry{index, data};
}

namespace {

// What an entry may inflate to at most, and the text for passing it.
struct EntryLimit {
    std::uint64_t bytes = 0;
    // Records which bound was the smallest, so that `limit_error` can name the reason.
    enum class By { size, declared, ratio } by = By::size;
};

// Takes the smallest of the caller's limit, the declared size and the ratio bound. The comparisons
// are strict, so on a tie the earlier one keeps the blame: a declared size equal to `max_size` is
// reported as the caller's limit.
EntryLimit entry_limit(const EntryInfo& e, std::uint64_t max_size) {
    EntryLimit l{max_size, EntryLimit::By::size};
    if (e.method == 0) return l;  // stored: bounded by the archive itself
    if (e.uncompressed_size < l.bytes) l = {e.uncompressed_size, EntryLimit::By::declared};
    // The product is formed in 128 bits, since a compressed size from a ZIP64 field could overflow
    // 64. It is then capped at the 64-bit maximum and raised to at least `kRatioFloor`, so that
    // small entries are not refused for a high ratio alone.
    const unsigned __int128 by_ratio = static_cast<unsigned __int128>(e.compressed_size) * kMaxInflationRatio;
    const std::uint64_t ratio_bytes = std::max<std::uint64_t>(
        kRatioFloor, by_ratio > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                                          : static_cast<std::uint64_t>(by_ratio));
    if (ratio_bytes < l.bytes) l = {ratio_bytes, EntryLimit::By::ratio};
    return l;
}

Error limit_error(const EntryLimit& l, std::uint64_t max_size) {
    switch (l.by) {
        // Passing the declared size contradicts the archive's own directory and counts as damage;
        // the other two cases are refusals of an archive that may be well formed.
        case EntryLimit::By::declared:
            return invalid("entry data is larger than its declared size");
        case EntryLimit::By::ratio:
            return unsupported("entry inflates to more than " + std::to_string(kMaxInflationRatio) +
                               " times its compressed size");
        case EntryLimit::By::size:
            break;
    }
    return too_large(max_size);
}

}  // namespace

// Judges an entry by its directory record alone, without reading its data. Passing says nothing
// about the data itself, which `read_entry` still holds to its limits.
Expected<void> Archive::check_declared(std::size_t index, std::uint64_t max_size) const {
    if (index >= impl_->entries.size()) return make_error(std::string(kNotFound));
    const EntryInfo& e = impl_->entries[index];
    const std::uint64_t size = e.method == 0 ? e.compressed_size : e.uncompressed_size;
    if (size > max_size) return too_large(max_size);
    // Called without the caller's limit, which was tested above, so that only the declared size
    // and the ratio compete here.
    const EntryLimit l = entry_limit(e, std::numeric_limits<std::uint64_t>::max());
    if (l.by == EntryLimit::By::ratio && e.uncompressed_size > l.bytes) return limit_error(l, max_size);
    return {};
}

// Reads one entry into `sink` (streamed) or into the returned buffer (made
// from `reuse` when given).
Expected<std::vector<std::uint8_t>> Archive::Impl::read_entry(const OpenedEntry& opened, std::uint64_t max_size,
                                                              const ChunkSink* sink, std::uint64_t* total,
                                                              std::vector<std::uint8_t>* reuse) const {
    const EntryInfo& e = entries.at(opened.index);
    // The subtraction cannot wrap for an `OpenedEntry` made by `open_entry`, which ensures that
    // the offset is within the archive.
    if (e.compressed_size > length - opened.data_offset) return invalid("entry data runs past the end of the archive");
    // An entry with no bytes on either side skips its codec, which would report empty input as
    // truncated. It counts as size 0, and its recorded CRC must then be 0, the CRC of no data.
    if (e.method == 0 || (e.compressed_size == 0 && e.uncompressed_size == 0)) {
        const std::uint64_t size = e.method == 0 ? e.compressed_size : 0;
        if (size > max_size) return too_large(max_size);
        std::vector<std::uint8_t> data;
        if (reuse) data = std::move(*reuse);
        std::uint32_t crc = 0;
        if (!sink) {
            data.resize(static_cast<std::size_t>(size));
            if (auto r = read_at(opened.data_offset, data.data(), data.size()); !r) return make_error(r.error());
            crc = static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size()));
        } else {
            std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, 256u << 10)));
            // An entry of 600 KiB is delivered as pieces of 256, 256 and 88 KiB. For size 0 the
            // piece is empty, but the loop and the callback never run.
            for (std::uint64_t done = 0; done < size;) {
                auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, piece.size()));
                if (auto r = read_at(opened.data_offset + done, piece.data(), n); !r) return make_error(r.error());
                crc = static_cast<std::uint32_t>(crc32_z(crc, piece.data(), n));
                if (auto r = (*sink)(std::span<const std::uint8_t>(piece.data(), n)); !r) return make_error(r.error());
                done += n;
            }
        }
        if (crc != e.crc32) return make_error(std::string(kInvalidChecksum));
        if (total) *total = size;
        return data;
    }
    // Refused before inflating when the declaration already says so.
    if (e.uncompressed_size > max_size) return too_large(max_size);
    const EntryLimit limit = entry_limit(e, max_size);
    // After this test the limit equals the declared size: either that was the smallest bound, or
    // it is the same as `max_size`. The sink can therefore size its first buffer from the
    // declaration.
    if (limit.by == EntryLimit::By::ratio && e.uncompressed_size > limit.bytes) return limit_error(limit, max_size);
    Input in(*this, opened.data_offset, e.compressed_size);
    Sink out(limit.bytes, e.uncompressed_size, sink, reuse);
    // The callback's own error goes first, because a failed callback also makes `ensure_room`
    // return false and would otherwise be reported as a limit.
    auto over = [&]() -> Error {
        if (out.failed()) return make_error(*out.failed());
        return limit_error(limit, max_size);
    };
    // A placeholder that one of the three branches replaces.
    Expected<std::vector<std::uint8_t>> r = make_error("");
    if (e.method == 8)
        r = inflate_entry(in, out, over);
    else if (e.method == 12)
        r = bunzip_entry(in, out, over);
    else
        r = unzstd_entry(in, out, over);
    if (!r) return r;
    // A successful result means that `finish` has run, so the CRC now covers the whole output.
    if (out.crc() != e.crc32) return make_error(std::string(kInvalidChecksum));
    if (total) *total = out.total();
    return r;
}

Expected<std::vector<std::uint8_t>> Archive::read(const OpenedEntry& opened, std::uint64_t max_size) const {
    return impl_->read_entry(opened, max_size, nullptr, nullptr);
}

Expected<void> Archive::read_into(const OpenedEntry& opened, std::vector<std::uint8_t>& into,
                                  std::uint64_t max_size) const {
    // The buffer's memory is handed to the read and comes back through the result. After an error
    // `into` may have lost its former contents, so the caller must not rely on them.
    auto r = impl_->read_entry(opened, max_size, nullptr, nullptr, &into);
    if (!r) return make_error(r.error());
    into = std::move(*r);
    return {};
}

Expected<std::uint64_t> Archive::read_to(const OpenedEntry& opened, const ChunkSink& sink,
                                         std::uint64_t max_size) const {
    std::uint64_t total = 0;
    // The returned vector is empty here and only `total` counts. On an error, a checksum mismatch
    // included, the callback may already have received some or all of the data, so the caller must
    // discard it.
    auto r = impl_->read_entry(opened, max_size, &sink, &total);
    if (!r) return make_error(r.error());
    return total;
}

Expected<std::vector<std::uint8_t>> Archive::read(std::size_t index, std::uint64_t max_size) const {
    auto opened = open_entry(index);
    if (!opened) return make_error(opened.error());
    return read(*opened, max_size);
}

// Goes from name to index to opened entry to data, each step passing its error on. For a repeated
// name this reads the last entry.
Expected<std::vector<std::uint8_t>> Archive::read(std::string_view name, std::uint64_t max_size) const {
    auto index = locate(name);
    if (!index) return make_error(index.error());
    return read(*index, max_size);
}

}  // namespace quarvine::zip
