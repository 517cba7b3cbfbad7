/*
 * Copies text and puts U+FFFD where bytes do not form valid UTF-8; text that already passes the
 * check is copied as it is.
 */
#include "common/utf8.hpp"

#include "common/files.hpp"

namespace quarvine {

std::string to_valid_utf8(std::string_view s) {
    if (files::is_valid_utf8(s)) return std::string(s);
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t need = 0;
        // Bounds for the second byte. Narrowing them refuses overlong forms (E0, F0), surrogates
        // (ED) and values above U+10FFFF (F4).
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            need = 1;
        else if (c == 0xE0)
            need = 2, lo = 0xA0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            need = 2;
        else if (c == 0xED)
            need = 2, hi = 0x9F;
        else if (c == 0xF0)
            need = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3)
            need = 3;
        else if (c == 0xF4)
            need = 3, hi = 0x8F;
        // No sequence starts with this byte: a stray continuation byte, C0, C1, or F5 and above.
        if (need == 0) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        // Take the longest valid prefix of the sequence; a broken one becomes
        // a single replacement character.
        std::size_t j = i + 1, k = 0;
        for (; k < need && j < n; ++k, ++j) {
            unsigned b = static_cast<unsigned char>(s[j]);
            if (b < (k == 0 ? lo : 0x80u) || b > (k == 0 ? hi : 0xBFu)) break;
        }
        if (k == need)
            out.append(s.substr(i, need + 1));
        else
            out.append(kReplacement);
        // The byte that broke a sequence is not consumed, since it may start the next character:
        // E2 82 41 gives one replacement, then "A".
        i = j;
    }
    return out;
}

}  // namespace quarvine
