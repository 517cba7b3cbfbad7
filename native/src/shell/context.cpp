/*
 * Splits version text from the right, build part first, then pre-release, then the three numbers,
 * and gives up with nothing at the first part that fails its check.
 */
#include "shell/context.hpp"

#include <cctype>

namespace quarvine::shell {

namespace {

// A numeric identifier: digits, no leading zero unless it is "0".
std::optional<std::uint64_t> number(std::string_view s) {
    // Nineteen digits at most reach 9999999999999999999, which still fits in 64 bits, so the sum
    // below cannot overflow.
    if (s.empty() || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

bool identifiers(std::string_view s) {
    if (s.empty()) return false;
    std::size_t start = 0;
    // Runs one step past the end, so the end closes the last identifier as a dot would: "rc." and
    // "a..b" both fail as empty.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != '.') {
            if (!std::isalnum(static_cast<unsigned char>(s[i])) && s[i] != '-') return false;
            continue;
        }
        if (i == start) return false;
        start = i + 1;
    }
    return true;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    // The build part goes before the search for '-', since it may hold one itself: "1.2.3+a-b" has
    // build "a-b" and no pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!identifiers(v.build)) return std::nullopt;
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (!identifiers(v.pre)) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto d1 = text.find('.');
    auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
    // Exactly two dots must remain.
    if (d2 == std::string_view::npos || text.find('.', d2 + 1) != std::string_view::npos) return std::nullopt;
    auto a = number(text.substr(0, d1)), b = number(text.substr(d1 + 1, d2 - d1 - 1)), c = number(text.substr(d2 + 1));
    if (!a || !b || !c) return std::nullopt;
    v.major = *a;
    v.minor = *b;
    v.patch = *c;
    return v;
}

}  // namespace quarvine::shell
