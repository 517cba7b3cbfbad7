/*
 * Reads matrix texts into column-major matrices, multiplies them and writes them back. Composition
 * starts at the identity and multiplies the parsed texts in from left to right, with an unreadable
 * text counting as the identity. The writer puts four numbers into a group, and the parser takes
 * the first three and lets further ones pass, so written finite matrices read back.
 */
#include "mvr/matrix.hpp"

#include <charconv>
#include <cmath>

#include "common/float_text.hpp"

namespace quarvine::mvr {

namespace {

std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

bool read_finite(std::string_view s, double& out) {
    s = trim(s);
    // from_chars takes no leading plus sign, so one is removed here; "+-1" and "++1" are refused.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return false;
    }
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // The whole piece must be used up, so "1.5mm" fails, and "inf" or "nan" fails the finite
    // check.
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

}  // namespace

// The right operand applies first, so a is the outer frame: a move by 1000 in x times a move by
// 500 in y gives the origin (1000, 500, 0).
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, c);
            r.at(row, c) = s;
        }
    return r;
}

std::optional<Mat4> parse_matrix_text(std::string_view text) {
    auto open = text.find('{');
    if (open == std::string_view::npos) return std::nullopt;
    text.remove_prefix(open + 1);
    // Starts as the identity and gets rows 0 to 2 filled, so the bottom row stays 0,0,0,1.
    Mat4 m;
    int group = 0;
    for (;;) {
        auto next = text.find('{');
        std::string_view piece = text.substr(0, next);
        if (group == 4) return std::nullopt;
        auto close = piece.find('}');
        // Without a closing brace the rest of the piece is the group; text after the brace is
        // ignored.
        std::string_view inner = piece.substr(0, close);
        double v[3];
        std::size_t found = 0;
        for (;;) {
            auto comma = inner.find(',');
            // Numbers past the third are counted but not read.
            if (found < 3) {
                if (!read_finite(inner.substr(0, comma), v[found])) return std::nullopt;
            }
            ++found;
            if (comma == std::string_view::npos) break;
            inner.remove_prefix(comma + 1);
        }
        if (found < 3) return std::nullopt;
        for (int r = 0; r < 3; ++r) m.at(r, group) = v[r];
        ++group;
        if (next == std::string_view::npos) break;
        text.remove_prefix(next + 1);
    }
    if (group != 4) return std::nullopt;
    return m;
}

void append_number(std::string& out, double v) {
    // A product of huge entries can overflow; such a value stays readable
    // as what it is.
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "nan" : v < 0 ? "-inf" : "inf";
        return;
    }
    if (v == 0) v = 0;  // negative zero
    out += plain_decimal(v);
}

std::string format_matrix_text(const Mat4& m) {
    std::string out;
    out.reserve(64);
    for (int c = 0; c < 4; ++c) {
        out += '{';
        for (int r = 0; r < 4; ++r) {
            if (r) out += ',';
            append_number(out, m.at(r, c));
        }
        out += '}';
    }
    return out;
}

// No texts at all give the identity's text.
std::string compose_matrix_texts(std::span<const std::string_view> texts) {
    Mat4 a;
    for (auto t : texts) a = multiply(a, matrix_or_identity(t));
    return format_matrix_text(a);
}

Mat4 as_reread(const Mat4& m) {
    // Row 3 is left out because parse_matrix_text does not read a group's fourth number.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            if (!std::isfinite(m.at(r, c))) return Mat4{};
    return m;
}

}  // namespace quarvine::mvr
