// Reading description.xml into the fixture description records: the mapping
// rules, the member readers and every failure text, as tables of small
// documents.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gdtf/description.hpp"
#include "gdtf/record_mapping.hpp"

namespace gdtf = quarvine::gdtf;

namespace {

// A description with `inner` as the content of FixtureType.
std::string with_fixture(const std::string& inner, const std::string& attrs = "") {
    // Several expected errors quote byte positions in the whole document, so this wrapper's exact
    // length matters. With no `attrs`, `inner` starts at byte 80. For "free &text; here" the `&`
    // is then at 85 and the reference ends before 91, giving the range 85..91. `attrs` itself
    // starts at byte 78, so it needs its own leading space and moves `inner` along by its length.
    // Changing any character ahead of those points shifts the expected ranges in the table.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\">\n  <FixtureType" + attrs + ">\n" +
           inner + "\n  </FixtureType>\n</GDTF>\n";
}

// A document that reads without error gives "(read)", which matches none of the expected texts. A
// failure case that is wrongly accepted therefore shows up as an ordinary mismatch.
std::string read_error(const std::string& doc) {
    auto r = gdtf::read_fixture_description(doc);
    return r ? std::string("(read)") : r.error();
}

// A fatal ASSERT_ macro cannot be used in a function that returns a value, so a failed read is
// recorded here and an empty record is returned. The calling test keeps running, which is why
// callers assert that a member is present before reaching through it in many places.
gdtf::FixtureType read_ok(const std::string& doc) {
    auto r = gdtf::read_fixture_description(doc);
    EXPECT_TRUE(r.ok()) << r.error() << "\n" << doc;
    return r ? std::move(*r) : gdtf::FixtureType{};
}

// `what` labels the case in test output, `doc` is the complete input and `error` is the complete
// expected text, compared for equality and not as a prefix.
struct FailureCase {
    const char* what;
    std::string doc;
    std::string error;
};

// GoogleTest finds this overload through the namespace of `FailureCase`. Without it, a failing
// case would be printed as the raw bytes of the struct instead of its label.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

// Holds no state of its own; it only gives the parameterized test access to one table row through
// GetParam().
class Failures : public ::testing::TestWithParam<FailureCase> {};

// The document is added to the failure message because the positions in the error texts can only
// be checked against the full input.
TEST_P(Failures, Text) { EXPECT_EQ(read_error(GetParam().doc), GetParam().error) << GetParam().doc; }

// The message lists the accepted kinds in a fixed order, so adding, removing or reordering kinds
// in the reader's message means changing this text too. It must stay defined above `kFailures`,
// which copies it during initialization; within one source file such objects are initialized from
// top to bottom.
const std::string kPanel =
    "unknown variant `Panel`, expected one of `Geometry`, `Axis`, `Beam`, `GeometryReference`, `FilterBeam`, "
    "`FilterColor`, `FilterGobo`, `FilterShaper`, `Display`, `MediaServerLayer`, `MediaServerCamera`, "
    "`MediaServerMaster`, `WiringObject`, `Motor`, `Support`, `Magnet`, `LaserProtocol`, `Laser`, `Inventory`, "
    "`Structure`";

// Swaps the refused name into the message. The first "Panel" in `kPanel` is the refused name, and
// 5 is its length, so the list of accepted kinds stays untouched. Character data is reported under
// the name `$text`.
std::string kind_failure(const std::string& name) {
    std::string t = kPanel;
    return t.replace(t.find("Panel"), 5, name);
}

// Repeated children must form one unbroken run: `<Model/><Other/><Model/>` starts a second run and
// fails as a duplicate field. Members match by local name, but a run continues only under the same
// full name, so `<Model/><x:Model/>` fails the same way. Attributes follow a similar split: `Name`
// with `g:Name` is a duplicate field, while `Name` written twice is caught earlier as a malformed
// tag with its own text. Ranges such as 96..99 count bytes from the start of the document and
// exclude the end.
const FailureCase kFailures[] = {
    // The mapping's own texts.
    {"empty document", "", "Unexpected `Event::Eof`"},
    {"only a prolog", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", "Unexpected `Event::Eof`"},
    {"ends inside FixtureType", "<GDTF><FixtureType Name=\"x\">", "Unexpected `Event::Eof`"},
    {"ends inside a run", "<GDTF><FixtureType><Models><Model/>", "Unexpected `Event::Eof`"},
    {"ends inside a geometry list", "<GDTF><FixtureType><Geometries><Geometry>", "Unexpected `Event::Eof`"},
    {"a word before the root", "GDTF <GDTF/>", "Expecting `Event::Start`"},
    {"CDATA before the root", "<![CDATA[x]]><GDTF/>", "Expecting `Event::Start`"},
    {"text after a Model of the run", with_fixture("<Models><Model/> word </Models>"), "Expecting `Event::Start`"},
    {"text after a DMXMode of the run", with_fixture("<DMXModes><DMXMode/>x</DMXModes>"), "Expecting `Event::Start`"},
    {"text after a Slot of the run", with_fixture("<Wheels><Wheel><Slot/>x</Wheel></Wheels>"),
     "Expecting `Event::Start`"},
    {"text after a Connector of the run",
     with_fixture("<PhysicalDescriptions><Connectors><Connector/>x</Connectors></PhysicalDescriptions>"),
     "Expecting `Event::Start`"},
    {"text after a Break of the run",
     with_fixture("<Geometries><Geometry><GeometryReference><Break/>x</GeometryReference></Geometry></Geometries>"),
     "Expecting `Event::Start`"},
    {"bad reference in text after a run element", with_fixture("<Models><Model/>&x;</Models>"),
     "Error while escaping character at range 96..99: Unrecognized escape symbol: x"},

    {"two FixtureType children", "<GDTF><FixtureType/><FixtureType/></GDTF>", "duplicate field `FixtureType`"},
    {"Name under a second prefix", with_fixture("", " Name=\"a\" g:Name=\"b\""), "duplicate field `@Name`"},
    {"two Models children apart", with_fixture("<Models/><Wheels/><Models/>"), "duplicate field `Models`"},
    {"Model run split by another element", with_fixture("<Models><Model/><Other/><Model/></Models>"),
     "duplicate field `Model`"},
    {"Model under another prefix ends the run", with_fixture("<Models><Model/><x:Model/></Models>"),
     "duplicate field `Model`"},
    {"DMXMode run split", with_fixture("<DMXModes><DMXMode/><X/><DMXMode/></DMXModes>"), "duplicate field `DMXMode`"},
    {"two DMXChannels", with_fixture("<DMXModes><DMXMode><DMXChannels/><DMXChannels/></DMXMode></DMXModes>"),
     "duplicate field `DMXChannels`"},
    {"DMXChannel run split",
     with_fixture("<DMXModes><DMXMode><DMXChannels><DMXChannel/><R/><DMXChannel/></DMXChannels></DMXMode></DMXModes>"),
     "duplicate field `DMXChannel`"},
    {"Offset under two prefixes",
     with_fixture("<DMXModes><DMXMode><DMXChannels><DMXChannel a:Offset=\"1\" b:Offset=\"2\"/></DMXChannels>"
                  "</DMXMode></DMXModes>"),
     "duplicate field `@Offset`"},
    {"Attribute run split",
     with_fixture("<AttributeDefinitions><Attributes><Attribute/><X/><Attribute/></Attributes></AttributeDefinitions>"),
     "duplicate field `Attribute`"},
    {"Wheel run split", with_fixture("<Wheels><Wheel/><X/><Wheel/></Wheels>"), "duplicate field `Wheel`"},
    {"Slot run split", with_fixture("<Wheels><Wheel><Slot/><Facet/><Slot/></Wheel></Wheels>"),
     "duplicate field `Slot`"},
    {"Color under two prefixes", with_fixture("<Wheels><Wheel><Slot Color=\"1\" x:Color=\"2\"/></Wheel></Wheels>"),
     "duplicate field `@Color`"},
    {"Connector under another prefix",
     with_fixture("<PhysicalDescriptions><Connectors><Connector/><g:Connector/></Connectors></PhysicalDescriptions>"),
     "duplicate field `Connector`"},
    {"two Properties",
     with_fixture("<PhysicalDescriptions><Properties/><Emitters/><Properties/></PhysicalDescriptions>"),
     "duplicate field `Properties`"},
    {"two Weight",
     with_fixture("<PhysicalDescriptions><Properties><Weight/><Weight/></Properties></PhysicalDescriptions>"),
     "duplicate field `Weight`"},
    {"Value under two prefixes",
     with_fixture("<PhysicalDescriptions><Properties><Weight Value=\"1\" p:Value=\"2\"/></Properties>"
                  "</PhysicalDescriptions>"),
     "duplicate field `@Value`"},
    {"Break run split",
     with_fixture("<Geometries><Geometry><GeometryReference><Break/><Other/><Break/></GeometryReference>"
                  "</Geometry></Geometries>"),
     "duplicate field `Break`"},
    {"CosPhi under two prefixes",
     with_fixture("<Geometries><Geometry><WiringObject CosPhi=\"1\" w:CosPhi=\"1\"/></Geometry></Geometries>"),
     "duplicate field `@CosPhi`"},

    {"empty Length", with_fixture("<Models><Model Length=\"\"/></Models>"), "cannot parse float from empty string"},
    {"empty CosPhi", with_fixture("<Geometries><Geometry><WiringObject CosPhi=\"\"/></Geometry></Geometries>"),
     "cannot parse float from empty string"},
    {"empty Value",
     with_fixture("<PhysicalDescriptions><Properties><Weight Value=\"\"/></Properties></PhysicalDescriptions>"),
     "cannot parse float from empty string"},
    {"decimal comma", with_fixture("<Models><Model Width=\"0,5\"/></Models>"), "invalid float literal"},
    {"unit after the number",
     with_fixture("<PhysicalDescriptions><Properties><Weight Value=\"12.5kg\"/></Properties>"
                  "</PhysicalDescriptions>"),
     "invalid float literal"},
    {"space before the number", with_fixture("<Geometries><WiringObject ElectricalPayLoad=\" 5\"/></Geometries>"),
     "invalid float literal"},
    {"reference in a number", with_fixture("<Models><Model Height=\"&#49;\"/></Models>"), "invalid float literal"},

    {"unknown kind in Geometries", with_fixture("<Geometries><Panel/></Geometries>"), kPanel},
    {"unknown kind deep down",
     with_fixture("<Geometries><Geometry><Axis><Geometry><Panel/></Geometry></Axis></Geometry>"
                  "</Geometries>"),
     kPanel},
    {"Break directly inside a Geometry", with_fixture("<Geometries><Geometry><Break/></Geometry></Geometries>"),
     kind_failure("Break")},
    {"kind in another case", with_fixture("<Geometries><geometry/></Geometries>"), kind_failure("geometry")},
    {"text inside a Geometry", with_fixture("<Geometries><Geometry>abc</Geometry></Geometries>"),
     kind_failure("$text")},
    {"CDATA inside Geometries", with_fixture("<Geometries><![CDATA[x]]></Geometries>"), kind_failure("$text")},

    // The XML reader's texts reach the caller unchanged.
    {"mismatched end tag in a skipped child", with_fixture("<Revisions><Revision></Revisions>"),
     "Expecting </Revision> found </Revisions>"},
    {"input ends in a skipped child", "<GDTF><FixtureType><Revisions><Revision/>",
     "Unexpected EOF during reading </Revisions>"},
    {"bad reference in text of a read element", with_fixture("free &text; here"),
     "Error while escaping character at range 85..91: Unrecognized escape symbol: text"},
    {"bad reference in a named attribute", with_fixture("", " Manufacturer=\"A & B\""),
     "Error while escaping character at range 95..98: Cannot find ';' after '&'"},
    {"DOCTYPE entity", "<!DOCTYPE GDTF [<!ENTITY m \"Maker\">]><GDTF><FixtureType Manufacturer=\"&m;\"/></GDTF>",
     "Error while escaping character at range 70..73: Unrecognized escape symbol: m"},
    {"malformed attribute of a read element", with_fixture("<Models Count=5/>"),
     "error while parsing attribute: position 94: attribute value must be enclosed in `\"` or `'`"},
    {"same attribute twice", with_fixture("", " Name=\"a\" Name=\"b\""),
     "error while parsing attribute: position 88: duplicated attribute, previous declaration at position 79"},
    {"ends inside a tag", "<GDTF><FixtureType Name=\"x", "Unexpected EOF during reading tag"},
};

// Each row becomes its own test, named by its index, as in All/Failures.Text/0. Inserting a row
// renumbers those after it, so a filter that selects by number then picks a different case.
INSTANTIATE_TEST_SUITE_P(All, Failures, ::testing::ValuesIn(kFailures));

// Covers what is tolerated around the fixture as well as what is read from it. The text members
// are plain strings, so an absent attribute and an empty one both read as "".
TEST(DescriptionReader, RootAndFixtureTypeTexts) {
    // No FixtureType: every member absent, whatever the root is called.
    for (std::string doc : {"<GDTF DataVersion=\"1.2\"/>", "<Fixture></Fixture>", "<gdtf>text<Other/></gdtf>"}) {
        auto ft = read_ok(doc);
        EXPECT_EQ(ft.name, "");
        // Joining the members with || lets one expectation cover all six: a single one being
        // present makes it fail.
        EXPECT_FALSE(ft.models || ft.wheels || ft.geometries || ft.dmx_modes || ft.physical_descriptions ||
                     ft.attribute_definitions);
    }

    // Only named attributes have their references resolved, so `Unknown="&bad;"` does no harm,
    // whereas a bad reference in Manufacturer fails the read. The byte order mark at the front is
    // accepted, and the broken markup after the root's end tag does not cause an error.
    auto ft = read_ok(
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<Fixture><FixtureType Name=\"  Spot \" Manufacturer=\"A &amp; B\" "
        "ShortName=\"\" LongName=\"L&#x20AC;\" Description=\"two\nlines\" FixtureTypeID=\"not-a-uuid\" "
        "Unknown=\"&bad;\" g:Thing=\"x\"> stray text <Revisions><Models><Model Name=\"inner\"/></Models></Revisions>"
        "<models><Model/></models><WHEELS/></FixtureType></Fixture><<< junk after the root");
    // Leading and trailing blanks are part of the value; the reader does not trim.
    EXPECT_EQ(ft.name, "  Spot ");
    EXPECT_EQ(ft.manufacturer, "A & B");
    EXPECT_EQ(ft.short_name, "");
    // The character reference &#x20AC; becomes the three UTF-8 bytes of that code point.
    EXPECT_EQ(ft.long_name, "L\xE2\x82\xAC");
    // The line break is kept as it stands. Standard XML attribute normalization would turn it into
    // a space, so replacing the XML reader could change this result.
    EXPECT_EQ(ft.description, "two\nlines");
    // The identifier is carried as text with no check of its form.
    EXPECT_EQ(ft.fixture_type_id, "not-a-uuid");
    // Models inside an unnamed child, and case variants, are not members.
    EXPECT_FALSE(ft.models);
    EXPECT_FALSE(ft.wheels);

    // A prefixed attribute or element is matched by its local name.
    auto prefixed = read_ok(
        "<g:GDTF><g:FixtureType g:Name=\"P\"><g:Models><g:Model g:Name=\"m\"/></g:Models>"
        "</g:FixtureType></g:GDTF>");
    EXPECT_EQ(prefixed.name, "P");
    // ASSERT_ stops the test here; the next lines reach through `models` and index its first
    // element, which must not happen when either is missing.
    ASSERT_TRUE(prefixed.models);
    ASSERT_EQ(prefixed.models->model.size(), 1u);
    EXPECT_EQ(prefixed.models->model[0].name, "m");
}

// Text is passed over before a run starts (" before ") and after another element has ended it ("
// after"). The same text directly behind a run element is refused, as the failure table shows, so
// the position of `<Trailer/>` in this document matters.
TEST(DescriptionReader, ListsAndRuns) {
    auto ft = read_ok(with_fixture(R"(
    <Models> before <Other/> <Model Name="a"/>
      <!-- a comment does not end a run -->
      <Model Name="b" Length="0.5" Width="1e-3" Height="-2" SVGOffsetX="not a number"><Name>x</Name></Model>
      <Model/>
      <Trailer/> after
    </Models>
    <Wheels><Wheel Name="W"><Slot Name="Open" Color="0.3127, 0.3290,100.000"/><Slot/></Wheel><Wheel/></Wheels>
    <AttributeDefinitions><ActivationGroups/><Attributes><Attribute Name="Pan" Pretty="P" Feature="Position.PanTilt"
        PhysicalUnit="Angle" ActivationGroup="PanTilt"><SubPhysicalUnit/></Attribute></Attributes></AttributeDefinitions>
    <DMXModes><DMXMode Name="M" Geometry="Body"><DMXChannels><DMXChannel DMXBreak="Overwrite" Offset="1,2"
        Geometry="Body" dmxbreak="7"><LogicalChannel/></DMXChannel></DMXChannels><Relations/></DMXMode>
      <DMXMode Name="M"/><DMXMode><dmxchannels/></DMXMode></DMXModes>
    <PhysicalDescriptions><Connectors><Connector Name="In" Type="DMX512" DMXBreak="1"/></Connectors>
      <Properties><OperatingTemperature/><Weight>12.5</Weight><LegHeight Value="INF"/></Properties>
    </PhysicalDescriptions>)"));
    ASSERT_TRUE(ft.models);
    const auto& models = ft.models->model;
    // Had the comment between the first two models ended the run, the second would have been a
    // duplicate field and the read would have failed.
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[0].name, "a");
    // The name comes from the attribute; the child `<Name>x</Name>` has no effect on it.
    // SVGOffsetX is not read as a number either, or its text would have failed the document.
    EXPECT_EQ(models[1].name, "b");
    EXPECT_EQ(models[1].length, 0.5f);
    // The f suffix is needed: 1e-3 as a double differs from the nearest float, so comparing
    // against it would fail on a correct result.
    EXPECT_EQ(models[1].width, 1e-3f);
    EXPECT_EQ(models[1].height, -2.0f);
    // A missing dimension reads as 0 and cannot be told apart from a written 0. An attribute that
    // is present but empty is an error instead.
    EXPECT_EQ(models[2].length, 0.0f);

    ASSERT_TRUE(ft.wheels);
    ASSERT_EQ(ft.wheels->wheel.size(), 2u);
    ASSERT_EQ(ft.wheels->wheel[0].slot.size(), 2u);
    // The colour stays raw text with its uneven spacing, so splitting and converting it is left to
    // whoever uses the record.
    EXPECT_EQ(ft.wheels->wheel[0].slot[0].color, "0.3127, 0.3290,100.000");
    EXPECT_TRUE(ft.wheels->wheel[1].slot.empty());

    // The entries sit one level down, inside Attributes. The neighbouring ActivationGroups and the
    // nested SubPhysicalUnit are passed over.
    ASSERT_EQ(ft.attribute_definitions->list().size(), 1u);
    EXPECT_EQ(ft.attribute_definitions->list()[0].physical_unit, "Angle");

    const auto& modes = ft.dmx_modes->mode;
    // Modes are kept in document order with no check on names: two are called "M" and the third
    // has none.
    ASSERT_EQ(modes.size(), 3u);
    ASSERT_TRUE(modes[0].channels);
    // The break is text, since "Overwrite" is a legal value beside numbers. The lower-case
    // `dmxbreak="7"` neither replaces it nor counts as a duplicate, because names are
    // case-sensitive.
    EXPECT_EQ(modes[0].channels->channel[0].dmx_break, "Overwrite");
    EXPECT_EQ(modes[0].channels->channel[0].offset, "1,2");
    EXPECT_FALSE(modes[1].channels);
    // `<dmxchannels/>` differs in case and so leaves the member absent, just like the mode above
    // that has no such child.
    EXPECT_FALSE(modes[2].channels);

    const auto& pd = *ft.physical_descriptions;
    ASSERT_TRUE(pd.connectors);
    EXPECT_EQ(pd.connectors->connector[0].type, "DMX512");
    // Presence has two levels here: the Weight element exists, yet its number can still be missing
    // because only the Value attribute supplies it.
    ASSERT_TRUE(pd.properties->weight);
    EXPECT_FALSE(pd.properties->weight->value);  // text content gives no value
    // Infinity is accepted as a number in upper case too, so code using these values can meet
    // non-finite floats.
    EXPECT_TRUE(std::isinf(*pd.properties->leg_height->value));
}

// An element is a `kind` plus a `record` of one of several types. std::get throws when the record
// holds another type, so each access below also checks which record type the kind was stored in.
TEST(DescriptionReader, GeometryTree) {
    auto ft = read_ok(with_fixture(R"(
    <Geometries Any="thing">
      <Geometry Name="Base" Model="M" Position="{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}" Extra="&bad;">
        <g:Axis Name="Yoke"><Geometry Name="Head"><Beam Name="B" BeamType="Spot"><Geometry Name="Lens"/></Beam>
        </Geometry></g:Axis>
        <GeometryReference Name="R" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="4"/><Break/><Extra/> ignored
        </GeometryReference>
        <WiringObject Name="W" CosPhi="0.95" ElectricalPayLoad="nan"> text is ignored </WiringObject>
        <FilterColor Name="F" Wheel="x"><Geometry/></FilterColor>
      </Geometry>
      <Support Name="S"/><LaserProtocol/>
    </Geometries>)"));
    const auto& top = ft.geometries->elements;
    ASSERT_EQ(top.size(), 3u);
    // Support shares the NamedGeometry record with other kinds, so `kind` is the only thing that
    // tells such elements apart.
    EXPECT_EQ(top[1].kind, gdtf::GeometryKind::support);
    EXPECT_EQ(std::get<gdtf::NamedGeometry>(top[1].record).name, "S");
    EXPECT_EQ(top[2].kind, gdtf::GeometryKind::laser_protocol);

    const auto& base = std::get<gdtf::Geometry>(top[0].record);
    // The matrix is kept as written, and the unresolvable reference in the unnamed `Extra`
    // attribute beside it does not fail the element.
    EXPECT_EQ(base.position, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}");
    ASSERT_EQ(base.children.size(), 4u);
    // `g:Axis` is recognized by its local name, as members are elsewhere.
    EXPECT_EQ(base.children[0].kind, gdtf::GeometryKind::axis);
    // Walks Base, Yoke, Head. The middle step reads the Axis as a gdtf::Geometry, since both kinds
    // use that record.
    const auto& head = std::get<gdtf::Geometry>(std::get<gdtf::Geometry>(base.children[0].record).children[0].record);
    EXPECT_EQ(head.name, "Head");
    ASSERT_EQ(head.children.size(), 1u);
    const auto& beam = std::get<gdtf::Beam>(head.children[0].record);
    EXPECT_EQ(beam.beam_type, "Spot");
    ASSERT_EQ(beam.children.size(), 1u);
    EXPECT_EQ(std::get<gdtf::Geometry>(beam.children[0].record).name, "Lens");

    const auto& ref = std::get<gdtf::GeometryReference>(base.children[1].record);
    // Both breaks are kept, the empty one included. The word "ignored" is accepted only because
    // `<Extra/>` has already ended the run; directly after a `<Break/>` it would be an error.
    ASSERT_EQ(ref.breaks.size(), 2u);
    EXPECT_EQ(ref.breaks[0].dmx_offset, "4");
    EXPECT_EQ(ref.breaks[1].dmx_break, "");
    // Breaks go to their own list and are not counted as child geometries.
    EXPECT_TRUE(ref.children.empty());

    const auto& wiring = std::get<gdtf::WiringObject>(base.children[2].record);
    EXPECT_EQ(*wiring.cos_phi, 0.95f);
    // NaN compares unequal to itself, so it has to be tested with isnan. The text inside this
    // WiringObject is ignored, while text inside a Geometry is refused as `$text`.
    EXPECT_TRUE(std::isnan(*wiring.electrical_payload));
    EXPECT_EQ(base.children[3].kind, gdtf::GeometryKind::filter_color);
    // children() reaches the nested list without naming the record type, which suits code that
    // walks the tree whatever the kind.
    EXPECT_EQ(base.children[3].children().size(), 1u);

    // Geometry and Axis with the same content give equal records.
    auto twins =
        read_ok(with_fixture("<Geometries><Geometry Name=\"n\"><Beam/></Geometry><Axis Name=\"n\"><Beam/></Axis>"
                             "</Geometries>"));
    const auto& a = std::get<gdtf::Geometry>(twins.geometries->elements[0].record);
    const auto& b = std::get<gdtf::Geometry>(twins.geometries->elements[1].record);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.children.size(), b.children.size());
    EXPECT_EQ(twins.geometries->elements[1].kind, gdtf::GeometryKind::axis);

    // Blank text between the tags does not count as content, so the list is present but empty.
    // Real character data at the same place fails with the `$text` message.
    auto empty = read_ok(with_fixture("<Geometries>\n   \n</Geometries>"));
    ASSERT_TRUE(empty.geometries);
    EXPECT_TRUE(empty.geometries->elements.empty());
}

// GDTF 1.2 kinds beyond the older seventeen, and geometries inside every
// kind: each is read into the tree with its children; what the kinds hold
// besides geometries (a laser's Protocol, a wiring object's PinPatch, the
// Break of an Inventory or Structure) is passed over.
TEST(DescriptionReader, EveryKindOfGdtf12AndTheirChildGeometries) {
    auto ft = read_ok(with_fixture(R"(
    <Geometries>
      <Geometry Name="Body" Model="Body">
        <Laser Name="Laser1" Model="Aperture" Position="{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0.1,1}" ColorType="RGB"
               OutputStrength="1.5"><Protocol Name="ILDA"/><Beam Name="LaserBeam" BeamType="None"/></Laser>
        <Inventory Name="Rain cover" Geometry="Body" Count="1"><Break DMXBreak="1" DMXOffset="1"/></Inventory>
        <Structure Name="Frame" Geometry="Body" LinkedGeometry="Body" StructureType="CenterLineBased"/>
        <Beam Name="Matrix" BeamType="Rectangle">
          <Beam Name="Pixel 1" Model="Pixel" Position="{1,0,0,0}{0,1,0,0}{0,0,1,0}{-0.1,0,0,1}"/>
          <Beam Name="Pixel 2" Model="Pixel"/>
          <Geometry Name="Diffuser"><Beam Name="Inner"/></Geometry>
        </Beam>
        <GeometryReference Name="Ref" Geometry="Pixel"><Geometry Name="Under reference"/><Break DMXBreak="2"/>
        </GeometryReference>
        <WiringObject Name="Power" ConnectorType="PowerCon"><PinPatch ToWiringObject="x"/><Support Name="Clamp"/>
        </WiringObject>
      </Geometry>
    </Geometries>)"));
    const auto& body = std::get<gdtf::Geometry>(ft.geometries->elements[0].record);
    // The order follows the document: Laser, Inventory, Structure, Beam, GeometryReference,
    // WiringObject. The indexes used below rely on it.
    ASSERT_EQ(body.children.size(), 6u);
    const auto& laser = body.children[0];
    EXPECT_EQ(laser.kind, gdtf::GeometryKind::laser);
    const auto& laser_record = std::get<gdtf::NamedGeometry>(laser.record);
    EXPECT_EQ(laser_record.name, "Laser1");
    EXPECT_EQ(laser_record.model, "Aperture");
    EXPECT_EQ(laser_record.position, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0.1,1}");
    // Protocol comes first in the document but takes no slot, so the Beam behind it is child 0.
    ASSERT_EQ(laser.children().size(), 1u);
    EXPECT_EQ(laser.children()[0].kind, gdtf::GeometryKind::beam);
    EXPECT_EQ(body.children[1].kind, gdtf::GeometryKind::inventory);
    EXPECT_EQ(std::get<gdtf::NamedGeometry>(body.children[1].record).name, "Rain cover");
    // The Break in an Inventory is dropped. In a GeometryReference it would be stored, and
    // directly inside a Geometry it would fail the read as an unknown kind.
    EXPECT_TRUE(body.children[1].children().empty());
    EXPECT_EQ(body.children[2].kind, gdtf::GeometryKind::structure);

    const auto& matrix = std::get<gdtf::Beam>(body.children[3].record);
    // A Beam may hold further Beams as well as other geometries, mixed in one list in document
    // order.
    ASSERT_EQ(matrix.children.size(), 3u);
    EXPECT_EQ(std::get<gdtf::Beam>(matrix.children[0].record).position, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{-0.1,0,0,1}");
    EXPECT_EQ(std::get<gdtf::Beam>(matrix.children[1].record).name, "Pixel 2");
    EXPECT_EQ(matrix.children[2].children().size(), 1u);

    const auto& ref = std::get<gdtf::GeometryReference>(body.children[4].record);
    // The nested geometry stands before the Break here, and each still lands in its own list.
    ASSERT_EQ(ref.children.size(), 1u);
    ASSERT_EQ(ref.breaks.size(), 1u);
    EXPECT_EQ(ref.breaks[0].dmx_break, "2");
    ASSERT_EQ(body.children[5].children().size(), 1u);
    EXPECT_EQ(body.children[5].children()[0].kind, gdtf::GeometryKind::support);

    // Inside a leaf, an element that is no geometry kind is passed over
    // rather than refused; a kind that reads badly still fails the file.
    EXPECT_EQ(read_error(with_fixture("<Geometries><Beam><Panel/><Geometry><Panel/></Geometry></Beam></Geometries>")),
              kPanel);
}

TEST(DescriptionReader, CraftedNestingFailsCleanly) {
    // Each level of Geometry nesting is one more call of the list reader: a
    // file nested far beyond any real fixture must fail, not exhaust the stack.
    std::string deep = "<GDTF><FixtureType><Geometries>";
    // The elements are never closed, so a reader without a depth limit that survived the nesting
    // would report the end of input. Matching the depth message below proves the limit stopped it
    // first.
    for (int i = 0; i < 200000; ++i) deep += "<Geometry>";
    auto r = gdtf::read_fixture_description(deep);
    ASSERT_FALSE(r.ok());
    // Only the start of the message is compared, leaving the reported position out of the
    // expectation.
    EXPECT_TRUE(r.error().starts_with("Maximum nesting depth of 256 exceeded at position ")) << r.error();

    // A real tree well inside the bound reads.
    std::string fine = "<GDTF><FixtureType><Geometries>";
    // The 250 geometries sit inside three wrapping elements, so 253 are open at the deepest point,
    // still under 256 even if the wrappers count.
    for (int i = 0; i < 250; ++i) fine += "<Geometry Name=\"g\">";
    for (int i = 0; i < 250; ++i) fine += "</Geometry>";
    fine += "</Geometries></FixtureType></GDTF>";
    EXPECT_TRUE(gdtf::read_fixture_description(fine).ok());
}

// A null `error` means the text must parse to `value`. Otherwise parsing must fail with exactly
// that message, and `value` is an unused 0.
struct FloatCase {
    const char* text;
    float value;  // NaN: expect NaN
    const char* error;
};

TEST(DescriptionReader, NumberRule) {
    const float inf = std::numeric_limits<float>::infinity();
    // Out-of-range numbers are not errors: 1e40 exceeds the largest float, about 3.4e38, and
    // becomes infinity, while 1e-50 is below the smallest and becomes 0. 16777217 is 2^24 + 1,
    // which a float cannot hold, so it rounds to 16777216. The refused rows include "nan(1)" and
    // "0x10", which the C function strtof accepts, so it could not replace the parser unguarded.
    // Blanks on either side are refused as well.
    const FloatCase cases[] = {
        {"0.5", 0.5f, nullptr},
        {"1e-3", 1e-3f, nullptr},
        {"-2", -2.0f, nullptr},
        {"+7", 7.0f, nullptr},
        {"1e1", 10.0f, nullptr},
        {"5.", 5.0f, nullptr},
        {".25", 0.25f, nullptr},
        {"1E+2", 100.0f, nullptr},
        {"INF", inf, nullptr},
        {"-Infinity", -inf, nullptr},
        {"nan", NAN, nullptr},
        {"1e40", inf, nullptr},
        {"-1e40", -inf, nullptr},
        {"1e-50", 0.0f, nullptr},
        {"0.1", 0.1f, nullptr},
        {"16777217", 16777216.0f, nullptr},
        {"", 0, "cannot parse float from empty string"},
        {"0,5", 0, "invalid float literal"},
        {" 0.5", 0, "invalid float literal"},
        {"0.5 ", 0, "invalid float literal"},
        {"0.5m", 0, "invalid float literal"},
        {"+", 0, "invalid float literal"},
        {".", 0, "invalid float literal"},
        {"e5", 0, "invalid float literal"},
        {"1e", 0, "invalid float literal"},
        {"1e+", 0, "invalid float literal"},
        {"nan(1)", 0, "invalid float literal"},
        {"0x10", 0, "invalid float literal"},
        {"infinit", 0, "invalid float literal"},
        {"--1", 0, "invalid float literal"},
    };
    for (const auto& c : cases) {
        auto r = gdtf::mapping::parse_f32(c.text);
        // The error rows must be sorted out first, because their placeholder value of 0 would
        // otherwise be taken as an expected result.
        if (c.error) {
            EXPECT_FALSE(r.ok()) << c.text;
            // error() is read only once the parse is known to have failed. A row that wrongly
            // parses is reported above and the loop moves on to the next.
            if (!r) {
                EXPECT_EQ(r.error(), c.error) << c.text;
            }
        } else if (std::isnan(c.value)) {
            // The && keeps `*r` from being evaluated when parsing failed.
            EXPECT_TRUE(r && std::isnan(*r)) << c.text;
        } else {
            // This one is fatal, since the next line dereferences the result; a failure here also
            // skips the remaining rows.
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
            // The comparison is exact, not approximate, so a parser that rounds to a neighbouring
            // float fails. Infinities of the same sign compare equal and need no branch of their
            // own.
            EXPECT_EQ(*r, c.value) << c.text;
        }
    }
}

}  // namespace
