// MVR matrix texts: "{ux,uy,uz}{vx,vy,vz}{wx,wy,wz}{ox,oy,oz}", the local
// axes and the origin in the parent's frame (millimetres). Composition works
// on 4x4 matrices whose columns are (u,0), (v,0), (w,0) and (o,1).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarvine::mvr {

inline constexpr std::string_view kIdentityMatrixText = "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}";

// Column-major: element (row r, column c) is at [c * 4 + r].
struct Mat4 {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double at(int r, int c) const { return m[static_cast<std::size_t>(c * 4 + r)]; }
    double& at(int r, int c) { return m[static_cast<std::size_t>(c * 4 + r)]; }
    friend bool operator==(const Mat4&, const Mat4&) = default;
};

Mat4 multiply(const Mat4& a, const Mat4& b);

// Exactly four groups of at least three finite numbers each; nothing when the
// text does not read that way.
std::optional<Mat4> parse_matrix_text(std::string_view text);

// The matrix a text stands for in a composition: the identity when it does
// not read.
inline Mat4 matrix_or_identity(std::string_view text) { return parse_matrix_text(text).value_or(Mat4{}); }

// Four groups of four numbers, each number in its shortest round-trip form
// without exponent ("{1,0,0,0}{0,1,0,0}{0,0,1,0}{1000,0,500,1}").
std::string format_matrix_text(const Mat4& m);

// A finite number written in the shortest form that reads back to the same
// double, without exponent; negative zero as 0.
void append_number(std::string& out, double v);

// The product of the texts, outermost first, as a composed text.
std::string compose_matrix_texts(std::span<const std::string_view> texts);

// A composed result as a later composition reads it back: the text form of a
// product that overflowed does not read, so it stands for the identity.
Mat4 as_reread(const Mat4& m);

}  // namespace quarvine::mvr
