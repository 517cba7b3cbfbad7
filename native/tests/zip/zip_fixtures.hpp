// Builds ZIP archives byte by byte at test time, with the real codecs, so a
// test controls every field: methods, flags, CRCs, data descriptors, ZIP64
// records and damage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

namespace quarvine::testing::zipfix {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// `crc32_z` takes the length as a `size_t`, so it is not cut to 32 bits. Empty content gives 0.
inline std::uint32_t crc(const Bytes& b) { return static_cast<std::uint32_t>(crc32_z(0, b.data(), b.size())); }

inline Bytes deflate_raw(const Bytes& in, int level = 6) {
    z_stream zs{};
    // Negative window bits make zlib write a bare DEFLATE stream without its own header and
    // trailer, which is the form ZIP stores under method 8.
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate");
    // The bound lets the single `Z_FINISH` call below complete. With less room `deflate` would
    // return before the end of the stream and the function would throw.
    Bytes out(deflateBound(&zs, in.size()) + 16);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline Bytes bzip2(const Bytes& in) {
    // bzip2 asks for 1% plus 600 bytes beyond the input size: 100 bytes of input get 100 + 1 + 600
    // = 701. `len` goes in as the capacity and comes back as the bytes written.
    unsigned int len = static_cast<unsigned int>(in.size() + in.size() / 100 + 600);
    Bytes out(len);
    // An empty vector may hand out a null pointer, which the library rejects as a parameter error,
    // so empty input passes the address of "" instead.
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &len,
                                 const_cast<char*>(in.empty() ? "" : reinterpret_cast<const char*>(in.data())),
                                 static_cast<unsigned int>(in.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(len);
    return out;
}

// One Zstandard frame; `content_size` false leaves the frame header without
// the decompressed size, as streaming writers do.
inline Bytes zstd(const Bytes& in, bool content_size) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
    // This flag decides whether the frame header states the decompressed size. A reader then has
    // to cope with a size it learns only from the archive.
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, content_size ? 1 : 0);
    // Adds a checksum inside the frame, independent of the CRC that ZIP keeps.
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    Bytes out(ZSTD_compressBound(in.size()));
    std::size_t n;
    if (content_size) {
        n = ZSTD_compress2(c, out.data(), out.size(), in.data(), in.size());
    } else {
        // The streaming API without a pledged size writes no content size.
        ZSTD_inBuffer src{in.data(), in.size(), 0};
        ZSTD_outBuffer dst{out.data(), out.size(), 0};
        // With `ZSTD_e_end` the result is the number of bytes still to be flushed, so 0 means the
        // frame is complete.
        do {
            n = ZSTD_compressStream2(c, &dst, &src, ZSTD_e_end);
        } while (n != 0 && !ZSTD_isError(n));
        // After success `n` is 0 here. Replacing it with the bytes written gives it the same
        // meaning as in the other branch: a size or an error code.
        n = ZSTD_isError(n) ? n : dst.pos;
    }
    // Freed before the check so that the throw leaves nothing behind. The error code in `n` does
    // not depend on the context.
    ZSTD_freeCCtx(c);
    if (ZSTD_isError(n)) throw std::runtime_error("zstd");
    out.resize(n);
    return out;
}

inline bool zstd_has_content_size(const Bytes& frame) {
    // Compares with the "unknown" value alone, so the argument has to be a valid frame for the
    // answer to mean anything.
    return ZSTD_getFrameContentSize(frame.data(), frame.size()) != ZSTD_CONTENTSIZE_UNKNOWN;
}

// Mixed content that compresses but not trivially.
inline Bytes sample(std::size_t n, unsigned seed = 7) {
    // The generator's sequence is fixed by the C++ standard, so the same size and seed give the
    // same bytes. Tests rely on this when they call `sample` again for the expected content.
    std::mt19937 rng(seed);
    Bytes b(n);
    // Of every 97 bytes the first 60 repeat a 13-byte phrase and the other 37 are random. The
    // random part keeps the compression ratio modest.
    for (std::size_t i = 0; i < n; ++i)
        b[i] = (i % 97 < 60) ? static_cast<std::uint8_t>("lighting rig "[i % 13]) : rng() & 0xFF;
    return b;
}

// `build` writes these fields as they stand and checks nothing, so a test can make an entry lie
// about its size, CRC, flags or method by changing a field after `make_entry`.
struct Entry {
    std::string name;  // stored bytes of the name, as given
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    Bytes data;  // the stored (compressed) bytes
    std::uint32_t crc = 0;
    std::uint64_t usize = 0;
    std::uint32_t external = 0;
    bool descriptor = false;  // sizes and CRC zero in the local header, written after the data
    bool zip64 = false;       // sizes and offset only in ZIP64 extra fields
};

// An entry made with one of the methods from its plain content.
inline Entry make_entry(std::string name, std::uint16_t method, const Bytes& content, bool zstd_size = true) {
    Entry e;
    e.name = std::move(name);
    e.method = method;
    // The CRC and `usize` describe the plain content, whatever the method; the compressed size is
    // taken later from `data`.
    e.crc = crc(content);
    e.usize = content.size();
    switch (method) {
        case 0:
            e.data = content;
            break;
        case 8:
            e.data = deflate_raw(content);
            break;
        case 12:
            e.data = bzip2(content);
            break;
        case 93:
            e.data = zstd(content, zstd_size);
            break;
        // An unknown method number keeps the plain bytes under that number, which is how a test
        // gets an entry with an unsupported method.
        default:
            e.data = content;
            break;
    }
    return e;
}

// A bomb: `size` bytes of `fill`, compressed piece by piece so the content
// never exists whole (512 MiB of zeros become a few kB of Zstandard and a
// few hundred bytes of bzip2). The declared size is the true one.
inline Entry bomb(std::string name, std::uint16_t method, std::uint64_t size, std::uint8_t fill = 0) {
    Entry e;
    e.name = std::move(name);
    e.method = method;
    e.usize = size;
    // 0xFFFFFFFF itself marks a value that sits in the ZIP64 field, so a size equal to it needs
    // ZIP64 as well.
    e.zip64 = size >= 0xFFFFFFFFu;
    const Bytes piece(1u << 20, fill);
    std::uint32_t c = 0;
    // The CRC is carried from piece to piece, and the last piece is cut to what remains. 2.5 MiB
    // would take two full pieces and one of half a MiB.
    for (std::uint64_t done = 0; done < size; done += piece.size())
        c = static_cast<std::uint32_t>(
            crc32_z(c, piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done))));
    e.crc = c;
    Bytes out(1u << 16);
    // Keeps at least 32 KiB free by doubling. From 64 KiB with 40000 bytes used, 25536 are free
    // and the buffer becomes 128 KiB. Resizing may move the buffer, so output pointers are taken
    // again after each call.
    auto grow = [&](std::size_t used) {
        if (out.size() - used < (1u << 15)) out.resize(out.size() * 2);
    };
    std::size_t used = 0;
    if (method == 8) {
        z_stream zs{};
        deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
        for (std::uint64_t done = 0;;) {
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done));
            // `done` has to advance before the flush mode is chosen, so that the last piece is the
            // one sent with `Z_FINISH`. A size of 0 sends one empty piece and finishes at once.
            done += n;
            zs.next_in = const_cast<Bytef*>(piece.data());
            zs.avail_in = static_cast<uInt>(n);
            const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
            int rc;
            // Repeats until the piece is used up and, for the last one, until the stream reports
            // its end. Stopping when the input is gone would lose output still held in the
            // compressor.
            do {
                grow(used);
                zs.next_out = out.data() + used;
                zs.avail_out = static_cast<uInt>(out.size() - used);
                rc = deflate(&zs, flush);
                used = out.size() - zs.avail_out;
            } while (zs.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
            if (done == size) break;
        }
        deflateEnd(&zs);
    } else if (method == 12) {
        bz_stream bs{};
        BZ2_bzCompressInit(&bs, 9, 0, 0);
        for (std::uint64_t done = 0;;) {
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done));
            done += n;
            bs.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(piece.data()));
            bs.avail_in = static_cast<unsigned>(n);
            const int action = done == size ? BZ_FINISH : BZ_RUN;
            int rc;
            do {
                grow(used);
                bs.next_out = reinterpret_cast<char*>(out.data() + used);
                bs.avail_out = static_cast<unsigned>(out.size() - used);
                rc = BZ2_bzCompress(&bs, action);
                used = out.size() - bs.avail_out;
            } while (bs.avail_in > 0 || (action == BZ_FINISH && rc != BZ_STREAM_END));
            if (done == size) break;
        }
        BZ2_bzCompressEnd(&bs);
    } else {
        // Taken for every method other than 8 and 12, so 93 is the number to pass here.
        ZSTD_CCtx* cc = ZSTD_createCCtx();
        // Announces the total beforehand, so the frame header can state it although the content
        // arrives in pieces.
        ZSTD_CCtx_setPledgedSrcSize(cc, size);
        for (std::uint64_t done = 0;;) {
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - done));
            done += n;
            ZSTD_inBuffer in{piece.data(), n, 0};
            const auto mode = done == size ? ZSTD_e_end : ZSTD_e_continue;
            std::size_t left;
            do {
                grow(used);
                ZSTD_outBuffer o{out.data() + used, out.size() - used, 0};
                left = ZSTD_compressStream2(cc, &o, &in, mode);
                // The output window starts at `used`, so `o.pos` counts only this call's bytes and
                // is added, unlike the two branches above.
                used += o.pos;
            } while (in.pos < in.size || (mode == ZSTD_e_end && left != 0));
            if (done == size) break;
        }
        ZSTD_freeCCtx(cc);
    }
    out.resize(used);
    e.data = std::move(out);
    return e;
}

struct Options {
    std::string prefix;      // bytes in front of the archive
    bool zip64_end = false;  // ZIP64 end record and locator
    std::string comment;
};

// Appends to `b` with the low byte first, as ZIP stores its numbers: `u16(0x0314)` writes 14 and
// then 03. Every call returns the object, so a record can be written as one chain in field order.
class Out {
public:
    Bytes b;
    Out& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Out& u16(std::uint16_t v) {
        u8(v & 0xFF);
        return u8(v >> 8);
    }
    Out& u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        return u16(v >> 16);
    }
    Out& u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        return u32(static_cast<std::uint32_t>(v >> 32));
    }
    Out& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Out& raw(const Bytes& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

// Writes the local records, the central directory and the end record in that order, because each
// later part needs offsets known only once the earlier ones are written.
inline Bytes build(const std::vector<Entry>& entries, const Options& opt = {}) {
    Out o;
    o.raw(opt.prefix);
    std::vector<std::uint64_t> offsets;
    for (const Entry& e : entries) {
        // Offsets are counted from the end of the prefix, so with a prefix they differ from the
        // true file positions by its length.
        offsets.push_back(o.b.size() - opt.prefix.size());
        std::uint16_t flags = e.flags | (e.descriptor ? 8 : 0);
        // The version needed is 45 for ZIP64 and 20 otherwise. The time is 0 and the date 0x21 is
        // day 1 of month 1 in year 0 of the format, 1 January 1980.
        o.u32(0x04034b50).u16(e.zip64 ? 45 : 20).u16(flags).u16(e.method).u16(0).u16(0x21);
        if (e.descriptor) {
            o.u32(0).u32(0).u32(0);
        } else if (e.zip64) {
            o.u32(e.crc).u32(0xFFFFFFFF).u32(0xFFFFFFFF);
        } else {
            o.u32(e.crc).u32(static_cast<std::uint32_t>(e.data.size())).u32(static_cast<std::uint32_t>(e.usize));
        }
        // The 20 bytes are a 4-byte extra header and two 8-byte sizes.
        o.u16(static_cast<std::uint16_t>(e.name.size())).u16(e.zip64 ? 20 : 0).raw(e.name);
        // The uncompressed size comes first here, the reverse of the order in the header's 32-bit
        // fields.
        if (e.zip64) o.u16(1).u16(16).u64(e.usize).u64(e.data.size());
        o.raw(e.data);
        if (e.descriptor)
            o.u32(0x08074b50)
                .u32(e.crc)
                .u32(static_cast<std::uint32_t>(e.data.size()))
                .u32(static_cast<std::uint32_t>(e.usize));
    }
    std::uint64_t cd_start = o.b.size() - opt.prefix.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::uint16_t flags = e.flags | (e.descriptor ? 8 : 0);
        // The directory carries the real CRC even for an entry with a descriptor, whose local
        // header has zeros.
        o.u32(0x02014b50).u16(0x0314).u16(e.zip64 ? 45 : 20).u16(flags).u16(e.method).u16(0).u16(0x21).u32(e.crc);
        if (e.zip64)
            o.u32(0xFFFFFFFF).u32(0xFFFFFFFF);
        else
            o.u32(static_cast<std::uint32_t>(e.data.size())).u32(static_cast<std::uint32_t>(e.usize));
        o.u16(static_cast<std::uint16_t>(e.name.size())).u16(e.zip64 ? 28 : 0).u16(0).u16(0).u16(0).u32(e.external);
        o.u32(e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offsets[i])).raw(e.name);
        // The directory's extra field also holds the offset, which makes it 8 bytes longer than
        // the local one: 4 + 24 = 28.
        if (e.zip64) o.u16(1).u16(24).u64(e.usize).u64(e.data.size()).u64(offsets[i]);
    }
    std::uint64_t cd_end = o.b.size() - opt.prefix.size();
    std::uint64_t count = entries.size(), cd_size = cd_end - cd_start;
    if (opt.zip64_end) {
        // 44 is the length of the record after its first 12 bytes: 2 + 2 + 4 + 4 and four 8-byte
        // values.
        o.u32(0x06064b50).u64(44).u16(0x032D).u16(45).u32(0).u32(0).u64(count).u64(count).u64(cd_size).u64(cd_start);
        // The locator points at the ZIP64 end record, which starts right where the directory ends.
        o.u32(0x07064b50).u32(0).u64(cd_end).u32(1);
        o.u32(0x06054b50).u16(0).u16(0).u16(0xFFFF).u16(0xFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF);
    } else {
        // Counts are 16 bits wide here, so more than 65535 entries need `zip64_end`.
        o.u32(0x06054b50).u16(0).u16(0).u16(static_cast<std::uint16_t>(count)).u16(static_cast<std::uint16_t>(count));
        o.u32(static_cast<std::uint32_t>(cd_size)).u32(static_cast<std::uint32_t>(cd_start));
    }
    o.u16(static_cast<std::uint16_t>(opt.comment.size())).raw(opt.comment);
    return o.b;
}

}  // namespace quarvine::testing::zipfix
