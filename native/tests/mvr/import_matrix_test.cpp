#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "mvr/matrix.hpp"

using namespace quarvine::mvr;

namespace {

std::string compose(std::vector<std::string_view> texts) { return compose_matrix_texts(texts); }

TEST(MatrixText, Composition) {
    struct Case {
        std::vector<std::string_view> texts;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{}, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}"},
        {{"{1,0,0}{0,1,0}{0,0,1}{1000,0,500}"}, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{1000,0,500,1}"},
        // A quarter turn about z, then a child offset of 100 along x.
        {{"{0,1,0}{-1,0,0}{0,0,1}{0,0,0}", "{1,0,0}{0,1,0}{0,0,1}{100,0,0}"},
         "{0,1,0,0}{-1,0,0,0}{0,0,1,0}{0,100,0,1}"},
        // The outer matrix applies last: scale 2 of an offset child.
        {{"{2,0,0}{0,2,0}{0,0,2}{0,0,0}", "{1,0,0}{0,1,0}{0,0,1}{0.1,-2.5,3}"},
         "{2,0,0,0}{0,2,0,0}{0,0,2,0}{0.2,-5,6,1}"},
        // Negative zero is written as 0.
        {{"{-1,0,0}{0,1,0}{0,0,1}{0,0,0}", "{1,0,0}{0,1,0}{0,0,1}{0,0,0}"}, "{-1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}"},
        // Fourth numbers are ignored when reading.
        {{"{1,0,0,9}{0,1,0,9}{0,0,1,9}{5,6,7,9}"}, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{5,6,7,1}"},
        // Unreadable texts count as the identity.
        {{"{1,0}{0,1,0}{0,0,1}{5,6,7}"}, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}"},
        {{"{1,0,0}{0,1,0}{0,0,1}{5,6,7}{1,1,1}"}, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}"},
        {{"{1,0,0}{0,1,0}{0,0,1}{5,x,7}"}, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}"},
        {{"{1,0,0}{0,1,0}{0,0,1}{inf,0,0}"}, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}"},
        {{""}, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}"},
        // Text before the first brace and spaces around numbers are ignored.
        {{" m {1, 0, 0}{0,1,0}{0,0,1}{+1e3,.5,-0.25} "}, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{1000,0.5,-0.25,1}"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (auto t : c.texts) joined += std::string(t) + " | ";
        EXPECT_EQ(compose(c.texts), c.expected) << joined;
    }
}

TEST(MatrixText, NumbersAreShortestWithoutExponent) {
    struct Case {
        double value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        // Shortest digits, as everywhere else, not every digit of the double.
        {482691950800064512.0, "482691950800064500"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-0.0, "0"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_number(out, c.value);
        EXPECT_EQ(out, c.text);
    }
}

TEST(MatrixText, RoundTripsThroughText) {
    // A product written as text reads back to the same numbers.
    Mat4 a = matrix_or_identity("{0.3,0.1,0.7}{0.2,0.9,0.4}{0.5,0.6,0.8}{123.456,-7.89,1e-5}");
    Mat4 b = matrix_or_identity("{0.11,0.22,0.33}{0.44,0.55,0.66}{0.77,0.88,0.99}{1.1,2.2,3.3}");
    Mat4 p = multiply(a, b);
    EXPECT_EQ(matrix_or_identity(format_matrix_text(p)), p);
}

}  // namespace
