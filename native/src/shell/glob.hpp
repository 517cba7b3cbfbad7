// Glob patterns for labels, paths and URLs, compiled once and matched often.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace quarvine::shell {

// "*" matches a run of characters, "?" one character, "[...]" a class
// ("[!...]" negated, "a-z" ranges), "\\" escapes the next character. With
// `literal_separator`, "*", "?" and classes never match "/" and a whole
// component "**" matches any number of components (paths); without it "*"
// also crosses "/" (labels, URLs).
class Glob {
public:
    static Expected<Glob> compile(std::string_view pattern, bool literal_separator);

    bool matches(std::string_view text) const;
    const std::string& source() const { return source_; }
    bool recursive() const { return recursive_; }

private:
    enum class Kind { literal, any_char, any_run, any_depth, char_class };
    struct Token {
        Kind kind = Kind::literal;
        char ch = 0;                                // literal
        bool negated = false;                       // char_class
        std::vector<std::pair<char, char>> ranges;  // char_class
        static Token of(Kind k, char c = 0) {
            Token t;
            t.kind = k;
            t.ch = c;
            return t;
        }
    };
    bool match_from(std::size_t token, std::string_view text, std::size_t pos) const;
    bool class_matches(const Token& t, char c) const;

    std::string source_;
    std::vector<Token> tokens_;
    bool literal_separator_ = true;
    bool recursive_ = false;
};

// Escapes the glob characters of a literal path (a home folder, a picked path).
std::string glob_escape(std::string_view literal);

}  // namespace quarvine::shell
