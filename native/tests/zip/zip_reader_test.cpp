/*
 * Runs the ZIP reader on archives whose content is known beforehand and compares what comes back,
 * or the exact error text. Most tests build entries with the fixtures, change single fields to
 * make them unusual or damaged, and hand the bytes to `open_both`, which yields one archive read
 * from memory and one read from a file. Each archive is then asked by name, by index, through an
 * opened entry or through a sink, and the routes have to agree. The last tests use archives from
 * the zip tool and real files instead, the latter checked against libarchive.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "harness.hpp"
#include "libarchive_oracle.hpp"
#include "zip/zip.hpp"
#include "zip_fixtures.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using namespace quarvine::testing::zipfix;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes unchanged. The stream is closed on return, so the file is complete
// before it is opened for reading.
void save(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes load(const fs::path& p) {
    auto s = read_file(p);
    return Bytes(s.begin(), s.end());
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Opens the same bytes from memory and from a file, so every check runs
// against both sources.
std::vector<zip::Archive> open_both(const Bytes& archive, const TempDir& t) {
    // A failed open is recorded as a test failure and left out of the result, so callers can loop
    // over what opened without checking again. The file name is the same on every call, so
    // archives from one call should be done with before the next call in the same directory.
    std::vector<zip::Archive> out;
    auto m = zip::Archive::open_memory(archive);
    EXPECT_TRUE(m) << m.error();
    if (m) out.push_back(std::move(*m));
    save(t.path() / "a.zip", archive);
    auto f = zip::Archive::open_file(t.path() / "a.zip");
    EXPECT_TRUE(f) << f.error();
    if (f) out.push_back(std::move(*f));
    return out;
}

TEST(ZipReader, EveryMethodRoundTrips) {
    TempDir t;
    // Large enough that a codec has to work through its output in more than one step.
    const Bytes big = sample(300'000);
    struct Case {
        std::string label;
        std::uint16_t method;
        bool zstd_size;
    };
    const std::vector<Case> cases = {
        {"stored", 0, true},
        {"deflate", 8, true},
        {"bzip2", 12, true},
        {"zstd-with-size", 93, true},
        {"zstd-without-size", 93, false},
    };
    // One buffer for every read_into: each read leaves nothing of the one
    // before (big, then short), and the memory stays for the next.
    Bytes reused;
    for (const auto& c : cases) {
        // The order matters: the big content comes first and gives `reused` its memory, then the
        // empty and the one-byte content show that nothing of it is left over.
        for (const Bytes& content : {big, Bytes{}, bytes("x")}) {
            auto e = make_entry("f.bin", c.method, content, c.zstd_size);
            // Checks the fixture and not the reader: without it both zstd cases could silently
            // test the same kind of frame.
            if (c.method == 93) {
                ASSERT_EQ(zstd_has_content_size(e.data), c.zstd_size);
            }
            // The small entry in front puts the tested one at index 1 and at an offset other than
            // 0.
            for (auto& a : open_both(build({make_entry("first.txt", 0, bytes("one")), e}), t)) {
                ASSERT_EQ(a.size(), 2u);
                EXPECT_EQ(a.entry(1).method, c.method);
                auto by_name = a.read("f.bin");
                ASSERT_TRUE(by_name) << c.label << ": " << by_name.error();
                EXPECT_EQ(*by_name, content) << c.label << " size " << content.size();
                // The explicit type selects the overload that takes an index.
                auto by_index = a.read(std::size_t{1});
                ASSERT_TRUE(by_index) << c.label;
                EXPECT_EQ(*by_index, content);
                auto opened = a.open_entry(1);
                ASSERT_TRUE(opened) << c.label;
                auto into = a.read_into(*opened, reused);
                ASSERT_TRUE(into) << c.label << ": " << into.error();
                EXPECT_EQ(reused, content) << c.label << " size " << content.size();
                // The capacity must not shrink between reads. This holds from the first round on
                // only because `big` is read first.
                EXPECT_GE(reused.capacity(), big.size()) << c.label;
            }
        }
    }
}

TEST(ZipReader, ConcatenatedZstdFramesAndDataDescriptors) {
    TempDir t;
    Bytes a = sample(5000, 1), b = sample(7000, 2), both = a;
    both.insert(both.end(), b.begin(), b.end());
    // Made from the joined content so that the CRC and size cover all 12000 bytes; the compressed
    // data is then replaced by two separate frames.
    Entry frames = make_entry("frames", 93, both);
    // The first frame does not state its size and the second does. A reader that stopped at the
    // end of the first frame would return 5000 bytes.
    frames.data = zstd(a, false);
    auto second = zstd(b, true);
    frames.data.insert(frames.data.end(), second.begin(), second.end());

    std::vector<Entry> entries = {frames};
    for (std::uint16_t m : {0, 8, 12, 93}) {
        auto e = make_entry("dd" + std::to_string(m), m, sample(20'000, m));
        // The local header then has zeros for CRC and sizes, so reading works only with the values
        // from the directory.
        e.descriptor = true;
        entries.push_back(e);
    }
    for (auto& z : open_both(build(entries), t)) {
        EXPECT_EQ(*z.read("frames"), both);
        for (std::uint16_t m : {0, 8, 12, 93}) {
            auto r = z.read("dd" + std::to_string(m));
            ASSERT_TRUE(r) << m << ": " << r.error();
            EXPECT_EQ(*r, sample(20'000, m));
            // Makes sure the entries really carried the descriptor flag, bit 3.
            EXPECT_TRUE(z.entry(*z.find("dd" + std::to_string(m))).flags & 8);
        }
    }
}

TEST(ZipReader, DirectoryRecordsAndOffsets) {
    TempDir t;
    auto plain = make_entry("plain.txt", 8, bytes("plain"));
    auto wide = make_entry("wide.txt", 0, bytes("sizes in the ZIP64 extra field"));
    wide.zip64 = true;
    Options z64;
    z64.zip64_end = true;
    for (auto& a : open_both(build({plain, wide}, z64), t)) {
        ASSERT_EQ(a.size(), 2u);
        // The 32-bit size field of this entry holds 0xFFFFFFFF, so 30 can only come from the ZIP64
        // extra field.
        EXPECT_EQ(a.entry(1).uncompressed_size, 30u);
        EXPECT_EQ(text(*a.read("wide.txt")), "sizes in the ZIP64 extra field");
        EXPECT_EQ(text(*a.read("plain.txt")), "plain");
    }
    // A stub in front whose length the offsets do not include.
    Options stub;
    // The first entry is recorded at offset 0 but lies at byte 1000. The reader has to work out
    // the shift for itself.
    stub.prefix = std::string(1000, '#');
    // The comment contains the end record's signature. A search from the back of the file meets
    // this one first and must not take it for the real record.
    stub.comment = "archive comment with PK\x05\x06 inside";
    for (auto& a : open_both(build({plain, wide}, stub), t))
        EXPECT_EQ(text(*a.read("wide.txt")), "sizes in the ZIP64 extra field");
    // A directory larger than the first window read, with its size recorded as 0.
    std::vector<Entry> many;
    // Each directory record takes 46 bytes plus a name of at least 401, so 3000 of them come to
    // more than 1.3 MB.
    for (int i = 0; i < 3000; ++i) many.push_back(make_entry(std::to_string(i) + std::string(400, 'n'), 0, {}));
    Bytes wrong_size = build(many);
    // Without a comment the end record is the last 22 bytes, and its final 10 are the directory
    // size, the directory offset and the comment length. This clears the size and leaves the
    // offset alone.
    std::fill_n(wrong_size.end() - 10, 4, 0);
    for (auto& a : open_both(wrong_size, t)) {
        ASSERT_EQ(a.size(), 3000u);
        // The last record shows that the whole directory was read, not only the part that a first
        // window would hold.
        EXPECT_EQ(a.entry(2999).name, "2999" + std::string(400, 'n'));
    }
}

TEST(ZipReader, NamesOrderAndLookup) {
    TempDir t;
    std::vector<Entry> entries = {
        make_entry("z-last-name-first.txt", 0, bytes("1")),
        make_entry("caf\x82.txt", 0, bytes("cp437")),            // 0x82 is é in code page 437
        make_entry("\xE1\x9B\xA0.txt", 0, bytes("cp437 too")),   // ß¢á without the flag
        make_entry("gr\xC3\xBC\xC3\x9F.txt", 0, bytes("utf8")),  // grüß, flagged
        make_entry("bad\xFF.txt", 0, bytes("flagged, not UTF-8")),
        make_entry("models/", 0, {}),
        make_entry("dup", 0, bytes("older")),
        make_entry("dup", 0, bytes("newer")),
    };
    // Bit 11 says that a name is UTF-8. Entry 2 stays without it on purpose: its bytes E1 9B A0
    // would also be valid UTF-8, so the reader must go by the flag and not by what the bytes look
    // like.
    entries[3].flags = 1 << 11;
    // Flagged but not valid UTF-8: the name is still usable, with the bad byte replaced by U+FFFD.
    entries[4].flags = 1 << 11;
    // Entries keep the order of the directory. They are not sorted, and both `dup` entries remain
    // reachable by index.
    const std::vector<std::string> names = {"z-last-name-first.txt", "café.txt", "ß¢á.txt", "grüß.txt",
                                            "bad\xEF\xBF\xBD.txt",   "models/",  "dup",     "dup"};
    for (auto& a : open_both(build(entries), t)) {
        ASSERT_EQ(a.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(a.entry(i).name, names[i]) << i;
        EXPECT_EQ(text(*a.read("café.txt")), "cp437");
        EXPECT_EQ(text(*a.read("grüß.txt")), "utf8");
        // Lookup compares names exactly: case counts, a leading slash is not dropped, and a
        // directory is found only with its trailing slash.
        EXPECT_FALSE(a.find("CAFÉ.txt"));
        EXPECT_FALSE(a.find("/models/"));
        EXPECT_FALSE(a.find("models"));
        EXPECT_TRUE(a.entry(*a.find("models/")).is_dir());
        EXPECT_EQ(a.read("models/")->size(), 0u);
        // Of two entries with the same name, the later one in the directory wins.
        EXPECT_EQ(text(*a.read("dup")), "newer");
        auto missing = a.read("Dup");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "specified file not found in archive");
    }
}

TEST(ZipReader, RefusedAndDamagedEntries) {
    TempDir t;
    auto good = make_entry("good.txt", 8, sample(4000));
    auto bad_crc = make_entry("bad-crc.txt", 8, sample(4000));
    // Changes one bit of the recorded CRC and leaves the data intact, so decompression succeeds
    // and only the final comparison can fail.
    bad_crc.crc ^= 1;
    auto bad_crc_stored = make_entry("bad-crc-stored.txt", 0, bytes("stored"));
    bad_crc_stored.crc = 0;
    auto encrypted = make_entry("secret.txt", 0, bytes("x"));
    // Bit 0 marks an encrypted entry. It is refused on opening, before the data is looked at.
    encrypted.flags = 1;
    auto lzma = make_entry("lzma.bin", 14, bytes("x"));
    auto corrupt = make_entry("corrupt.bin", 8, bytes("x"));
    // The low three bits of the first byte declare a final block of type 3, which DEFLATE
    // reserves, so decoding fails at once.
    corrupt.data = {0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<Entry> entries = {good, bad_crc, bad_crc_stored, encrypted, lzma, corrupt};
    for (std::uint16_t m : {8, 12, 93}) {
        auto cut = make_entry("cut" + std::to_string(m), m, sample(50'000, m));
        // The size in the archive follows the shortened data, so its records agree with each other
        // and the early end shows only while decompressing. The tests expect this to be told apart
        // from corrupt data.
        cut.data.resize(cut.data.size() / 2);
        entries.push_back(cut);
    }
    auto bad_bz = make_entry("corrupt.bz2", 12, sample(1000));
    // Byte 20 lies behind the 4-byte stream header, so the stream is recognised and fails only
    // further in.
    bad_bz.data[20] ^= 0x55;
    auto bad_zst = make_entry("corrupt.zst", 93, sample(1000));
    // Damages the frame's magic number, so the data is not recognised as Zstandard at all.
    bad_zst.data[0] ^= 0x55;
    entries.push_back(bad_bz);
    entries.push_back(bad_zst);

    // `opens` separates entries refused on their directory record from those that fail only once
    // their data is read. An empty `error` means that the read must succeed.
    struct Case {
        std::string name;
        bool opens;         // open_entry succeeds
        std::string error;  // the error's beginning
    };
    const std::vector<Case> cases = {
        {"good.txt", true, ""},
        {"bad-crc.txt", true, "Invalid checksum"},
        {"bad-crc-stored.txt", true, "Invalid checksum"},
        {"secret.txt", false, "unsupported Zip archive: "},
        {"lzma.bin", false, "unsupported Zip archive: compression method 14"},
        {"corrupt.bin", true, "invalid Zip archive: corrupt DEFLATE data"},
        {"cut8", true, "invalid Zip archive: DEFLATE data ends early"},
        {"cut12", true, "invalid Zip archive: bzip2 data ends early"},
        {"cut93", true, "invalid Zip archive: Zstandard data ends early"},
        {"corrupt.bz2", true, "invalid Zip archive: corrupt bzip2 data"},
        {"corrupt.zst", true, "invalid Zip archive: corrupt Zstandard data"},
    };
    for (auto& a : open_both(build(entries), t)) {
        for (const auto& c : cases) {
            auto opened = a.open_entry(*a.find(c.name));
            EXPECT_EQ(bool(opened), c.opens) << c.name;
            auto r = a.read(c.name);
            if (opened) {
                // Into a buffer that held something else: the same answer.
                Bytes into = sample(9000);
                auto again = a.read_into(*opened, into);
                // Both ways of reading must agree on success before either the content or the
                // error text can be compared.
                ASSERT_EQ(bool(again), bool(r)) << c.name;
                if (again)
                    EXPECT_EQ(into, *r) << c.name;
                else
                    EXPECT_EQ(again.error(), r.error()) << c.name;
            }
            if (c.error.empty()) {
                EXPECT_TRUE(r) << c.name << ": " << r.error();
                continue;
            }
            ASSERT_FALSE(r) << c.name;
            // `rfind` with position 0 tests for a prefix, which leaves room for details at the end
            // of the message.
            EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.name << ": " << r.error();
            if (!c.opens) {
                // For an entry that cannot be opened, `read` has to pass on the very error that
                // `open_entry` gives.
                EXPECT_EQ(opened.error(), r.error());
            }
        }
    }
}

TEST(ZipReader, SizeLimitStopsInflating) {
    TempDir t;
    // Zeros compress to very little, so a tiny compressed size says nothing about the 100,000
    // bytes that come out.
    const Bytes zeros(100'000, 0);
    std::vector<Entry> entries;
    for (std::uint16_t m : {0, 8, 12, 93}) {
        entries.push_back(make_entry("honest" + std::to_string(m), m, zeros));
        // Declares a tiny size; only the data tells the truth.
        auto liar = make_entry("liar" + std::to_string(m), m, zeros);
        // Only the declared size is wrong. The CRC still fits the full content, so a checksum
        // comparison alone would not reveal the lie.
        liar.usize = 10;
        entries.push_back(liar);
    }
    for (auto& a : open_both(build(entries), t)) {
        for (std::uint16_t m : {0, 8, 12, 93}) {
            auto name = "honest" + std::to_string(m);
            // One byte below the real size, while the next read uses exactly that size. Together
            // they show that the limit itself is still allowed.
            auto r = a.read(name, 99'999);
            ASSERT_FALSE(r) << name;
            EXPECT_EQ(r.error(), "unsupported Zip archive: entry is larger than the limit of 99999 bytes") << name;
            auto exact = a.read(name, 100'000);
            ASSERT_TRUE(exact) << name << ": " << exact.error();
            EXPECT_EQ(exact->size(), 100'000u);
            // A compressed entry is held to its declaration, whatever the
            // limit; a stored one is what the archive holds.
            auto liar = a.read("liar" + std::to_string(m), 100'000);
            // A stored entry's data is its content, so all 100,000 bytes are returned although 10
            // were declared, and the limit still covers them.
            if (m == 0) {
                EXPECT_TRUE(liar) << liar.error();
            } else {
                ASSERT_FALSE(liar) << m;
                EXPECT_EQ(liar.error(), "invalid Zip archive: entry data is larger than its declared size") << m;
                // Streamed, through a buffer sized by the declaration: the
                // same refusal, and nothing past the declared bytes handed on.
                std::size_t handed = 0;
                // The limit is far above the declared 10 bytes, so the refusal has to come from
                // the declaration.
                auto streamed = a.read_to(
                    *a.open_entry(*a.find("liar" + std::to_string(m))),
                    [&](std::span<const std::uint8_t> piece) {
                        handed += piece.size();
                        return quarvine::Expected<void>{};
                    },
                    100'000);
                ASSERT_FALSE(streamed) << m;
                EXPECT_EQ(streamed.error(), liar.error()) << m;
                // The sink may have had the declared 10 bytes, but nothing beyond them.
                EXPECT_LE(handed, 10u) << m;
            }
        }
    }
}

// Past 1 MiB an entry may inflate at most 1000 times its compressed size:
// a bomb of a few hundred bytes is refused on its declaration, and one that
// declares less than it holds as soon as the data shows it. Real ratios are
// well below (DEFLATE itself stops near 1032:1).
TEST(ZipReader, InflationRatioIsBounded) {
    TempDir t;
    // The bomb holds 8 MiB of zeros, while the size set below claims 512 KiB.
    auto liar = bomb("liar", 12, 8u << 20);
    liar.usize = 1u << 19;  // within the floor: only the data can tell
    // `floor` is exactly 1 MiB, which is not yet past the bound, and is read in spite of its
    // extreme ratio. `real` is larger than that but compresses only modestly, so it passes on its
    // ratio.
    const std::vector<Entry> entries = {bomb("bz", 12, 64u << 20), bomb("zst", 93, 8u << 20), liar,
                                        bomb("floor", 93, 1u << 20), make_entry("real", 8, sample(3u << 20))};
    const std::string ratio = "unsupported Zip archive: entry inflates to more than 1000 times its compressed size";
    for (auto& a : open_both(build(entries), t)) {
        for (const char* name : {"bz", "zst"}) {
            EXPECT_EQ(a.read(name).error(), ratio) << name;
            // The declaration alone is enough to refuse these two, with the same text that a read
            // gives.
            EXPECT_EQ(a.check_declared(*a.find(name)).error(), ratio) << name;
        }
        EXPECT_EQ(a.read("liar").error(), "invalid Zip archive: entry data is larger than its declared size");
        // The understated size passes the check beforehand. `check_declared` is therefore no
        // promise that reading will succeed.
        EXPECT_TRUE(a.check_declared(*a.find("liar")));
        EXPECT_EQ(a.read("floor")->size(), 1u << 20);
        EXPECT_EQ(a.read("real")->size(), 3u << 20);
    }
}

// A streamed read hands over the same bytes as a whole read, in pieces of at
// most 256 KiB, and checks the CRC; a sink that fails ends it with its text.
TEST(ZipReader, StreamedReads) {
    TempDir t;
    // More than five times the 256 KiB piece size, so at least six pieces are needed.
    const Bytes big = sample(1'500'000);
    std::vector<Entry> entries;
    for (std::uint16_t m : {0, 8, 12, 93}) entries.push_back(make_entry("m" + std::to_string(m), m, big));
    auto bad = make_entry("bad", 8, big);
    bad.crc ^= 1;
    entries.push_back(bad);
    for (auto& a : open_both(build(entries), t)) {
        for (std::uint16_t m : {0, 8, 12, 93}) {
            const auto name = "m" + std::to_string(m);
            Bytes got;
            std::size_t largest = 0;
            auto n = a.read_to(*a.open_entry(*a.find(name)), [&](std::span<const std::uint8_t> piece) {
                got.insert(got.end(), piece.begin(), piece.end());
                // Remembers the largest piece, so that the bound can be checked once after the
                // read.
                largest = std::max(largest, piece.size());
                return quarvine::Expected<void>{};
            });
            ASSERT_TRUE(n) << name << ": " << n.error();
            // On success the result is the number of bytes handed over.
            EXPECT_EQ(*n, big.size()) << name;
            EXPECT_EQ(got, big) << name;
            EXPECT_LE(largest, 256u << 10) << name;
            auto limited = a.read_to(
                *a.open_entry(*a.find(name)), [](auto) { return quarvine::Expected<void>{}; }, 1'000'000);
            // The limit covers streamed reads too, with the same text as for whole reads.
            EXPECT_EQ(limited.error(), "unsupported Zip archive: entry is larger than the limit of 1000000 bytes");
        }
        // The checksum covers the whole content, so a caller should not rely on what its sink
        // received until `read_to` has returned success.
        auto crc = a.read_to(*a.open_entry(*a.find("bad")), [](auto) { return quarvine::Expected<void>{}; });
        EXPECT_EQ(crc.error(), "Invalid checksum");
        int calls = 0;
        auto stopped = a.read_to(*a.open_entry(*a.find("m8")), [&](auto) -> quarvine::Expected<void> {
            ++calls;
            return quarvine::make_error("disk full");
        });
        EXPECT_EQ(stopped.error(), "disk full");
        // After the first failure the sink must not be called again; its error is returned
        // unchanged.
        EXPECT_EQ(calls, 1);
    }
}

TEST(ZipReader, DamagedArchives) {
    TempDir t;
    // `a.txt` comes first and starts at offset 0. The byte positions used below rest on this order
    // and on both names being 5 bytes long.
    const Bytes archive = build({make_entry("a.txt", 8, sample(3000)), make_entry("b.txt", 0, bytes("bee"))});
    const std::string no_end = "invalid Zip archive: Could not find central directory end";
    struct Case {
        std::string label;
        Bytes bytes;
        std::string open_error;  // empty: opens, and reading a.txt must fail
    };
    Bytes bad_local = archive;
    // Breaks the signature of the first local header. The directory is intact, so opening works
    // and only the read fails.
    bad_local[0] = 'X';
    Bytes short_data = archive;  // the first entry's data cut: the directory moves too
    // The local header and name take 30 + 5 = 35 bytes, so the cut of 500 bytes starts inside the
    // compressed data. The directory moves back by 500 while the end record still gives its old
    // offset.
    short_data.erase(short_data.begin() + 40, short_data.begin() + 540);
    Bytes long_entry = archive;  // the directory claims more data than there is
    // Counts back from the end: 22 bytes of end record, two directory headers of 46 and two names
    // of 5. The result is the start of the record for `a.txt`.
    std::size_t cd = archive.size() - 22 - 2 * 46 - 10;
    // The compressed size is the 4-byte field at offset 20. Setting its third byte to 0x7F makes
    // it at least 0x7F0000, over 8 million bytes, far more than the archive holds.
    long_entry[cd + 20 + 2] = 0x7F;
    std::vector<Case> cases = {
        {"text file", bytes("<GDTF DataVersion=\"1.2\"/>\n"), no_end},
        {"empty file", {}, no_end},
        {"end record cut off", Bytes(archive.begin(), archive.end() - 1), no_end},
        {"cut inside the directory", Bytes(archive.begin(), archive.end() - 30), no_end},
        {"bad local header", bad_local, ""},
        {"data cut out", short_data, "invalid Zip archive: "},
        {"entry past the end", long_entry, ""},
    };
    // An end record that counts more entries than the directory holds.
    Bytes overcount = archive;
    // In the 22-byte end record the total count is at offset 10 and the count for this disk at
    // offset 8, which are 12 and 14 bytes from the end. Both are raised from 2 to 200, so they
    // still agree with each other.
    overcount[overcount.size() - 12] = 200;
    overcount[overcount.size() - 14] = 200;
    cases.push_back({"entry count too high", overcount, "invalid Zip archive: "});
    for (const auto& c : cases) {
        auto m = zip::Archive::open_memory(c.bytes);
        save(t.path() / "d.zip", c.bytes);
        auto f = zip::Archive::open_file(t.path() / "d.zip");
        // These archives are refused on opening, with the same text from memory and from a file,
        // so the source does not show in the message.
        if (!c.open_error.empty()) {
            ASSERT_FALSE(m) << c.label;
            EXPECT_EQ(m.error().rfind(c.open_error, 0), 0u) << c.label << ": " << m.error();
            ASSERT_FALSE(f) << c.label;
            EXPECT_EQ(f.error(), m.error()) << c.label;
            continue;
        }
        // The remaining cases open, because their directory can be read, and the damage appears
        // when the entry is fetched.
        ASSERT_TRUE(m) << c.label << ": " << m.error();
        auto r = m->read("a.txt");
        ASSERT_FALSE(r) << c.label;
        EXPECT_EQ(r.error().rfind("invalid Zip archive: ", 0), 0u) << c.label << ": " << r.error();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->read("a.txt").error(), r.error());
    }
}

TEST(ZipReader, FileOpenErrorsAreTheSystemsText) {
    TempDir t;
    auto missing = zip::Archive::open_file(t.path() / "missing.zip");
    ASSERT_FALSE(missing);
    // The message is the system's own text with its error number, here as Linux words it. It has
    // no archive prefix, so a caller can tell a file problem from a damaged archive.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    // The path exists but is a directory, so this has to fail with its own error and not as a
    // missing end record.
    auto dir = zip::Archive::open_file(t.path());
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), "Is a directory (os error 21)");
    EXPECT_FALSE(zip::File::open(t.path() / "missing.zip"));
}

// Archives written by other tools: the Info-ZIP command line (stored,
// DEFLATE, bzip2, and streamed entries with data descriptors and ZIP64
// local extras).
TEST(ZipReader, ArchivesFromTheZipTool) {
    // Tries the tool first, so that a machine without it skips the test instead of failing.
    if (std::system("zip -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "the zip tool is not installed";
    TempDir t;
    const Bytes content = sample(200'000);
    save(t.path() / "content.bin", content);
    write_file(t.path() / "sub/note.txt", "note");
    for (std::string flags : {"-0", "-6", "-Z bzip2"}) {
        // zip updates an archive that already exists, so the one from the previous round has to go
        // or its entries could be kept with the old method.
        fs::remove(t.path() / "tool.zip");
        // Changing into the directory keeps the stored names relative, as the lookups below
        // expect. `-r` also stores `sub/` as an entry of its own.
        std::string cmd = "cd '" + t.str() + "' && zip -q -r " + flags + " tool.zip content.bin sub";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        auto a = zip::Archive::open_file(t.path() / "tool.zip");
        ASSERT_TRUE(a) << flags << ": " << a.error();
        EXPECT_EQ(*a->read("content.bin"), content) << flags;
        EXPECT_EQ(text(*a->read("sub/note.txt")), "note") << flags;
        EXPECT_TRUE(a->find("sub/"));
    }
    // Output into a pipe cannot be rewound to fill in the sizes, so the tool has to write them
    // after the data. Input from standard input is stored under the name `-`.
    std::string cmd = "cd '" + t.str() + "' && zip -q - - < content.bin | cat > streamed.zip";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto s = zip::Archive::open_file(t.path() / "streamed.zip");
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(s->entry(0).flags & 8);  // written with a data descriptor
    EXPECT_EQ(*s->read("-"), content);
    // Confirms that the file the tool compressed still held the expected content.
    EXPECT_EQ(load(t.path() / "content.bin"), content);
}

// The real GDTF and MVR files made by other tools: every entry reads, and
// reads the same as libarchive reads it.
TEST(ZipReader, RealFilesMatchLibarchive) {
    const fs::path root = quarvine::testing::testdata_dir();
    // Skips the test where the sample files are not present. The `mvr` directory is optional, as
    // the loop passes over a missing one.
    QUARVINE_SKIP_WITHOUT(root / "gdtf");
    std::size_t files = 0;
    for (const char* sub : {"gdtf", "mvr"}) {
        if (!fs::is_directory(root / sub)) continue;
        for (const auto& de : fs::directory_iterator(root / sub)) {
            auto ext = de.path().extension();
            if (ext != ".gdtf" && ext != ".mvr") continue;
            // Adds the file name to any failure below, which would otherwise not show which
            // archive it came from.
            SCOPED_TRACE(de.path().filename().string());
            auto a = zip::Archive::open_file(de.path());
            ASSERT_TRUE(a) << a.error();
            auto seen = read_with_libarchive(load(de.path()));
            // Fatal, because the loop pairs the two lists by index. It also relies on both readers
            // listing the entries in the same order.
            ASSERT_EQ(a->size(), seen.size());
            for (std::size_t i = 0; i < a->size(); ++i) {
                EXPECT_EQ(a->entry(i).name, seen[i].name);
                auto r = a->read(i);
                ASSERT_TRUE(r) << a->entry(i).name << ": " << r.error();
                EXPECT_EQ(*r, seen[i].data) << a->entry(i).name;
            }
            ++files;
        }
    }
    // Guards against a pass that proves nothing, such as a directory with no matching files: at
    // least 11 have to be compared.
    EXPECT_GT(files, 10u);
}

}  // namespace
