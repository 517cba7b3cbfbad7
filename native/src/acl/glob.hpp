// Glob patterns for labels, URLs and paths, compiled once and matched many
// times. Syntax: "?" one character, "*" any run of characters, "[abc]",
// "[a-z]" and "[!...]" character classes, and (for paths) "**" as a whole
// component for any number of components. There is no backslash escape:
// a special character is made literal by enclosing it in brackets ("[*]").
// Matching is case-sensitive and works on UTF-8 code points (bytes that are
// not valid UTF-8 count as one character each).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace quarvine::acl {

class Glob {
public:
    enum class Mode {
        text,  // labels and URLs: "*" also matches "/"
        path,  // file paths: "*", "?" and classes never match "/", "**" crosses components
    };

    static Expected<Glob> compile(std::string_view source, Mode mode);

    bool matches(std::string_view text) const;

    const std::string& source() const { return source_; }
    Mode mode() const { return mode_; }
    bool has_recursive_wildcard() const { return recursive_; }

    // The text with every special character enclosed in brackets, so that the
    // compiled pattern matches exactly that text.
    static std::string escape(std::string_view text);

private:
    enum class Kind : std::uint8_t { literal, any_char, any_run, recursive_prefix, recursive_tail, char_class };
    struct Token {
        Kind kind;
        bool negated = false;
        char32_t ch = 0;
        std::uint32_t ranges_begin = 0, ranges_end = 0;  // into ranges_
    };

    std::string source_;
    Mode mode_ = Mode::text;
    bool recursive_ = false;
    std::vector<Token> tokens_;
    std::vector<std::pair<char32_t, char32_t>> ranges_;
};

}  // namespace quarvine::acl
