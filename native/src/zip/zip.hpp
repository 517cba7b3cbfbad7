// ZIP archives: a reader for stored, DEFLATE, bzip2 and Zstandard entries
// (CRC-32 checked) and a writer of DEFLATE entries.
//
// Error texts follow the archive reader's wording: "invalid Zip archive: {}",
// "unsupported Zip archive: {}", "specified file not found in archive",
// "Invalid checksum", and the I/O error's own text.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace quarvine::zip {

// Entries larger than this (declared or inflated) are refused, so a crafted
// archive cannot exhaust memory. Callers that hand bytes on pass their own,
// far lower limit.
inline constexpr std::uint64_t kDefaultMaxEntrySize = 512ull * 1024 * 1024;

// An entry may inflate to at most this many times its compressed size once
// past kRatioFloor bytes. DEFLATE itself cannot pass about 1032:1 and the
// entries of real GDTF and MVR files stay below 30:1; only a crafted bzip2
// or Zstandard stream goes beyond (a 600-byte one gives 512 MiB). Small
// entries of any ratio are harmless, hence the floor.
inline constexpr std::uint64_t kMaxInflationRatio = 1000;
inline constexpr std::uint64_t kRatioFloor = 1u << 20;

inline constexpr std::string_view kNotFound = "specified file not found in archive";
inline constexpr std::string_view kInvalidChecksum = "Invalid checksum";
// The writer's refusal of an entry of 4 GiB or more (it writes no ZIP64 entries).
inline constexpr std::string_view kLargeFile = "Large file option has not been set";

struct EntryInfo {
    std::string name;          // UTF-8 (CP437 names are converted)
    std::uint16_t method = 0;  // 0 stored, 8 DEFLATE, 12 bzip2, 93 Zstandard
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint32_t external_attributes = 0;
    std::uint16_t version_made_by = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    // Modification time from the extended-timestamp extra field, when present.
    std::optional<std::int64_t> unix_mtime;
    // A folder entry: its name ends in "/" or "\".
    bool is_dir() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
    bool encrypted() const { return flags & 1; }
    bool utf8_name() const { return flags & (1u << 11); }
};

// A file opened for reading an archive. Opening is its own step so that
// callers can tell "cannot open the file" from "not a readable archive".
class File {
public:
    // The error is the operating system's text ("... (os error N)").
    static Expected<File> open(const std::filesystem::path& path);
    // Takes over a descriptor the caller opened for reading (and checked).
    static File adopt(int fd) { return File(fd); }

    File(File&&) noexcept;
    File& operator=(File&&) noexcept;
    ~File();

private:
    friend class Archive;
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// An entry whose local header has been checked and whose method is known;
// reading it decompresses and verifies the data.
struct OpenedEntry {
    std::size_t index = 0;
    std::uint64_t data_offset = 0;
};

class Archive {
public:
    // Reads the central directory; the entries keep its order.
    static Expected<Archive> open_file(const std::filesystem::path& path);
    static Expected<Archive> open(File file);
    static Expected<Archive> open_memory(std::vector<std::uint8_t> bytes);

    std::size_t size() const;
    const EntryInfo& entry(std::size_t index) const;
    // Exact, case-sensitive lookup of a name. When several entries share a
    // name, the last in the central directory is the one found.
    std::optional<std::size_t> find(std::string_view name) const;
    // find() with the reader's text for a missing name.
    Expected<std::size_t> locate(std::string_view name) const;

    // Checks the entry's local header, encryption and method without reading
    // its data ("unsupported Zip archive: ..." / "invalid Zip archive: ...").
    Expected<OpenedEntry> open_entry(std::size_t index) const;
    // Reads an opened entry whole, decompressed and CRC-checked. Besides
    // `max_size`, a compressed entry must not inflate beyond its declared
    // size nor beyond kMaxInflationRatio times its compressed size (past
    // kRatioFloor); both are refused as soon as the data shows it.
    Expected<std::vector<std::uint8_t>> read(const OpenedEntry& entry,
                                             std::uint64_t max_size = kDefaultMaxEntrySize) const;
    // The same, into `into`, whose memory is kept and used again: a caller
    // that reads entries of like size one after another holds one buffer
    // instead of having a large block mapped (and its pages faulted in) for
    // each. On an error `into` holds nothing of use.
    Expected<void> read_into(const OpenedEntry& entry, std::vector<std::uint8_t>& into,
                             std::uint64_t max_size = kDefaultMaxEntrySize) const;
    // The same, handing the data to `sink` in pieces of at most 256 KiB
    // instead of holding it whole; the CRC is checked after the last piece
    // (a caller that keeps the data discards it on an error). Returns the
    // number of bytes handed over. A sink error ends the read with its text.
    using ChunkSink = std::function<Expected<void>(std::span<const std::uint8_t>)>;
    Expected<std::uint64_t> read_to(const OpenedEntry& entry, const ChunkSink& sink,
                                    std::uint64_t max_size = kDefaultMaxEntrySize) const;
    // Checks an entry's declared sizes against `max_size` and the inflation
    // ratio without reading it, with the texts read() gives.
    Expected<void> check_declared(std::size_t index, std::uint64_t max_size = kDefaultMaxEntrySize) const;

    // Opens and reads one entry whole, decompressed and CRC-checked.
    Expected<std::vector<std::uint8_t>> read(std::size_t index, std::uint64_t max_size = kDefaultMaxEntrySize) const;
    Expected<std::vector<std::uint8_t>> read(std::string_view name,
                                             std::uint64_t max_size = kDefaultMaxEntrySize) const;

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

private:
    struct Impl;
    explicit Archive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// How the writer keeps an entry's data: DEFLATE (level 6), or stored as it
// is, for data that is compressed already (an archive, a JPEG), where
// deflating again costs time and saves nothing.
enum class Method : std::uint16_t { stored = 0, deflated = 8 };

// Writes an archive entry by entry; every entry carries a UTC timestamp and
// Unix permission bits, and is flagged UTF-8 when its name is not plain
// ASCII.
class Writer {
public:
    static Expected<Writer> create(const std::filesystem::path& path);
    // A writer whose archive stays in memory; take it with take_bytes().
    // `expected_size`, when known, is made room for at once, so a large
    // archive is not copied again each time its buffer grows.
    static Writer in_memory(std::size_t expected_size = 0);

    // `modified` is the entry's time (UTC, stored as DOS time and as an
    // extended timestamp); `mode` the Unix permission bits.
    Expected<void> add(std::string_view name, std::span<const std::uint8_t> data, std::time_t modified,
                       std::uint32_t mode = 0644, Method method = Method::deflated);

    // The same in two steps: start an entry, then write its data in one or
    // more pieces. The entry is completed by the next start or by finish().
    Expected<void> start_entry(std::string_view name, std::time_t modified, std::uint32_t mode = 0644,
                               Method method = Method::deflated);
    Expected<void> write(std::span<const std::uint8_t> data);

    // Writes the central directory and closes the file.
    Expected<void> finish();
    // The finished archive of an in-memory writer (empty for a file writer).
    std::vector<std::uint8_t> take_bytes();

    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;
    ~Writer();

private:
    struct Impl;
    explicit Writer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Names as the archive stores them: CP437 bytes to UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

// The MS-DOS time and date fields for a UTC time (clamped to 1980..2107).
struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};
DosDateTime dos_date_time(std::time_t utc);

}  // namespace quarvine::zip
