/*
 * Splits a finite double into sign, digits and point position by cutting up its scientific form,
 * then lays those parts out as plain decimal text.
 */
#include "common/float_text.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace quarvine {

ShortestDigits shortest_digits(double value) {
    // std::to_chars in scientific form gives the shortest digits that read
    // back as `value`: "d.ddde±x".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    ShortestDigits out;
    if (!sci.empty() && sci.front() == '-') {
        out.negative = true;
        sci.remove_prefix(1);
    }
    auto e = sci.find('e');
    for (char c : sci.substr(0, e))
        if (c != '.') out.digits += c;
    int exponent = 0;
    auto exp_text = sci.substr(e + 1);
    // from_chars accepts no leading plus; left in place, it would make the parse fail and the
    // exponent stay 0.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // `point` counts from before the first digit, scientific form from after it: 1.5 prints as
    // 1.5e+00 and gives point 1.
    out.point = exponent + 1;
    return out;
}

std::string plain_decimal(double value) {
    const ShortestDigits d = shortest_digits(value);
    const int len = static_cast<int>(d.digits.size());
    std::string out;
    if (d.negative) out += '-';
    // 1e20 has one digit and point 21, so 20 zeros follow it.
    if (d.point >= len) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - len), '0');
    } else if (d.point > 0) {
        out.append(d.digits, 0, static_cast<std::size_t>(d.point));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(d.point));
    } else {
        out += "0.";
        // 1e-7 has point -6, so six zeros precede the 1.
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    }
    return out;
}

}  // namespace quarvine
