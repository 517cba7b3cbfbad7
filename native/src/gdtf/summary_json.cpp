/*
 * Appends JSON strings and floating-point numbers to the caller's text, leaving strings to the
 * shared quoting routine and rebuilding each finite number from its shortest scientific digits in
 * plain or exponent notation.
 */
#include "gdtf/summary_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "json/json.hpp"

namespace quarvine::gdtf::json_text {

void append_string(std::string& out, std::string_view text) { quarvine::json::append_quoted(out, text); }

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest digits come from the scientific form "d.ddde±x".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    // The copy supplies the terminating null that atoi needs; atoi accepts the sign and leading
    // zeros, so "-07" gives -7.
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int len = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    // Whole values: 1e15 has point 16 and is written out with ".0", while 1e16 has point 17 and
    // becomes "1e16".
    if (point >= len && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - len), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        // 0.00001 has point -4, giving four zeros before the 1; 0.000001 has point -5 and takes
        // the exponent form.
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (len > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
}

}  // namespace quarvine::gdtf::json_text
