/*
 * Turns text into a form that can stand in XML element content or attribute values, in one pass
 * over its bytes that replaces markup characters and drops what XML cannot hold.
 */
#include "xml/escape.hpp"

namespace quarvine::xml {

void append_escaped(std::string& out, std::string_view v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\'':
                out += "&apos;";
                continue;
            case '\t':
            case '\n':
            case '\r':
                out.push_back(static_cast<char>(c));
                continue;
            default:
                break;
        }
        if (c < 0x20) continue;  // no XML 1.0 document can hold these
        // U+FFFE and U+FFFF (EF BF BE / EF BF BF) are not XML characters either.
        if (c == 0xEF && i + 2 < v.size() && static_cast<unsigned char>(v[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(v[i + 2]) == 0xBE || static_cast<unsigned char>(v[i + 2]) == 0xBF)) {
            // With the loop's own step this passes all three bytes; going on after the first would
            // leave two stray bytes in the output.
            i += 2;
            continue;
        }
        // Bytes of longer UTF-8 sequences are copied one by one, unchanged and without a check.
        out.push_back(static_cast<char>(c));
    }
}

std::string escape(std::string_view text) {
    std::string out;
    // Enough when nothing needs an entity; otherwise the string grows.
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

}  // namespace quarvine::xml
