/*
 * Turns a glob pattern into a flat list of tokens once, then tests texts against that list.
 * Compiling and matching pass their input through the same UTF-8 decoder, so pattern and text are
 * compared character by character, and a malformed byte equals only the same malformed byte. The
 * mode fixed at compile time decides how both the parser and the matcher treat a slash.
 */
#include "acl/glob.hpp"

#include <utility>

namespace quarvine::acl {
namespace {

// Decodes one UTF-8 sequence at `pos`; a byte that starts no valid sequence
// becomes one character of its own (mapped into the low-surrogate range, where
// no valid code point lies, so it only ever equals itself).
char32_t next_char(std::string_view s, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    // Steps over the lead byte alone, so decoding resumes at the very next byte and a broken
    // sequence of three bytes can yield three characters.
    auto invalid = [&] {
        ++pos;
        return static_cast<char32_t>(0xDC00 + b0);
    };
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t len;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07;
    } else {
        return invalid();
    }
    if (pos + len > s.size()) return invalid();
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return invalid();
        cp = (cp << 6) | (b & 0x3F);
    }
    // An overlong form such as C0 AF would otherwise decode to a plain slash, 0x2F. Refusing
    // encoded surrogates as well keeps the range used for stray bytes free of real characters.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid();
    pos += len;
    return cp;
}

std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) out.push_back(next_char(s, pos));
    return out;
}

Error bad_pattern(std::string_view source, std::string_view reason) {
    return make_error("invalid glob pattern `" + std::string(source) + "`: " + std::string(reason));
}

}  // namespace

Expected<Glob> Glob::compile(std::string_view source, Mode mode) {
    Glob g;
    g.source_ = std::string(source);
    g.mode_ = mode;
    const std::vector<char32_t> c = decode(source);
    const std::size_t n = c.size();
    auto push = [&](Kind kind) {
        Token t{};
        t.kind = kind;
        g.tokens_.push_back(t);
    };
    std::size_t i = 0;
    while (i < n) {
        const char32_t ch = c[i];
        if (ch == U'*') {
            std::size_t j = i;
            while (j < n && c[j] == U'*') ++j;
            if (j - i >= 2 && mode == Mode::path) {
                g.recursive_ = true;
                if (i > 0 && c[i - 1] != U'/')
                    return bad_pattern(source, "recursive wildcards must form a single path component");
                if (j == n) {
                    push(Kind::recursive_tail);
                    i = j;
                } else if (c[j] == U'/') {
                    push(Kind::recursive_prefix);
                    i = j + 1;
                } else {
                    return bad_pattern(source, "recursive wildcards must form a single path component");
                }
                continue;
            }
            if (j - i >= 2) g.recursive_ = true;
            if (g.tokens_.empty() || g.tokens_.back().kind != Kind::any_run) push(Kind::any_run);
            i = j;
        } else if (ch == U'?') {
            push(Kind::any_char);
            ++i;
        } else if (ch == U'[') {
            std::size_t k = i + 1;
            Token t{};
            t.kind = Kind::char_class;
            if (k < n && c[k] == U'!') {
                t.negated = true;
                ++k;
            }
            t.ranges_begin = static_cast<std::uint32_t>(g.ranges_.size());
            bool first = true, closed = false;
            while (k < n) {
                // A closing bracket in first place is an ordinary member, which is what lets "[]]"
                // match a bracket; "[]" and "[!]" therefore never close and are refused.
                if (c[k] == U']' && !first) {
                    closed = true;
                    break;
                }
                // A dash makes a range only with a member on both sides; in "[a-]" it stands for
                // itself.
                if (k + 2 < n && c[k + 1] == U'-' && c[k + 2] != U']') {
                    if (c[k] > c[k + 2]) return bad_pattern(source, "invalid range pattern");
                    g.ranges_.emplace_back(c[k], c[k + 2]);
                    k += 3;
                } else {
                    g.ranges_.emplace_back(c[k], c[k]);
                    ++k;
                }
                first = false;
            }
            if (!closed) return bad_pattern(source, "invalid range pattern");
            t.ranges_end = static_cast<std::uint32_t>(g.ranges_.size());
            g.tokens_.push_back(t);
            i = k + 1;
        } else {
            Token t{};
            t.kind = Kind::literal;
            t.ch = ch;
            g.tokens_.push_back(t);
            ++i;
        }
    }
    return g;
}

bool Glob::matches(std::string_view text) const {
    const bool path = mode_ == Mode::path;
    const std::vector<char32_t> s = decode(text);
    const std::size_t n = s.size();
    auto in_class = [&](const Token& t, char32_t ch) {
        // Tested before negation is applied, or "[!a]" would match a slash in a path.
        if (path && ch == U'/') return false;
        bool hit = false;
        for (std::uint32_t r = t.ranges_begin; r < t.ranges_end && !hit; ++r)
            hit = ranges_[r].first <= ch && ch <= ranges_[r].second;
        return hit != t.negated;
    };
    // Backward dynamic programme over (token, position): next[i] tells whether
    // the tokens after the current one match s[i..]. Linear in the product of
    // the two lengths, whatever the pattern, so no input can make it blow up.
    std::vector<char> next(n + 1, 0), cur(n + 1, 0);
    next[n] = 1;
    // Matching "a*" against "ab" starts from {0,0,1}. The star turns that into {1,1,1}, the
    // literal then gives {1,0,0}, and cell 0 says the whole text matches. Each case must write all
    // n + 1 cells, since cur still holds an older row after the swap.
    for (std::size_t t = tokens_.size(); t-- > 0;) {
        const Token& tok = tokens_[t];
        switch (tok.kind) {
            case Kind::literal:
            case Kind::any_char:
            case Kind::char_class:
                cur[n] = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    bool ok;
                    if (tok.kind == Kind::literal)
                        ok = s[i] == tok.ch;
                    else if (tok.kind == Kind::any_char)
                        ok = !(path && s[i] == U'/');
                    else
                        ok = in_class(tok, s[i]);
                    cur[i] = ok && next[i + 1];
                }
                break;
            case Kind::any_run:
                cur[n] = next[n];
                for (std::size_t i = n; i-- > 0;) cur[i] = next[i] || (!(path && s[i] == U'/') && cur[i + 1]);
                break;
            case Kind::recursive_tail:
                cur[n] = next[n];
                for (std::size_t i = n; i-- > 0;) cur[i] = next[i] || cur[i + 1];
                break;
            case Kind::recursive_prefix: {
                // Zero or more whole components, each with its trailing "/".
                cur[n] = next[n];
                bool later = false;
                for (std::size_t i = n; i-- > 0;) {
                    later = later || (s[i] == U'/' && next[i + 1]);
                    cur[i] = next[i] || later;
                }
                break;
            }
        }
        std::swap(cur, next);
    }
    return next[0] != 0;
}

// Works on bytes, as no byte of a multi-byte UTF-8 character can equal one of these ASCII signs.
// "a*" becomes "a[*]"; a dash or an exclamation mark needs no brackets because both are special
// only inside a class.
std::string Glob::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (ch == '?' || ch == '*' || ch == '[' || ch == ']') {
            out += '[';
            out += ch;
            out += ']';
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace quarvine::acl
