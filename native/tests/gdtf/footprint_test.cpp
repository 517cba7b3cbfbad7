// Channel counts of DMX modes: breaks, offsets, geometry references and the
// lowest-break rule, as a table of small fixtures.
#include "gdtf/footprint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdtf/description.hpp"

namespace gdtf = quarvine::gdtf;

namespace {

// The channel counts of every mode of a description made of `geometries`
// (the content of Geometries) and `modes` (the content of DMXModes).
std::vector<std::uint32_t> counts(const std::string& geometries, const std::string& modes) {
    // The two arguments are pasted in as raw XML, so a case writes only the content it is about.
    // Both the Geometries and DMXModes elements are in the document even when an argument is an
    // empty string, and the loop below reads through both.
    auto ft = gdtf::read_fixture_description("<GDTF><FixtureType><Geometries>" + geometries +
                                             "</Geometries><DMXModes>" + modes + "</DMXModes></FixtureType></GDTF>");
    // This is an EXPECT because an ASSERT may not be used in a function that returns a value. The
    // error text is only evaluated when the check fails.
    EXPECT_TRUE(ft.ok()) << ft.error();
    std::vector<std::uint32_t> out;
    // After a failed read there is nothing to dereference. The empty list then also differs from
    // the expected counts.
    if (!ft) return out;
    // One count is added per mode, in document order, so a row's expected numbers must follow the
    // order of its mode() calls.
    for (const auto& mode : ft->dmx_modes->mode)
        out.push_back(gdtf::mode_channel_count(mode, ft->geometries->elements));
    return out;
}

// The attributes are not escaped here: the caller writes the quotes, and a character reference
// such as &#xA0; reaches the XML reader as it stands.
std::string ch(const std::string& attrs) { return "<DMXChannel " + attrs + "/>"; }
// Every mode gets the same name, since the tests tell modes apart by position alone. An empty
// geometry still writes the attribute, with an empty value.
std::string mode(const std::string& geometry, const std::string& channels) {
    return "<DMXMode Name=\"m\" Geometry=\"" + geometry + "\"><DMXChannels>" + channels + "</DMXChannels></DMXMode>";
}

// Body holds an Axis with three references to Pixel at offsets 1, 4 and 7.
const std::string kBody =
    "<Geometry Name=\"Body\"><Axis Name=\"Yoke\">"
    "<GeometryReference Name=\"P1\" Geometry=\"Pixel\"><Break DMXBreak=\"1\" DMXOffset=\"1\"/></GeometryReference>"
    "<GeometryReference Name=\"P2\" Geometry=\"Pixel\"><Break DMXBreak=\"1\" DMXOffset=\"4\"/></GeometryReference>"
    "<GeometryReference Name=\"P3\" Geometry=\"Pixel\"><Break DMXBreak=\"1\" DMXOffset=\"7\"/></GeometryReference>"
    "</Axis></Geometry><Geometry Name=\"Pixel\"/>";
// Seen through a reference, a channel lands on reference offset + channel offset - 1. With kBody
// the three channels take 1 to 3, 4 to 6 and 7 to 9, so the count is 7 + 3 - 1 = 9. Without
// shifting it would be 3.
const std::string kPixelChannels = ch("DMXBreak=\"1\" Offset=\"1\" Geometry=\"Pixel\"") +
                                   ch("DMXBreak=\"1\" Offset=\"2\" Geometry=\"Pixel\"") +
                                   ch("DMXBreak=\"1\" Offset=\"3\" Geometry=\"Pixel\"");
// No reference names Body, so this channel stays at 10, just past the last pixel slot. A count of
// 10 instead of 9 shows that it was included.
const std::string kBodyChannel = ch("DMXBreak=\"1\" Offset=\"10\" Geometry=\"Body\"");

// One row can hold several modes over the same geometries; expected then has one number for each
// of them.
struct Case {
    const char* what;
    std::string geometries;
    std::string modes;
    std::vector<std::uint32_t> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row would be shown as a dump of its bytes instead of its description.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The parameterised tests are registered under the prefix All/, which keeps them apart from the
// plain TESTs below that use the same suite name.
class Footprint : public ::testing::TestWithParam<Case> {};

TEST_P(Footprint, ChannelCount) { EXPECT_EQ(counts(GetParam().geometries, GetParam().modes), GetParam().expected); }

// The rows are built from kBody and the channel strings, so those must stay defined above: globals
// of one source file are initialised in order. The last row shows how range and break interact.
// Its references start at 1 in break 2 and at 4294967295 in break 1. Offset 5 would pass the
// 32-bit limit in break 1, so it falls to break 2 and gives 1 + 5 - 1 = 5. Offset 1 fits break 1
// and gives 4294967295. Offset 0 is below the first address in break 2 but gives 4294967294 in
// break 1.
const Case kCases[] = {
    {"no channel list, empty channel list", "", "<DMXMode/><DMXMode><DMXChannels/></DMXMode>", {0, 0}},
    {"offsets 1, 2 and 3,4", "", mode("", ch("Offset=\"1\"") + ch("Offset=\"2\"") + ch("Offset=\"3,4\"")), {4}},
    {"the largest offset counts, not the last",
     "",
     mode("", ch("Offset=\"1,2\"")) + mode("", ch("Offset=\"2,1\"")),
     {2, 2}},
    {"higher breaks do not count",
     "",
     mode("", ch("Offset=\"1,2,3,4,5,6,7,8,9,10\"") + ch("DMXBreak=\"2\" Offset=\"20\"")),
     {10}},
    {"the lowest break used",
     "",
     mode("", ch("DMXBreak=\"3\" Offset=\"12\"") + ch("DMXBreak=\"2\" Offset=\"6\"")),
     {6}},
    {"break words and blanks count as break 1",
     "",
     mode("", ch("DMXBreak=\"Overwrite\" Offset=\"3\"") + ch("DMXBreak=\"2\" Offset=\"9\"")) +
         mode("", ch("Offset=\"4\"") + ch("DMXBreak=\"\" Offset=\"5\"") + ch("DMXBreak=\"x\" Offset=\"2\"") +
                      ch("DMXBreak=\"2\" Offset=\"30\"")) +
         mode("", ch("DMXBreak=\"-2\" Offset=\"7\"") + ch("DMXBreak=\"2\" Offset=\"3\"")),
     {3, 5, 7}},
    {"a break with white space around it",
     "",
     mode("", ch("DMXBreak=\" 2 \" Offset=\"5\"") + ch("DMXBreak=\"3\" Offset=\"9\"")),
     {5}},
    {"offsets that are no number add nothing",
     "",
     mode("", ch("Offset=\"None\"") + ch("Offset=\"\"") + ch("Geometry=\"x\"") + ch("Offset=\"1;2\"")) +
         mode("", ch("Offset=\"None\"") + ch("Offset=\"2\"")),
     {0, 2}},
    {"number forms",
     "",
     mode("", ch("Offset=\"4294967296\"") + ch("Offset=\"-3\"") + ch("Offset=\"+3\"")) +
         mode("", ch("Offset=\"007\"")) + mode("", ch("Offset=\" 3 , 4 \"")) +
         mode("", ch("Offset=\"&#xA0;8&#x3000;\"")) + mode("", ch("Offset=\"&#9;9&#10;\"")) +
         mode("", ch("Offset=\"4294967295\"")) +
         mode("", ch("Offset=\"+\"") + ch("Offset=\"1 2\"") + ch("Offset=\"\xEF\xBC\x91\"")),
     {3, 7, 4, 8, 9, 4294967295u, 0}},

    {"references below the mode's geometry shift their channels", kBody, mode("Body", kPixelChannels), {9}},
    {"plus a channel of the geometry itself", kBody, mode("Body", kPixelChannels + kBodyChannel), {10}},
    {"a mode geometry with no top-level match shifts nothing",
     kBody,
     mode("Head", kPixelChannels) + mode("Head", kPixelChannels + kBodyChannel),
     {3, 10}},
    {"mode geometry names compare exactly",
     kBody,
     mode("body", kPixelChannels) + mode(" Body", kPixelChannels) + mode("Yoke", kPixelChannels),
     {3, 3, 3}},
    {"a reference without breaks silences its geometry",
     "<Geometry Name=\"Body\"><GeometryReference Geometry=\"Pixel\"/></Geometry>",
     mode("Body", kPixelChannels) + mode("Body", kPixelChannels + kBodyChannel),
     {0, 10}},
    {"references to one geometry add up",
     "<Geometry Name=\"Body\"><GeometryReference Geometry=\"Pixel\"><Break DMXBreak=\"1\" DMXOffset=\"1\"/>"
     "<Break DMXBreak=\"1\" DMXOffset=\"10\"/></GeometryReference><Geometry Name=\"Arm\"><GeometryReference "
     "Geometry=\"Pixel\"><Break DMXBreak=\"1\" DMXOffset=\"20\"/></GeometryReference></Geometry></Geometry>",
     mode("Body", ch("Offset=\"1\" Geometry=\"Pixel\"")),
     {20}},
    {"the reference's break replaces the channel's own",
     "<Axis Name=\"Body\"><GeometryReference Geometry=\"Pixel\"><Break DMXBreak=\"2\" DMXOffset=\"5\"/>"
     "</GeometryReference></Axis>",
     mode("Body", ch("DMXBreak=\"1\" Offset=\"1\" Geometry=\"Pixel\"") + ch("DMXBreak=\"3\" Offset=\"8\"")),
     {5}},
    {"a reference break without numbers uses 1",
     "<Geometry Name=\"Body\"><GeometryReference Geometry=\"Pixel\"><Break DMXBreak=\"\" DMXOffset=\"x\"/>"
     "<Break/></GeometryReference></Geometry>",
     mode("Body", ch("Offset=\"3\" Geometry=\"Pixel\"") + ch("DMXBreak=\"2\" Offset=\"9\"")),
     {3}},
    {"references at the top or below another geometry shift nothing",
     "<GeometryReference Geometry=\"Pixel\"><Break DMXBreak=\"1\" DMXOffset=\"50\"/></GeometryReference>"
     "<Geometry Name=\"Body\"/><Geometry Name=\"Other\"><GeometryReference Geometry=\"Pixel\">"
     "<Break DMXBreak=\"1\" DMXOffset=\"60\"/></GeometryReference></Geometry>",
     mode("Body", ch("Offset=\"2\" Geometry=\"Pixel\"")),
     {2}},
    {"references under a beam or a filter count",
     "<Geometry Name=\"Body\"><Beam Name=\"Matrix\"><GeometryReference Geometry=\"Pixel\"><Break DMXOffset=\"1\"/>"
     "<Break DMXOffset=\"4\"/></GeometryReference></Beam><FilterColor Name=\"F\"><GeometryReference "
     "Geometry=\"Pixel\"><Break DMXOffset=\"7\"/><Geometry Name=\"x\"/></GeometryReference></FilterColor>"
     "</Geometry>",
     mode("Body", kPixelChannels),
     {9}},
    {"every top-level geometry of the mode's name is walked",
     "<Geometry Name=\"Body\"><GeometryReference Geometry=\"Pixel\"><Break DMXOffset=\"3\"/></GeometryReference>"
     "</Geometry><Axis Name=\"Body\"><GeometryReference Geometry=\"Pixel\"><Break DMXOffset=\"11\"/>"
     "</GeometryReference></Axis>",
     mode("Body", ch("Offset=\"1\" Geometry=\"Pixel\"")),
     {11}},
    // Shifted slots outside 1..4294967295 cannot exist: they are dropped
    // rather than wrapped round to 4294967295.
    {"a shift below the first address is dropped",
     "<Geometry Name=\"Body\"><GeometryReference Geometry=\"Pixel\"><Break DMXBreak=\"1\" DMXOffset=\"0\"/>"
     "</GeometryReference></Geometry>",
     mode("Body", ch("Offset=\"0\" Geometry=\"Pixel\"") + ch("Offset=\"3\" Geometry=\"Body\"")) +
         mode("Body", ch("Offset=\"0,5\" Geometry=\"Pixel\"")),
     {3, 4}},
    {"a shift past the last address is dropped",
     "<Geometry Name=\"Body\"><GeometryReference Geometry=\"Pixel\"><Break DMXBreak=\"1\" DMXOffset=\"2\"/>"
     "</GeometryReference></Geometry>",
     mode("Body", ch("Offset=\"4294967295\" Geometry=\"Pixel\"") + ch("Offset=\"4294967294,6\" Geometry=\"Pixel\"")),
     {4294967295u}},
    {"each offset finds the lowest break it has a slot in",
     "<Geometry Name=\"Body\"><GeometryReference Geometry=\"Pixel\"><Break DMXBreak=\"2\" DMXOffset=\"1\"/>"
     "<Break DMXBreak=\"1\" DMXOffset=\"4294967295\"/></GeometryReference></Geometry>",
     mode("Body", ch("Offset=\"5\" Geometry=\"Pixel\"")) + mode("Body", ch("Offset=\"1,5\" Geometry=\"Pixel\"")) +
         mode("Body", ch("Offset=\"0\" Geometry=\"Pixel\"")),
     {5, 4294967295u, 4294967294u}},
};

// Each row becomes a test of its own, named by its index in the table, so inserting a row
// renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(All, Footprint, ::testing::ValuesIn(kCases));

// 20,000 references to a geometry of 20,000 channels are 400 million slots:
// the count comes from each channel's lookup, none of them is made.
TEST(Footprint, ManyReferencesTimesManyChannels) {
    // This must stay a compile-time constant: the braced vector at the end takes 2 * n - 1 as an
    // unsigned element, and a value not known to the compiler would be a narrowing error there.
    const int n = 20000;
    std::string body = "<Geometry Name=\"Body\">", channels;
    for (int i = 1; i <= n; ++i) {
        // The break number is left out here and on the channels, so everything falls in break 1
        // and the offsets compete with one another.
        body += "<GeometryReference Geometry=\"Pixel\"><Break DMXOffset=\"" + std::to_string(i) +
                "\"/></GeometryReference>";
        // Channel offsets run over the same range as the reference offsets, so the highest slot
        // comes from the last of both.
        channels += ch("Offset=\"" + std::to_string(i) + "\" Geometry=\"Pixel\"");
    }
    body += "</Geometry><Geometry Name=\"Pixel\"/>";
    // The last reference and the last channel meet at 20000 + 20000 - 1 = 39999.
    EXPECT_EQ(counts(body, mode("Body", channels)), std::vector<std::uint32_t>{2 * n - 1});
}

TEST(Footprint, SlotsOfAMultiInstanceMode) {
    // The document is built here rather than through counts(), because the slot list needs the
    // description itself and not only a number.
    auto ft = gdtf::read_fixture_description("<GDTF><FixtureType><Geometries>" + kBody + "</Geometries><DMXModes>" +
                                             mode("Body", kPixelChannels + kBodyChannel) +
                                             "</DMXModes></FixtureType></GDTF>");
    // An ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(ft.ok());
    auto slots = gdtf::mode_dmx_slots(ft->dmx_modes->mode[0], ft->geometries->elements);
    // Each pair is break, then offset. The order is channel by channel, and within a channel
    // reference by reference: the first channel gives 1, 4, 7, the second 2, 5, 8, the third 3, 6,
    // 9, and Body's own channel comes last. The list is not sorted by address.
    std::vector<gdtf::DmxSlot> expected = {{1, 1}, {1, 4}, {1, 7}, {1, 2}, {1, 5},
                                           {1, 8}, {1, 3}, {1, 6}, {1, 9}, {1, 10}};
    // Comparing vectors checks the order as well as the content.
    EXPECT_EQ(slots, expected);
}

}  // namespace
