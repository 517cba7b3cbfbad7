/*
 * Builds archives with the zip writer, on disk or in memory, and checks what comes back out of
 * them. The main test sends the same entries through both kinds of writer, requires identical
 * bytes, then hands the result to the project's own reader, to libarchive and, where installed, to
 * unzip. The other tests cover the limits: times outside the DOS range, an entry of 4 GiB, more
 * entries than a 16-bit count holds, and calls that must fail. Each archive follows one order: add
 * entries, call finish(), and only then load the file or take the bytes.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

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

// 2024-03-05 14:07:09 UTC
constexpr std::time_t kWhen = 1709647629;

Bytes load(const fs::path& p) {
    auto s = read_file(p);
    return Bytes(s.begin(), s.end());
}

TEST(ZipWriter, EntriesReadBackByThreeReaders) {
    TempDir t;
    const Bytes big = sample(1'000'000);
    const std::vector<std::pair<std::string, Bytes>> entries = {
        {"GeneralSceneDescription.xml", bytes("<GeneralSceneDescription/>")},
        {"empty.bin", {}},
        {"Fixtures/Grüße ß.gdtf", big},
        {"same", bytes("first")},
        {"same", bytes("second")},
    };
    auto w = zip::Writer::create(t.path() / "out.zip");
    ASSERT_TRUE(w) << w.error();
    zip::Writer mem = zip::Writer::in_memory();
    for (const auto& [name, data] : entries) {
        ASSERT_TRUE(w->add(name, data, kWhen));
        // The in-memory writer gets the data in two pieces.
        ASSERT_TRUE(mem.start_entry(name, kWhen));
        std::size_t half = data.size() / 2;
        // For "empty.bin" half is 0, so both pieces are empty and the entry must still come out
        // like the one from add().
        ASSERT_TRUE(mem.write(std::span(data).first(half)));
        ASSERT_TRUE(mem.write(std::span(data).subspan(half)));
    }
    ASSERT_TRUE(w->finish());
    ASSERT_TRUE(mem.finish());
    // The writer is still alive here, so finish() itself must have put the whole archive in the
    // file.
    const Bytes on_disk = load(t.path() / "out.zip");
    // Equal bytes mean that neither the split into pieces nor the destination may influence the
    // compressed output.
    EXPECT_EQ(mem.take_bytes(), on_disk);

    // Ours: every field as written.
    auto a = zip::Archive::open_memory(on_disk);
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = a->entry(i);
        EXPECT_EQ(e.name, entries[i].first);
        EXPECT_EQ(*a->read(i), entries[i].second);
        EXPECT_EQ(e.method, 8);
        EXPECT_EQ(e.flags, i == 2 ? 1 << 11 : 0) << e.name;  // UTF-8 only for the non-ASCII name
        EXPECT_EQ(e.version_made_by >> 8, 3);                // Unix
        // The upper 16 bits hold the Unix mode: a regular file, rw-r--r--.
        EXPECT_EQ(e.external_attributes, 0100644u << 16);
        EXPECT_EQ(e.dos_time, (14 << 11) | (7 << 5) | (9 / 2));
        EXPECT_EQ(e.dos_date, ((2024 - 1980) << 9) | (3 << 5) | 5);
        // The DOS time counts in steps of two seconds and can only say 14:07:08, so the odd second
        // has to come from another field.
        EXPECT_EQ(e.unix_mtime, kWhen);
    }
    // Names may repeat; find() gives the last of them, index 4 and not 3.
    EXPECT_EQ(*a->find("same"), 4u);
    EXPECT_LT(a->entry(2).compressed_size, big.size() / 2);
    // No data descriptors: the local header carries the sizes and CRC.
    EXPECT_EQ(on_disk[6] & 8, 0);
    // Bytes 14 to 17 of the first local header hold the CRC, low byte first. The top byte is
    // widened to unsigned before the shift, as a value of 0x80 or more would not fit a signed int.
    EXPECT_EQ(zipfix::crc(entries[0].second),
              on_disk[14] | (on_disk[15] << 8) | (on_disk[16] << 16) | (std::uint32_t(on_disk[17]) << 24));

    // libarchive: names, contents, time (from the extended timestamp) and mode.
    auto seen = read_with_libarchive(on_disk);
    ASSERT_EQ(seen.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(seen[i].name, entries[i].first);
        EXPECT_EQ(seen[i].data, entries[i].second) << seen[i].name;
        EXPECT_EQ(seen[i].mtime, kWhen);
        EXPECT_EQ(seen[i].mode, 0100644u);
    }

    // The Info-ZIP tester.
    if (std::system("unzip -v > /dev/null 2>&1") == 0) {
        std::string cmd = "unzip -tq '" + t.str("out.zip") + "' > /dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
}

TEST(ZipWriter, DosTimesAreUtcAndClamped) {
    struct Case {
        std::time_t when;
        std::uint16_t time, date;
    };
    const std::vector<Case> cases = {
        {0, 0, (1 << 5) | 1},                                                    // before 1980
        {315532800, 0, (1 << 5) | 1},                                            // 1980-01-01 00:00:00
        {1709647629, (14 << 11) | (7 << 5) | 4, (44 << 9) | (3 << 5) | 5},       // odd seconds round down
        {4354819200, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},  // 2108: past the field's range
    };
    // Times out of range move to the nearest end: 0 becomes 1980-01-01 00:00:00, and the 2108
    // value becomes 2107-12-31 23:59:58.
    for (const auto& c : cases) {
        auto d = zip::dos_date_time(c.when);
        EXPECT_EQ(d.time, c.time) << c.when;
        EXPECT_EQ(d.date, c.date) << c.when;
    }
}

TEST(ZipWriter, RefusesAnEntryOf4GiBAndGoesOn) {
    // Address space only: the refusal comes before any byte is touched.
    const std::size_t four_gib = std::size_t{1} << 32;
    void* p = mmap(nullptr, four_gib, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    std::span<const std::uint8_t> huge(static_cast<const std::uint8_t*>(p), four_gib);

    zip::Writer w = zip::Writer::in_memory();
    ASSERT_TRUE(w.add("before", bytes("a"), kWhen));
    auto r = w.add("huge", huge, kWhen);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Large file option has not been set");
    ASSERT_TRUE(w.start_entry("pieces", kWhen));
    ASSERT_TRUE(w.write(huge.first(10)));
    // 10 + (4 GiB - 10) is exactly 4 GiB, so the limit must apply to the entry's running total and
    // not to a single write.
    auto r2 = w.write(huge.first(four_gib - 10));
    EXPECT_EQ(r2.error(), "Large file option has not been set");
    ASSERT_TRUE(w.add("after", bytes("b"), kWhen));
    ASSERT_TRUE(w.finish());
    munmap(p, four_gib);

    auto a = zip::Archive::open_memory(w.take_bytes());
    ASSERT_TRUE(a);
    // Neither refused entry is listed, not even "pieces", which had already accepted 10 bytes.
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ(a->entry(0).name, "before");
    EXPECT_EQ(a->entry(1).name, "after");
}

TEST(ZipWriter, ManyEntriesGetTheZip64EndRecord) {
    // 65535 entries or more do not fit the classic end record's count.
    zip::Writer w = zip::Writer::in_memory();
    const std::size_t n = 70'000;
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(w.add(std::to_string(i), {}, kWhen));
    ASSERT_TRUE(w.finish());
    Bytes zip = w.take_bytes();
    // The variable zip does not hide the namespace here, because a name before :: is looked up
    // only among namespaces and types.
    auto a = zip::Archive::open_memory(zip);
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->size(), n);
    EXPECT_EQ(a->entry(n - 1).name, std::to_string(n - 1));
    EXPECT_TRUE(a->read(std::to_string(n - 1)));
    EXPECT_EQ(read_with_libarchive(zip).size(), n);
}

TEST(ZipWriter, Failures) {
    TempDir t;
    auto w = zip::Writer::create(t.path() / "missing" / "out.zip");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "No such file or directory (os error 2)");
    zip::Writer m = zip::Writer::in_memory();
    EXPECT_FALSE(m.write(bytes("no entry yet")));
    // A zip header stores the name's length in 16 bits, so 70,000 characters cannot be recorded.
    EXPECT_FALSE(m.add(std::string(70'000, 'n'), bytes("x"), kWhen));
    // The refused calls leave the writer usable: it still finishes as a valid archive with no
    // entries.
    ASSERT_TRUE(m.finish());
    EXPECT_FALSE(m.add("late", bytes("x"), kWhen));
    auto a = zip::Archive::open_memory(m.take_bytes());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), 0u);
}

}  // namespace
