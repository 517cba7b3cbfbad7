// The strict record reader: values, record rules and every message with the
// position at which reading stopped.
#include <gtest/gtest.h>

#include <string>

#include "json/reader.hpp"

namespace demo {

using namespace quarvine;

// Reads JSON text into plain structs through read_text and checks the values, or the exact message
// with line and column when reading fails. Each struct here is paired with a json_record overload
// that names its fields, binds them to members and says whether they may be missing. The reader
// accepts a record as an object with keys or as an array by position, so the order of the calls in
// a json_record fixes the array form. The structs are chosen to cover the integer widths, optional
// values, nested records and recursion.
struct Inner {
    std::uint32_t n = 0;
    std::optional<std::uint32_t> m;
};

struct Outer {
    std::string name;
    // A missing list leaves this empty, but an explicit null is refused with "expected a
    // sequence", unlike the std::optional members below, which take null as no value.
    std::vector<Inner> items;
    std::optional<std::int64_t> id;
    // An integer in the text is accepted here, so 10 reads as 10.0; the integer members do not
    // accept the reverse, not even 3.0 or 1e2.
    std::optional<double> f;
    std::optional<bool> b;
    std::optional<std::uint64_t> big;
};

// Arrays of itself: "[[[]]]" nests three levels.
struct Node {
    // std::vector may be declared with the still incomplete Node. In array form the brackets
    // alternate between a Node and its kids list, so "[[[]]]" is a Node, its list and one Node
    // inside.
    std::vector<Node> kids;
};

// The argument carries no data and only selects the overload. Its template argument lives in demo,
// so argument-dependent lookup can find the function from the reader's templates.
const json::Record<Inner>& json_record(std::type_identity<Inner>) {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // An optional field may be missing from an object but still needs its place in an array: [7,
    // 8] reads, while [1] fails with "invalid length 1".
    static const auto r = json::Record<Inner>("Inner").required("n", &Inner::n).optional("m", &Inner::m);
    return r;
}

const json::Record<Outer>& json_record(std::type_identity<Outer>) {
    // The text "Outer" is what messages show as "struct Outer". Array positions follow this chain:
    // in ["x", [], 5] the 5 is id. Moving or adding a call changes the array form and the "6
    // elements" in the messages.
    static const auto r = json::Record<Outer>("Outer")
                              .required("name", &Outer::name)
                              .defaulted("items", &Outer::items)
                              .defaulted("id", &Outer::id)
                              .defaulted("f", &Outer::f)
                              .defaulted("b", &Outer::b)
                              .defaulted("big", &Outer::big);
    return r;
}

const json::Record<Node>& json_record(std::type_identity<Node>) {
    // kids has to be defaulted for the nesting test: the innermost [] may be a Node with no
    // values, which would be an error if a field were required.
    static const auto r = json::Record<Node>("Node").defaulted("kids", &Node::kids);
    return r;
}

}  // namespace demo

namespace {

using demo::Inner;
using demo::Node;
using demo::Outer;
using quarvine::json::read_text;

TEST(JsonReader, ReadsRecordsInBothForms) {
    auto o = read_text<Outer>(
        " {\"zzz\": {\"a\": [1, {\"b\": null}, -2.5e3, true], \"c\": \"\\u00e9\"},\n"
        "  \"name\": \"A\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\", \"items\": [{\"n\": 4294967295, \"m\": "
        "null},"
        " [7, 8]], \"id\": -9223372036854775808, \"f\": 10, \"b\": false, \"big\": 18446744073709551615} \r\n\t");
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->name, "A\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_EQ(o->items.size(), 2u);
    EXPECT_EQ(o->items[0].n, 4294967295u);
    EXPECT_FALSE(o->items[0].m);
    // Comparing the optional itself with a value also fails when it is empty, so no separate check
    // is needed before it.
    EXPECT_EQ(o->items[1].n, 7u);
    EXPECT_EQ(o->items[1].m, 8u);
    EXPECT_EQ(o->id, INT64_MIN);
    EXPECT_EQ(o->f, 10.0);
    EXPECT_EQ(o->b, false);
    EXPECT_EQ(o->big, UINT64_MAX);

    // Array form: trailing defaulted values may be left out.
    auto a = read_text<Outer>("[\"x\", [], 5]");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->name, "x");
    EXPECT_EQ(a->id, 5);
    EXPECT_FALSE(a->f);

    // Absent optional and defaulted fields stay empty; null is nothing.
    auto d = read_text<Outer>("{\"name\":\"\",\"id\":null}");
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(d->items.empty());
    EXPECT_FALSE(d->id);
}

TEST(JsonReader, MessagesCarryWhereReadingStopped) {
    // text is a std::string and error a literal; the pair is compared in full, so the wording and
    // the position are both fixed.
    struct Case {
        std::string text;
        const char* error;
    };
    // The column counts the bytes taken on the current line. In {"name":1} the number is byte 9
    // and has been read, so the message says 9; in {"name":[1]} the bracket is only looked at, so
    // it says 8. A value of the wrong kind is an "invalid type", and an integer outside the range
    // an "invalid value". 18446744073709551616 exceeds 64 bits and is therefore reported as a
    // floating point.
    const std::vector<Case> cases = {
        // Whole text.
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n  ", "EOF while parsing a value at line 2 column 2"},
        {"x", "expected value at line 1 column 1"},
        {"{\"name\":\"a\"} x", "trailing characters at line 1 column 14"},
        {"{\"name\":\"a\"}{}", "trailing characters at line 1 column 13"},
        {"\"a\"", "invalid type: string \"a\", expected struct Outer at line 1 column 3"},
        {"null", "invalid type: null, expected struct Outer at line 1 column 4"},
        // Record rules.
        {"{\"items\":[]}", "missing field `name` at line 1 column 12"},
        {"{\n  \"id\": 1\n}", "missing field `name` at line 3 column 1"},
        {"{\"name\":\"a\",\"name\":\"b\"}", "duplicate field `name` at line 1 column 18"},
        {"{\"name\":\"a\",\"id\":null,\"id\":1}", "duplicate field `id` at line 1 column 26"},
        {"[]", "invalid length 0, expected struct Outer with 6 elements at line 1 column 2"},
        {"{\"name\":\"a\",\"items\":[[1]]}",
         "invalid length 1, expected struct Inner with 2 elements at line 1 column 24"},
        {"[\"a\",[],1,2,true,3,4]", "trailing characters at line 1 column 20"},
        // Values by type.
        {"{\"name\":1}", "invalid type: integer `1`, expected a string at line 1 column 9"},
        {"{\"name\":[1]}", "invalid type: sequence, expected a string at line 1 column 8"},
        {"{\"name\":\"a\",\"items\":null}", "invalid type: null, expected a sequence at line 1 column 24"},
        {"{\"name\":\"a\",\"items\":{}}", "invalid type: map, expected a sequence at line 1 column 20"},
        {"{\"name\":\"a\",\"items\":[1]}", "invalid type: integer `1`, expected struct Inner at line 1 column 22"},
        {"{\"name\":\"a\",\"items\":[{\"n\":-1}]}", "invalid value: integer `-1`, expected u32 at line 1 column 28"},
        {"{\"name\":\"a\",\"items\":[{\"n\":4294967296}]}",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 36"},
        {"{\"name\":\"a\",\"items\":[{\"n\":1.5}]}",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 29"},
        {"{\"name\":\"a\",\"id\":3.0}", "invalid type: floating point `3.0`, expected i64 at line 1 column 20"},
        {"{\"name\":\"a\",\"id\":1e2}", "invalid type: floating point `100.0`, expected i64 at line 1 column 20"},
        {"{\"name\":\"a\",\"id\":9223372036854775808}",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 36"},
        {"{\"name\":\"a\",\"big\":-1}", "invalid value: integer `-1`, expected u64 at line 1 column 20"},
        {"{\"name\":\"a\",\"big\":18446744073709551616}",
         "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 38"},
        {"{\"name\":\"a\",\"f\":\"1\"}", "invalid type: string \"1\", expected f64 at line 1 column 19"},
        {"{\"name\":\"a\",\"b\":\"yes\"}", "invalid type: string \"yes\", expected a boolean at line 1 column 21"},
        {"{\"name\":\"a\",\"b\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 17"},
        // Malformed JSON.
        {"{\"name\":\"a\" \"id\":1}", "expected `,` or `}` at line 1 column 13"},
        {"{\"name\" \"a\"}", "expected `:` at line 1 column 9"},
        {"{\"name\":\"a\",}", "trailing comma at line 1 column 13"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"name\":\"a\"", "EOF while parsing an object at line 1 column 11"},
        {"{\"name\":\"a\",\"items\":[{\"n\":1}", "EOF while parsing a list at line 1 column 28"},
        {"{\"name\":\"a\",\"items\":[{\"n\":1} {}]}", "expected `,` or `]` at line 1 column 30"},
        {"{\"name\":\"a\",\"items\":[{\"n\":1},]}", "trailing comma at line 1 column 30"},
        {"{\"name\":\"abc", "EOF while parsing a string at line 1 column 12"},
        {"{\"name\":\"a\\q\"}", "invalid escape at line 1 column 12"},
        {"{\"name\":\"a\\u12G4\"}", "invalid escape at line 1 column 15"},
        {"{\"name\":\"a\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {"{\"name\":\"\\ud800\"}", "unexpected end of hex escape at line 1 column 16"},
        {"{\"name\":\"\\udc00\"}", "lone leading surrogate in hex escape at line 1 column 15"},
        {"{\"name\":\"\xff\"}", "invalid unicode code point at line 1 column 11"},
        {"{\"name\":\"a\",\"b\":tru}", "expected ident at line 1 column 20"},
        {"{\"name\":\"a\",\"b\":nul", "EOF while parsing a value at line 1 column 19"},
        {"{\"name\":\"a\",\"id\":01}", "invalid number at line 1 column 19"},
        {"{\"name\":\"a\",\"id\":-x}", "invalid number at line 1 column 19"},
        {"{\"name\":\"a\",\"f\":1.}", "invalid number at line 1 column 19"},
        {"{\"name\":\"a\",\"f\":1e+}", "invalid number at line 1 column 20"},
        {"{\"name\":\"a\",\"f\":1e400}", "number out of range at line 1 column 21"},
        // Unknown keys are skipped, but their values must be well-formed.
        {"{\"zzz\":[1,],\"name\":\"a\"}", "expected value at line 1 column 11"},
        {"{\"zzz\":{\"a\" 1},\"name\":\"a\"}", "expected `:` at line 1 column 13"},
    };
    // Every case is read as Outer, including those about Inner, which are reached through items.
    for (const auto& c : cases) {
        auto r = read_text<Outer>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(JsonReader, NestingLimitCountsReadValuesOnly) {
    // 127 nested arrays read; the 128th is refused where it opens.
    auto deep = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    // Bracket 127 opens a Node, whose kids may be left out, so the text is complete as well as
    // within the limit.
    EXPECT_TRUE(read_text<Node>(deep(127)));
    auto r = read_text<Node>(deep(128));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");

    // A skipped value is passed over without recursion, however deep.
    auto skipped = read_text<Outer>("{\"zzz\":" + deep(100000) + ",\"name\":\"a\"}");
    // This depth is far beyond the limit of 127, so it would fail if skipped values counted
    // towards it.
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_EQ(skipped->name, "a");
}

TEST(JsonReader, ReadsBytesAndLists) {
    std::vector<std::uint8_t> body{'[', '1', ',', '2', ']'};
    // The same reader takes raw bytes through a span, and a list may be the outermost value
    // without a record around it.
    auto l = read_text<std::vector<std::uint32_t>>(std::span<const std::uint8_t>(body));
    ASSERT_TRUE(l) << l.error();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(*l, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(read_text<std::vector<std::uint32_t>>("[1,2").error(), "EOF while parsing a list at line 1 column 4");
    EXPECT_EQ(read_text<std::vector<std::uint32_t>>("[1,2,]").error(), "trailing comma at line 1 column 6");
}

}  // namespace
