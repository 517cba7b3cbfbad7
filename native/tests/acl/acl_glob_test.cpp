/*
 * Checks how glob patterns compile and match, in the two modes the permission code relies on. Text
 * mode serves window labels and URLs, where "*" runs over any character. Path mode keeps "*"
 * inside one component and lets "**" cross them. Compiling comes first and may fail with an error,
 * and only a compiled pattern can be matched. The later tests cover refused patterns, escaping and
 * matching time.
 */
#include <gtest/gtest.h>

#include "acl/glob.hpp"

using quarvine::acl::Glob;

namespace {

struct Case {
    const char* pattern;
    Glob::Mode mode;
    const char* text;
    bool matches;
};

constexpr auto P = Glob::Mode::path;
constexpr auto T = Glob::Mode::text;

TEST(Glob, MatchesLikeAShellPattern) {
    const Case cases[] = {
        // labels: exact and case-sensitive
        {"main", T, "main", true},
        {"main", T, "Main", false},
        {"main", T, "main2", false},
        {"main", T, "", false},
        {"ma?n", T, "main", true},
        {"m*", T, "main", true},
        {"*", T, "", true},
        // URLs: "*" runs over "/"
        {"https://*", T, "https://example.com/a/b?c=1", true},
        {"https://*", T, "https://", true},
        {"https://*", T, "HTTPS://example.com", false},
        {"https://*", T, "http://example.com", false},
        {"mailto:*", T, "mailto:a@b.c", true},
        {"tel:*", T, "ftp://tel:1", false},
        // paths: "*" stays within one component, "**" crosses them
        {"/h/u/*", P, "/h/u/a", true},
        {"/h/u/*", P, "/h/u/a/b", false},
        {"/h/u/*", P, "/h/u/.hidden", true},
        {"/h/u/**", P, "/h/u/a/b/c", true},
        {"/h/u/**", P, "/h/u", false},
        {"/h/u/**", P, "/h/uv/a", false},
        {"/h/u", P, "/h/u", true},
        {"/h/u", P, "/h/u/a", false},
        {"/**/data/exports", P, "/data/exports", true},
        {"/**/data/exports", P, "/mnt/x/data/exports", true},
        {"/**/data/exports", P, "/mnt/x/data/exports/a", false},
        {"/**/data/exports", P, "/mnt/xdata/exports", false},
        {"/h/**/x", P, "/h/x", true},
        {"/h/**/x", P, "/h/a/b/x", true},
        {"/h/?", P, "/h//", false},
        {"/h/[ab]c", P, "/h/bc", true},
        {"/h/[!ab]c", P, "/h/cc", true},
        {"/h/[!ab]c", P, "/h/ac", false},
        {"/h/[a-c]", P, "/h/b", true},
        {"/h/[!a]", P, "/h//", false},
        {"/h/[]]", P, "/h/]", true},
        // code points, not bytes
        {"/h/?", P, "/h/\xc3\xa9", true},
        {"/h/\xc3\xa9*", P, "/h/\xc3\xa9t\xc3\xa9", true},
        {"/h/?", P, "/h/\xff", true},
    };
    for (const Case& c : cases) {
        auto g = Glob::compile(c.pattern, c.mode);
        ASSERT_TRUE(g) << c.pattern << ": " << g.error();
        EXPECT_EQ(g->matches(c.text), c.matches) << c.pattern << " vs " << c.text;
    }
}

TEST(Glob, RejectsMalformedPatterns) {
    // In paths "**" must be a whole component, classes must be closed, and ranges must run
    // upwards.
    for (const char* bad : {"/h/a**", "/h/**b/c", "/h/[ab", "/h/[z-a]", "["}) {
        auto g = Glob::compile(bad, P);
        ASSERT_FALSE(g) << bad;
        EXPECT_NE(g.error().find("invalid glob pattern"), std::string::npos);
    }
    EXPECT_TRUE(Glob::compile("a**b", T));  // outside paths "**" is just a run
}

TEST(Glob, EscapedTextMatchesOnlyItself) {
    // Unescaped, this text would match "/home/a1/yzx": "[1]" takes 1, "*" takes y and "?" takes z.
    const std::string name = "/home/a[1]/*?x";
    auto g = Glob::compile(Glob::escape(name), P);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->matches(name));
    EXPECT_FALSE(g->matches("/home/a1/yzx"));
    EXPECT_FALSE(g->has_recursive_wildcard());
}

TEST(Glob, ManyWildcardsStayTractable) {
    // A pattern of many runs against a long near-miss: the matcher must not
    // backtrack exponentially.
    std::string pattern, text(4000, 'a');
    // The text has no "b", so the match must fail, but trying every way to share 4000 letters
    // among 30 stars would never finish.
    for (int i = 0; i < 30; ++i) pattern += "*a";
    pattern += "b";
    auto g = Glob::compile(pattern, T);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->matches(text));
}

}  // namespace
