/*
 * Turns a glob pattern into a list of tokens once, then matches texts against it by walking tokens
 * and text together, going back only at wildcards. Malformed patterns are refused during
 * compilation, so matching has no error path. The separator flag given at compile time shapes both
 * the tokens and the later comparisons, and the whole text must match.
 */
#include "shell/glob.hpp"

namespace quarvine::shell {

Expected<Glob> Glob::compile(std::string_view p, bool literal_separator) {
    Glob g;
    g.source_ = std::string(p);
    g.literal_separator_ = literal_separator;
    for (std::size_t i = 0; i < p.size();) {
        char c = p[i];
        if (c == '\\') {
            if (i + 1 >= p.size()) return make_error("invalid glob pattern `" + g.source_ + "`: dangling escape");
            g.tokens_.push_back(Token::of(Kind::literal, p[i + 1]));
            i += 2;
        } else if (c == '*') {
            std::size_t run = 1;
            while (i + run < p.size() && p[i + run] == '*') ++run;
            bool starts_component = i == 0 || p[i - 1] == '/';
            bool ends_component = i + run == p.size() || p[i + run] == '/';
            if (run >= 2 && literal_separator) {
                // With the separator flag set, "a**", "**b" and "***" are refused; without it, a
                // run of stars of any length becomes one any_run token.
                if (run > 2 || !starts_component || !ends_component)
                    return make_error("invalid glob pattern `" + g.source_ + "`: \"**\" must be a whole component");
                g.tokens_.push_back(Token::of(Kind::any_depth));
                g.recursive_ = true;
                i += run;
                // "a/**/b" matches "a/b" too: the separator after "**" belongs to it.
                if (i < p.size()) ++i;
            } else {
                g.tokens_.push_back(Token::of(Kind::any_run));
                i += run;
            }
        } else if (c == '?') {
            g.tokens_.push_back(Token::of(Kind::any_char));
            ++i;
        } else if (c == '[') {
            Token t = Token::of(Kind::char_class);
            std::size_t j = i + 1;
            if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
                t.negated = true;
                ++j;
            }
            // A "]" in first place is a member, so "[]a]" matches "]" or "a", and "[]" is
            // unclosed.
            bool first = true, closed = false;
            while (j < p.size()) {
                char a = p[j];
                if (a == ']' && !first) {
                    closed = true;
                    ++j;
                    break;
                }
                first = false;
                // In "[a-]" the dash stands before the closing bracket, so "a" and "-" become two
                // single members instead of a range.
                if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
                    t.ranges.emplace_back(a, p[j + 2]);
                    j += 3;
                } else {
                    t.ranges.emplace_back(a, a);
                    ++j;
                }
            }
            if (!closed) return make_error("invalid glob pattern `" + g.source_ + "`: unclosed character class");
            g.tokens_.push_back(std::move(t));
            i = j;
        } else {
            g.tokens_.push_back(Token::of(Kind::literal, c));
            ++i;
        }
    }
    return g;
}

bool Glob::class_matches(const Token& t, char c) const {
    // Tested before negation, since "[!a]" would otherwise accept "/" and cross into the next
    // component.
    if (literal_separator_ && c == '/') return false;
    bool in = false;
    for (auto [lo, hi] : t.ranges)
        if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(lo) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
            in = true;
    return in != t.negated;
}

bool Glob::match_from(std::size_t ti, std::string_view s, std::size_t pos) const {
    while (ti < tokens_.size()) {
        const Token& t = tokens_[ti];
        switch (t.kind) {
            case Kind::literal:
                if (pos >= s.size() || s[pos] != t.ch) return false;
                ++pos;
                ++ti;
                break;
            case Kind::any_char:
                if (pos >= s.size() || (literal_separator_ && s[pos] == '/')) return false;
                ++pos;
                ++ti;
                break;
            case Kind::char_class:
                if (pos >= s.size() || !class_matches(t, s[pos])) return false;
                ++pos;
                ++ti;
                break;
            case Kind::any_run:
                // Tries the shortest run first, the empty one included. With the separator flag,
                // "*.txt" fails on "a/b.txt" because the run stops at index 1; without it, the run
                // grows to "a/b" and matches.
                for (std::size_t end = pos;; ++end) {
                    if (match_from(ti + 1, s, end)) return true;
                    if (end >= s.size() || (literal_separator_ && s[end] == '/')) return false;
                }
            case Kind::any_depth: {
                // Zero or more whole components, then the rest at a component start.
                if (ti + 1 == tokens_.size()) return true;
                for (std::size_t start = pos; start <= s.size(); ++start) {
                    if ((start == pos || s[start - 1] == '/') && match_from(ti + 1, s, start)) return true;
                }
                return false;
            }
        }
    }
    return pos == s.size();
}

bool Glob::matches(std::string_view text) const { return match_from(0, text, 0); }

// The inverse of the escape rule in compile: "a[1]" becomes "a\[1\]", which compiles to plain
// literals.
std::string glob_escape(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    for (char c : literal) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace quarvine::shell
