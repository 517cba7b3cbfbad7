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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace quarvine::zip {

// Entries larger than this (declared or inflated) are refused, so a crafted
// archive cannot exhaust memory.
inline constexpr std::uint64_t kDefaultMaxEntrySize = 512ull * 1024 * 1024;

struct EntryInfo {
    std::string name;             // UTF-8 (CP437 names are converted)
    std::uint16_t method = 0;     // 0 stored, 8 DEFLATE, 12 bzip2, 93 Zstandard
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint32_t external_attributes = 0;
    bool is_dir() const { return !name.empty() && name.back() == '/'; }
    bool encrypted() const { return flags & 1; }
};

class Archive {
public:
    // Reads the central directory; the entries keep its order.
    static Expected<Archive> open_file(const std::filesystem::path& path);
    static Expected<Archive> open_memory(std::vector<std::uint8_t> bytes);

    std::size_t size() const;
    const EntryInfo& entry(std::size_t index) const;
    // Exact, case-sensitive lookup of a name.
    std::optional<std::size_t> find(std::string_view name) const;

    // Reads one entry whole, decompressed and CRC-checked.
    Expected<std::vector<std::uint8_t>> read(std::size_t index, std::uint64_t max_size = kDefaultMaxEntrySize) const;
    Expected<std::vector<std::uint8_t>> read(std::string_view name, std::uint64_t max_size = kDefaultMaxEntrySize) const;

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

private:
    struct Impl;
    explicit Archive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Writes an archive entry by entry; every entry is DEFLATE-compressed.
class Writer {
public:
    static Expected<Writer> create(const std::filesystem::path& path);

    // `modified` is the entry's time (UTC, stored as DOS time and as an
    // extended timestamp); `mode` the Unix permission bits.
    Expected<void> add(std::string_view name, std::span<const std::uint8_t> data, std::time_t modified,
                       std::uint32_t mode = 0644);
    // Writes the central directory and closes the file.
    Expected<void> finish();

    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;
    ~Writer();

private:
    struct Impl;
    explicit Writer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarvine::zip
