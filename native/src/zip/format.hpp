// Byte-level helpers shared by the ZIP reader and writer: little-endian
// fields and the record signatures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarvine::zip::detail {

// Decodes and appends the fixed-width little-endian fields of ZIP records one byte at a time, so
// host byte order and pointer alignment do not matter. The `le` functions take a bare pointer and
// check no bounds: the caller must already know that the 2, 4 or 8 bytes exist. `Out` goes the
// other way and builds wider fields from narrower ones, low half first.
inline constexpr std::uint32_t kLocalSig = 0x04034b50;
inline constexpr std::uint32_t kCentralSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kEnd64Sig = 0x06064b50;
inline constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
inline constexpr std::uint16_t kZip64Extra = 0x0001;
inline constexpr std::uint16_t kTimestampExtra = 0x5455;

// These sizes cover the fixed part of a record; a name, extra field or comment that follows has
// its length stored inside that part.
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kEnd64Size = 56;
inline constexpr std::size_t kEnd64LocatorSize = 20;

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 as a signed
// int would overflow. The bytes 50 4b 03 04 give 0x04034b50.
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Appends little-endian fields to a byte buffer.
class Out {
public:
    // Only a reference is kept, so the buffer must outlive this object.
    explicit Out(std::vector<std::uint8_t>& buf) : buf_(buf) {}
    Out& u8(std::uint8_t v) {
        buf_.push_back(v);
        return *this;
    }
    Out& u16(std::uint16_t v) {
        buf_.push_back(static_cast<std::uint8_t>(v));
        buf_.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Out& u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        return u16(static_cast<std::uint16_t>(v >> 16));
    }
    Out& u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        return u32(static_cast<std::uint32_t>(v >> 32));
    }
    Out& bytes(std::string_view s) {
        buf_.insert(buf_.end(), s.begin(), s.end());
        return *this;
    }
    Out& bytes(std::span<const std::uint8_t> s) {
        buf_.insert(buf_.end(), s.begin(), s.end());
        return *this;
    }

private:
    std::vector<std::uint8_t>& buf_;
};

}  // namespace quarvine::zip::detail
