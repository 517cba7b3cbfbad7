// The pull reader's events and failure texts, as a table of small documents.
#include "xml/pull_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xml = quarvine::xml;

namespace {

// One line per event: <a k="v">, </a>, <a/>, T"text", C"cdata", then EOF or
// the error text. Attribute values are decoded; a bad one shows as !{error}.
std::string trace(std::string_view doc, xml::ReaderOptions options = {}) {
    // The reader is given a view of `doc`, so the caller's text has to outlive this call. That
    // holds for the literals and table rows passed in.
    xml::PullReader reader(doc, options);
    std::string out;
    // The bound turns a reader that never reaches `eof` or an error into the text LOOP, which
    // fails the comparison instead of hanging the run. It leaves room for 10000 events, far more
    // than any row of the table yields.
    for (int guard = 0; guard < 10000; ++guard) {
        auto ev = reader.next();
        // The events gathered so far stay in front of the error, so a row also pins how far
        // reading got: `<a></b>` gives `<a>` and then the error.
        if (!ev) return out + "ERR " + ev.error();
        switch (ev->kind) {
            // Both kinds carry a name and attributes and share this code. Only the closing
            // characters differ, chosen further down by `is_empty()`.
            case xml::EventKind::start:
            case xml::EventKind::empty: {
                out += "<" + std::string(ev->name);
                auto attrs = ev->attributes();
                // There are two layers here: the outer value turns false when the attributes run
                // out, the inner one when a single attribute is malformed.
                while (auto a = attrs.next()) {
                    // A malformed attribute does not end the tag. Iteration goes on behind it,
                    // which is why `<a b c="1"/>` shows an error followed by a good `c`.
                    if (!*a) {
                        out += " !{" + a->error() + "}";
                        continue;
                    }
                    const xml::Attribute& attr = a->value();
                    // Decoding is a step of its own after parsing, so a well-formed attribute can
                    // still fail here. In that case its name is printed with the error in place of
                    // the value.
                    auto v = attr.value();
                    out += " " + std::string(attr.name) + "=" + (v ? "\"" + *v + "\"" : "!{" + v.error() + "}");
                }
                out += ev->is_empty() ? "/>" : ">";
                break;
            }
            case xml::EventKind::end:
                out += "</" + std::string(ev->name) + ">";
                break;
            case xml::EventKind::text: {
                // References are decoded on this call and not by `next()`. A bad one therefore
                // shows as `T!{...}` and the trace carries on with `</a>` and EOF.
                auto t = ev->text();
                out += t ? "T\"" + *t + "\"" : "T!{" + t.error() + "}";
                break;
            }
            case xml::EventKind::cdata:
                out += "C\"" + *ev->text() + "\"";
                break;
            case xml::EventKind::eof:
                return out + "EOF";
        }
    }
    return out + "LOOP";
}

// One row of the table. `doc` and `expected` are `std::string`, while `what` is only a label for
// failure messages.
struct Case {
    const char* what;
    std::string doc;
    std::string expected;
    // Last and with a default, so that rows which do not need expansion can leave it out of their
    // braces.
    bool expand = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of `Case`.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderCases, Trace) {
    xml::ReaderOptions options;
    // The only option that varies by row; the others keep their defaults.
    options.expand_empty_elements = GetParam().expand;
    EXPECT_EQ(trace(GetParam().doc, options), GetParam().expected) << GetParam().what;
}

// Rows run from accepted documents through structural errors and attribute errors to reference
// errors. Offsets in the texts count bytes from 0, and ranges exclude their end: in `<a>x &nbsp;
// y</a>` the `&` is byte 5 and the `;` byte 10, hence 5..11. The DOCTYPE row shows that ranges
// count from the start of the document and not of the text: 30 bytes of DOCTYPE and 3 of `<a>` put
// `&e;` at 33..36. Codepoints are reported in decimal, so `&#xD800;` appears as 55296.
const Case kCases[] = {
    {"byte order mark skipped", "\xEF\xBB\xBF<a/>", "<a/>EOF"},
    {"prolog passed over",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- note -->\n<?pi data?>\n"
     "<!DOCTYPE a [<!ENTITY e \"x\"><!ELEMENT a ANY>]>\n<a/>",
     "<a/>EOF"},
    {"comments and instructions inside content", "<a><!-- c --><?x y?><b/></a>", "<a><b/></a>EOF"},
    {"empty element expanded", "<a x=\"1\"/>", "<a x=\"1\"></a>EOF", true},
    {"empty element kept as one event", "<a><b/></a>", "<a><b/></a>EOF"},
    {"text trimmed, inner white space kept", "<a>\n  one  two\t\n</a>", "<a>T\"one  two\"</a>EOF"},
    {"white space only gives no text", "<a>\n \t\r\n</a>", "<a></a>EOF"},
    {"text split by a comment", "<a>x<!--c-->y</a>", "<a>T\"x\"T\"y\"</a>EOF"},
    {"CDATA as written", "<a> <![CDATA[ <b>&amp; ]]> </a>", "<a>C\" <b>&amp; \"</a>EOF"},
    {"references in text", "<a>&amp;&lt;&gt;&apos;&quot;&#65;&#x42;&#x20AC;</a>",
     "<a>T\"&<>'\"AB\xE2\x82\xAC\"</a>EOF"},
    {"references in attribute values, white space kept", "<a n=\" A &amp; B \" m='&#9;'/>",
     "<a n=\" A & B \" m=\"\t\"/>EOF"},
    {"'>' inside a quoted value", "<a v=\"1>2\" w='\"'/>", "<a v=\"1>2\" w=\"\"\"/>EOF"},
    {"prefixed names as written", "<g:a x:n=\"1\"></g:a>", "<g:a x:n=\"1\"></g:a>EOF"},
    {"end of input with elements open", "<a><b>", "<a><b>EOF"},
    {"text before the root and after it", "hi<a/>tail", "T\"hi\"<a/>T\"tail\"EOF"},
    {"end tag with trailing space", "<a></a >", "<a></a>EOF"},

    {"mismatched end tag", "<a></b>", "<a>ERR Expecting </a> found </b>"},
    {"end tag with nothing open", "</a>", "ERR Expecting </> found </a>"},
    {"end inside a start tag", "<a x=\"1\"", "ERR Unexpected EOF during reading tag"},
    {"end inside an end tag", "<a></a", "<a>ERR Unexpected EOF during reading tag"},
    {"lone '<' at the end", "<a/><", "<a/>ERR Unexpected EOF during reading tag"},
    {"end inside a comment", "<!-- open", "ERR Unexpected EOF during reading comment"},
    {"end inside CDATA", "<a><![CDATA[x", "<a>ERR Unexpected EOF during reading CDATA"},
    {"end inside an instruction", "<?pi x", "ERR Unexpected EOF during reading processing instruction"},
    {"end inside the declaration", "<?xml version=\"1.0\"", "ERR Unexpected EOF during reading XML declaration"},
    {"end inside a DOCTYPE", "<!DOCTYPE a [<!ENTITY e \"x\">", "ERR Unexpected EOF during reading DOCTYPE"},
    {"'<!' with another symbol", "<a><!x></a>",
     "<a>ERR Only Comment (`--`), CDATA (`[CDATA[`) and DOCTYPE (`DOCTYPE`) nodes can start with a '!', but symbol "
     "`x` found"},
    {"declaration without version", "<?xml encoding=\"UTF-8\"?><a/>",
     "ERR XmlDecl must start with 'version' attribute, found encoding"},
    {"declaration without attributes", "<?xml ?><a/>",
     "ERR XmlDecl must start with 'version' attribute, found nothing"},
    {"empty DOCTYPE", "<!DOCTYPE ><a/>", "ERR DOCTYPE declaration must not be empty"},
    {"errors are sticky", "<a></b></a>", "<a>ERR Expecting </a> found </b>"},

    {"attribute without '='", "<a b c=\"1\"/>",
     "<a !{error while parsing attribute: position 4: attribute key must be directly followed by `=` or space} "
     "c=\"1\"/>EOF"},
    {"'=' without a value", "<a b=/>",
     "<a !{error while parsing attribute: position 5: `=` must be followed by an attribute value}/>EOF"},
    {"value without quotes", "<a b=c d=\"2\"/>",
     "<a !{error while parsing attribute: position 5: attribute value must be enclosed in `\"` or `'`} d=\"2\"/>EOF"},
    {"value without its closing quote", "<a b=\"x'/>", "ERR Unexpected EOF during reading tag"},
    {"same attribute twice", "<a n=\"1\" n=\"2\"/>",
     "<a n=\"1\" !{error while parsing attribute: position 9: duplicated attribute, previous declaration at position "
     "3}/>EOF"},
    {"prefixes make different names", "<a n=\"1\" x:n=\"2\"/>", "<a n=\"1\" x:n=\"2\"/>EOF"},

    {"unknown entity", "<a>x &nbsp; y</a>",
     "<a>T!{Error while escaping character at range 5..11: Unrecognized escape symbol: nbsp}</a>EOF"},
    {"ampersand without ';'", "<a>AT&T</a>",
     "<a>T!{Error while escaping character at range 5..7: Cannot find ';' after '&'}</a>EOF"},
    {"null character", "<a>&#0;</a>",
     "<a>T!{Error while escaping character at range 3..7: Null character entity not allowed}</a>EOF"},
    {"null character in hex", "<a>&#x00;</a>",
     "<a>T!{Error while escaping character at range 3..9: Null character entity not allowed}</a>EOF"},
    {"bad hexadecimal digit", "<a>&#x4G;</a>", "<a>T!{'G' is not a valid hexadecimal character}</a>EOF"},
    {"bad decimal digit", "<a>&#6a;</a>", "<a>T!{'a' is not a valid decimal character}</a>EOF"},
    {"uppercase X is not hexadecimal", "<a>&#X41;</a>", "<a>T!{'X' is not a valid decimal character}</a>EOF"},
    {"hexadecimal too long", "<a>&#x100000000;</a>", "<a>T!{Cannot convert hexadecimal to utf8}</a>EOF"},
    {"decimal too long", "<a>&#99999999999;</a>", "<a>T!{Cannot convert decimal to utf8}</a>EOF"},
    {"surrogate", "<a>&#xD800;</a>", "<a>T!{'55296' is not a valid codepoint}</a>EOF"},
    {"beyond Unicode", "<a>&#1114112;</a>", "<a>T!{'1114112' is not a valid codepoint}</a>EOF"},
    {"reference without digits", "<a>&#x;</a>",
     "<a>T!{Error while escaping character at range 3..7: Unrecognized escape symbol: #x}</a>EOF"},
    {"entity from a DOCTYPE is not used", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
     "<a>T!{Error while escaping character at range 33..36: Unrecognized escape symbol: e}</a>EOF"},
    {"leading zeros are fine", "<a>&#x0041;&#0066;</a>", "<a>T\"AB\"</a>EOF"},
};

// Tests are numbered by their place in the table, so a row inserted in the middle shifts the
// numbers of those behind it. The `what` text is what identifies a row reliably.
INSTANTIATE_TEST_SUITE_P(All, ReaderCases, ::testing::ValuesIn(kCases));

// Every attribute is checked against the earlier ones of its tag: in
// linear time, so 200,000 of them (1.6 MB) read at once, with a repeat found
// whether it comes early, among the first few, or among the many.
TEST(PullReader, ManyAttributesAndTheirRepeats) {
    // The tag is the whole document, so an index into this string is also the position the reader
    // reports.
    std::string tag = "<a";
    std::vector<std::size_t> at;
    for (int i = 0; i < 200000; ++i) {
        // Taken before the append: `tag.size()` is where the space will go, and the name starts
        // one further. For `n0` that is 2 + 1 = 3, and for `n3`, after three pieces of 7 bytes,
        // 24.
        at.push_back(tag.size() + 1);
        tag += " n" + std::to_string(i) + "=\"1\"";
    }
    // Each name is paired with the index of its first use in `at`. The three distances matter
    // because a duplicate check may treat short and long attribute lists differently.
    const std::vector<std::pair<std::string, std::size_t>> repeats = {{"n3", 3}, {"n15", 15}, {"n150000", 150000}};
    // The repeats come after all the unique names, in this order, so their errors arrive in the
    // same order.
    for (const auto& [name, first] : repeats) tag += " " + name + "=\"2\"";
    tag += "/>";
    xml::PullReader reader(tag);
    auto ev = reader.next();
    ASSERT_TRUE(ev);
    auto attrs = ev->attributes();
    std::size_t good = 0;
    std::vector<std::string> errors;
    // Counting goes on after an error, so each repeat must be reported by itself without stopping
    // the rest.
    while (auto a = attrs.next()) {
        if (*a)
            ++good;
        else
            errors.push_back(a->error());
    }
    // Only first uses count as good. A repeat that slipped through would raise this number, and a
    // false duplicate would lower it.
    EXPECT_EQ(good, 200000u);
    // Must be fatal, since the loop below indexes `errors` by the positions of `repeats`.
    ASSERT_EQ(errors.size(), repeats.size());
    // Searches for part of the text because the full message also holds the position of the repeat
    // itself.
    for (std::size_t i = 0; i < repeats.size(); ++i)
        EXPECT_NE(errors[i].find("previous declaration at position " + std::to_string(at[repeats[i].second])),
                  std::string::npos)
            << errors[i];
}

// The free function cuts at the first colon only, so `a:b:c` keeps `b:c`. The member function
// differs for namespace declarations: `xmlns:g` stays whole, so that a declaration cannot be
// mistaken for an ordinary attribute called `g`.
TEST(PullReader, LocalNames) {
    EXPECT_EQ(xml::local_name("g:Axis"), "Axis");
    EXPECT_EQ(xml::local_name("a:b:c"), "b:c");
    EXPECT_EQ(xml::local_name("Axis"), "Axis");
    xml::Attribute a;
    a.name = "xmlns:g";
    EXPECT_EQ(a.local_name(), "xmlns:g");
    a.name = "xmlns";
    EXPECT_EQ(a.local_name(), "xmlns");
    a.name = "g:Name";
    EXPECT_EQ(a.local_name(), "Name");
}

TEST(PullReader, PeekDoesNotTake) {
    xml::PullReader r("<a><b/></a>");
    ASSERT_TRUE(r.next()->is_start());
    // Peeking twice has to give the same event, and the `next()` that follows has to deliver that
    // one and not the event behind it.
    EXPECT_EQ(r.peek()->name, "b");
    EXPECT_EQ(r.peek()->name, "b");
    EXPECT_TRUE(r.next()->is_empty());
    EXPECT_TRUE(r.next()->is_end());
    // The end tag of the root closes the last open element, while the empty `<b/>` leaves no level
    // behind.
    EXPECT_EQ(r.depth(), 0u);
}

TEST(PullReader, SkipElementPassesOverContentUnread) {
    // Bad references and malformed attributes inside are not looked at.
    xml::PullReader r("<r><skip a=b>&bogus;<c d/><skip>x</skip></skip><next/></r>");
    // `skip_element()` applies to the element whose start event was taken last, so each block
    // first steps to that event with `next()`.
    ASSERT_TRUE(r.next()->is_start());
    auto skip = r.next();
    ASSERT_TRUE(skip->is_start());
    // The content holds another element called `skip`. Stopping at the first `</skip>` would leave
    // the reader inside the outer one, and the next event would not be `next`.
    ASSERT_TRUE(r.skip_element().ok());
    EXPECT_EQ(r.next()->name, "next");

    // With expansion, `<s/>` yields a start and then an end with no text of its own. Skipping must
    // use up that pending end, or it would come out where `t` is expected.
    xml::ReaderOptions expand;
    expand.expand_empty_elements = true;
    xml::PullReader e("<r><s/><t/></r>", expand);
    ASSERT_TRUE(e.next()->is_start());
    ASSERT_TRUE(e.next()->is_start());
    ASSERT_TRUE(e.skip_element().ok());
    EXPECT_EQ(e.next()->name, "t");

    // `t` is closed but `s` is not when the input ends. The error names the element being skipped,
    // not the one read last.
    xml::PullReader cut("<r><s><t></t>");
    ASSERT_TRUE(cut.next()->is_start());
    ASSERT_TRUE(cut.next()->is_start());
    auto res = cut.skip_element();
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), "Unexpected EOF during reading </s>");

    // Skipping still matches end tags against open elements, so a wrong one is an error even in
    // content nobody looks at.
    xml::PullReader bad("<r><s></t></s></r>");
    ASSERT_TRUE(bad.next()->is_start());
    ASSERT_TRUE(bad.next()->is_start());
    EXPECT_EQ(bad.skip_element().error(), "Expecting </s> found </t>");
}

// Builds `levels` elements inside each other, 3 bytes per start tag. The optional leaf sits inside
// the innermost one and adds one more level.
std::string nested(std::size_t levels, bool self_closing_leaf) {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i) s += "<g>";
    if (self_closing_leaf) s += "<g/>";
    for (std::size_t i = 0; i < levels; ++i) s += "</g>";
    return s;
}

// Reads to the end and gives "ok" or the first error. Attributes and text are never asked for, so
// only errors from `next()` itself can show up.
std::string drain(std::string_view doc, xml::ReaderOptions options = {}) {
    xml::PullReader r(doc, options);
    for (;;) {
        auto ev = r.next();
        if (!ev) return ev.error();
        if (ev->is_eof()) return "ok";
    }
}

TEST(PullReader, NestingDepthIsBounded) {
    // These four lines pin the limit from both sides. 256 levels pass, and an empty element counts
    // as a level too, so 255 plus a leaf passes and 256 plus a leaf does not. The reported
    // position is the `<` of the first element too deep: 256 start tags of 3 bytes put it at 768.
    EXPECT_EQ(drain(nested(256, false)), "ok");
    EXPECT_EQ(drain(nested(255, true)), "ok");
    EXPECT_EQ(drain(nested(256, true)), "Maximum nesting depth of 256 exceeded at position 768");
    EXPECT_EQ(drain(nested(257, false)), "Maximum nesting depth of 256 exceeded at position 768");
    // A crafted file a million levels deep fails at the bound, not in the stack.
    std::string deep(3'000'000, ' ');
    // Overwrites the blanks in place, 3 bytes at a time, which fills the 3,000,000 bytes exactly.
    for (std::size_t i = 0; i < 1'000'000; ++i) deep.replace(i * 3, 3, "<g>");
    EXPECT_EQ(drain(deep), "Maximum nesting depth of 256 exceeded at position 768");

    xml::ReaderOptions unbounded;
    // Zero switches the limit off; it does not mean that no element is allowed.
    unbounded.max_depth = 0;
    EXPECT_EQ(drain(nested(5000, true), unbounded), "ok");
    xml::ReaderOptions small;
    small.max_depth = 2;
    // `<a><b>` takes 6 bytes, so the third level starts at position 6.
    EXPECT_EQ(drain("<a><b><c/></b></a>", small), "Maximum nesting depth of 2 exceeded at position 6");
}

}  // namespace
