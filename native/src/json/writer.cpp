/*
 * Appends strings, floating-point values, byte arrays and integers as JSON text to the end of a
 * caller's string. Quoted text is first scanned: plain ASCII is copied whole, anything else is
 * checked as UTF-8, repaired if broken, and then escaped. The free functions put no separator in
 * front of what they write. Writer adds that before calling them, so its two integer members
 * append digits only.
 */
#include "json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/files.hpp"
#include "common/float_text.hpp"
#include "common/utf8.hpp"

namespace quarvine::json {

namespace {

// True when one of the eight bytes is a control character, a quote or a
// backslash; never for a word without one.
inline bool needs_escape(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    // XOR makes a byte zero exactly where it equals the character sought, so one zero-byte test
    // serves both.
    const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
    // Subtracting sets a byte's top bit when it borrows: 0x1F - 0x20 gives 0xFF. The "& ~" drops
    // bytes that had the bit already, so 0xC3 in UTF-8 text does not count. A borrow can also mark
    // the byte above a real hit, so the result tells whether, not where.
    return (((w - ones * 0x20) & ~w) | ((q - ones) & ~q) | ((b - ones) & ~b)) & highs;
}

// Bytes from 0x80 up pass unchanged, so the caller must hand in valid UTF-8.
void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the bytes not yet copied
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Most texts need no escape at all: passed over eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            if (needs_escape(w)) break;
            i += 8;
        }
        // Covers the word that stopped the fast scan, or a tail under eight bytes; then the fast
        // scan resumes.
        const std::size_t stop = std::min(n, i + 8);
        for (; i < stop; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            // Copies the unescaped run before this byte. For a"b, "a" goes out here, then the
            // escape, and "b" after the loop.
            out.append(text.substr(plain, i - plain));
            plain = i + 1;
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
            }
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

// ASCII that needs no escape, the common case: copied as it is.
bool is_plain(std::string_view text) {
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if ((w & highs) || needs_escape(w)) return false;
    }
    for (; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

// `text` must not view `out` itself: appending may reallocate the buffer under it.
void append_quoted(std::string& out, std::string_view text) {
    if (is_plain(text)) {
        out += '"';
        out += text;
        out += '"';
    } else if (files::is_valid_utf8(text))
        append_escaped(out, text);
    else
        append_escaped(out, to_valid_utf8(text));
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

void append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    const ShortestDigits d = shortest_digits(value);
    const std::string& digits = d.digits;
    const int len = static_cast<int>(digits.size());
    const int point = d.point;  // digits before the decimal point
    if (d.negative) out += '-';
    // The value is 0.DIGITS times ten to `point`. Digits "2" with point 1 give "2.0"; 1e15 (point
    // 16) is still written out, 1e16 is not.
    if (point >= len && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - len), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // Here `point` is below `len`, so at least one digit follows the dot.
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // Digits "1" with point -3 give "0.0001".
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // One digit stands before the dot, hence the exponent point - 1: "15" with point 21 gives
        // "1.5e20".
        out += digits[0];
        if (len > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
}

void append_byte_array(std::string& out, std::span<const std::uint8_t> bytes) {
    // Pre-size: at most 4 characters per byte ("255,").
    out.reserve(out.size() + bytes.size() * 4 + 2);
    out.push_back('[');
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(',');
        unsigned v = bytes[i];
        if (v >= 100) {
            buf[0] = static_cast<char>('0' + v / 100);
            buf[1] = static_cast<char>('0' + (v / 10) % 10);
            buf[2] = static_cast<char>('0' + v % 10);
            out.append(buf, 3);
        } else if (v >= 10) {
            buf[0] = static_cast<char>('0' + v / 10);
            buf[1] = static_cast<char>('0' + v % 10);
            out.append(buf, 2);
        } else {
            out.push_back(static_cast<char>('0' + v));
        }
    }
    out.push_back(']');
}

void Writer::append_integer(std::int64_t value) {
    char buf[24];
    // The longest 64-bit values take 20 characters, so the conversion cannot run out of room. No
    // NUL is written; r.ptr marks the end.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

// Kept apart from the signed form so that values above the signed maximum keep their size.
void Writer::append_integer(std::uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

}  // namespace quarvine::json
