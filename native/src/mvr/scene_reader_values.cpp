/*
 * Turns property text into numbers, DMX addresses, colours and flags, reporting unreadable text as
 * an empty optional, or as false for flags. Integer parsing checks for bare digits first and then
 * converts, so overflow is the remaining way to fail. Floating-point parsing trims surrounding
 * whitespace, while integers, addresses and flags must match without any. The functions share no
 * state and can be called in any order.
 */
#include "mvr/scene_reader_values.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace quarvine::mvr {

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The digit check comes first because from_chars would accept a minus sign for a signed T and
// would stop quietly at trailing text.
template <class T>
std::optional<T> digits_as(std::string_view s) {
    if (!all_digits(s)) return std::nullopt;
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<double> read_float(std::string_view s) {
    s = trim(s);
    // from_chars takes no leading plus, so it is removed here; the next check keeps "+-1" from
    // then passing as -1.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (p != s.data() + s.size()) return std::nullopt;
    if (ec != std::errc()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> read_number(std::string_view text) {
    auto v = read_float(text);
    // from_chars also reads "inf" and "nan", which are turned away here.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<std::int64_t> read_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!all_digits(text)) return std::nullopt;
    if (negative) {
        // Parse with the sign so that the most negative value fits.
        std::string with_sign = "-" + std::string(text);
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(with_sign.data(), with_sign.data() + with_sign.size(), v);
        if (ec != std::errc() || p != with_sign.data() + with_sign.size()) return std::nullopt;
        return v;
    }
    return digits_as<std::int64_t>(text);
}

std::optional<std::uint32_t> read_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return digits_as<std::uint32_t>(text);
}

std::optional<DmxAddress> read_dmx_address(std::string_view text) {
    auto dot = text.find('.');
    if (dot == std::string_view::npos) {
        auto abs = read_unsigned(text);
        if (!abs) return std::nullopt;
        // Zero must leave before the subtraction below, where the unsigned value would wrap. For
        // the rest, 512 gives 1.512 and 513 gives 2.1.
        if (*abs == 0) return DmxAddress{};
        return DmxAddress{(*abs - 1) / 512 + 1, (*abs - 1) % 512 + 1};
    }
    auto universe = read_unsigned(text.substr(0, dot));
    auto address = digits_as<std::uint32_t>(text.substr(dot + 1));
    // In the dotted form a zero on either side is a failure, not unpatched, so "0.0" gives
    // nothing.
    if (!universe || !address || *universe == 0 || *address == 0 || *address > 512) return std::nullopt;
    return DmxAddress{*universe, *address};
}

std::optional<importer::ImportedColor> read_color(std::string_view text) {
    double v[3];
    int n = 0;
    for (;;) {
        auto comma = text.find(',');
        // Without a comma, substr takes all the remaining text. "0.3,x,0.4,50" skips the x and
        // yields 0.3, 0.4, 50.
        if (auto f = read_float(text.substr(0, comma)); f && n < 3) v[n++] = *f;
        if (comma == std::string_view::npos || n == 3) break;
        text.remove_prefix(comma + 1);
    }
    if (n < 3) return std::nullopt;
    return importer::ImportedColor{v[0], v[1], v[2]};
}

bool read_flag(std::string_view text) {
    auto is = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
        return true;
    };
    return is("yes") || is("true") || text == "1";
}

}  // namespace quarvine::mvr
