// The fixture summary: one description covering every record against its
// expected text byte for byte, the number and string forms, and the shapes
// that hold for absent members.
#include "gdtf/summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "json/writer.hpp"

namespace gdtf = quarvine::gdtf;

namespace {

// Feeds GDTF description XML to gdtf_description_to_json and checks the JSON text that comes back,
// then tests the number and string forms of quarvine::json by themselves. The large fixture pair
// below is compared as one string, so key order, spacing and number form all count. Smaller tests
// build short documents and compare the whole text or parsed parts of it. Where key order matters
// after parsing, they use ordered_json, which keeps keys as written, and expect_sorted_keys walks
// the parsed tree. The tests share no mutable state and can run in any order.
const char* kGoldenDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.1">
  <FixtureType Name="Golden &quot;Spot&quot;" ShortName="GS" LongName="Golden Spot&#10;Mk II"
      Manufacturer="Ünïcode &amp; Co" Description="Tab&#9;back\slash"
      FixtureTypeID="00000000-0000-4000-8000-000000000001" Thumbnail="thumb">
    <AttributeDefinitions>
      <FeatureGroups><FeatureGroup Name="Position"/></FeatureGroups>
      <Attributes>
        <Attribute Name="Pan" Pretty="P" Feature="Position.PanTilt" PhysicalUnit="Angle"/>
        <Attribute Name="Dimmer" Feature="Dimmer.Dimmer"/>
      </Attributes>
    </AttributeDefinitions>
    <Wheels>
      <Wheel Name="Color1">
        <Slot Name="Open" Color="0.3127,0.3290,100.000000"/>
        <Slot Name="Red"/>
      </Wheel>
      <Wheel Name="Empty"/>
    </Wheels>
    <PhysicalDescriptions>
      <Emitters/>
      <Connectors>
        <Connector Name="DMX In" Type="XLR5" Gender="-1"/>
        <Connector Name="Power"/>
      </Connectors>
      <Properties>
        <Weight Value="12.5"/>
        <LegHeight Value="0.1"/>
      </Properties>
    </PhysicalDescriptions>
    <Models>
      <Model Name="Base" Length="0.1" Height="NaN" PrimitiveType="Cube" File=""/>
      <Model Name="Head" Length="2" Width="1e20" Height="-0.5" PrimitiveType="Undefined" File="head"/>
    </Models>
    <Geometries>
      <Geometry Name="Body" Model="Base" Position="{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}">
        <Beam Name="b1" Model="Head" Position="p" BeamType="Spot"/>
        <Axis Name="a1" Model="Head">
          <Axis Name="a2"><Beam Name="b3"/></Axis>
        </Axis>
        <Beam Name="b2"/>
        <Geometry Name="inner"/>
        <GeometryReference Name="Pixel 1" Geometry="Pixel" Position="r1">
          <Break DMXBreak="1" DMXOffset="4"/>
        </GeometryReference>
        <GeometryReference Name="Pixel 2" Geometry="Pixel">
          <Break DMXBreak="1" DMXOffset="7"/>
        </GeometryReference>
        <WiringObject Name="Plug" ConnectorType="PowerCon" ComponentType="Consumer" CosPhi="0.95" ElectricalPayLoad="100"/>
        <WiringObject Name="Bare"/>
        <FilterColor Name="F"/>
        <Support Name="S"/>
      </Geometry>
      <Axis Name="Loose"/>
      <Beam Name="TopBeam" BeamType="Wash"/>
      <GeometryReference Name="TopRef" Geometry="Pixel"/>
      <Geometry Name="Pixel"/>
    </Geometries>
    <DMXModes>
      <DMXMode Name="Std" Geometry="Body">
        <DMXChannels>
          <DMXChannel DMXBreak="1" Offset="1,2" Geometry="Body"/>
          <DMXChannel DMXBreak="1" Offset="1" Geometry="Pixel"/>
          <DMXChannel DMXBreak="1" Offset="2,3" Geometry="Pixel"/>
          <DMXChannel DMXBreak="2" Offset="40" Geometry="Body"/>
        </DMXChannels>
      </DMXMode>
      <DMXMode Name="Basic" Geometry="Head">
        <DMXChannels>
          <DMXChannel Offset="1" Geometry="Pixel"/>
          <DMXChannel Offset="" Geometry="Body"/>
        </DMXChannels>
      </DMXMode>
      <DMXMode Name="None"/>
    </DMXModes>
    <Revisions><Revision Text="x"/></Revisions>
  </FixtureType>
</GDTF>
)";

// Written by hand from the description above.
const char* kGoldenSummary =
    R"({"dataVersion":"1.2","fixtureType":{)"
    R"("attributeDefinitions":{"attributes":[)"
    R"({"feature":"Position.PanTilt","name":"Pan","physicalUnit":"Angle","pretty":"P"},)"
    R"({"feature":"Dimmer.Dimmer","name":"Dimmer","physicalUnit":"","pretty":""}]},)"
    R"("description":"Tab\tback\\slash",)"
    R"("dmxModes":{"dmxModes":[{"channelCount":9,"geometry":"Body","name":"Std"},)"
    R"({"channelCount":1,"geometry":"Head","name":"Basic"},{"channelCount":0,"geometry":"","name":"None"}]},)"
    R"("fixtureTypeID":"00000000-0000-4000-8000-000000000001",)"
    R"("geometries":{"geometries":[)"
    R"({"axes":[{"axes":[{"beams":[{"beamType":"","model":"","name":"b3","position":"","type":"Beam"}],)"
    R"("model":"","name":"a2","position":"","type":"Axis"}],"model":"Head","name":"a1","position":"","type":"Axis"}],)"
    R"("beams":[{"beamType":"Spot","model":"Head","name":"b1","position":"p","type":"Beam"},)"
    R"({"beamType":"","model":"","name":"b2","position":"","type":"Beam"}],)"
    R"("geometries":[{"model":"","name":"inner","position":"","type":"Geometry"}],)"
    R"("geometryReferences":[{"geometry":"Pixel","name":"Pixel 1","position":"r1","type":"GeometryReference"},)"
    R"({"geometry":"Pixel","name":"Pixel 2","position":"","type":"GeometryReference"}],)"
    R"("model":"Base","name":"Body","position":"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}","type":"Geometry",)"
    R"("wiringObjects":[{"componentType":"Consumer","connectorType":"PowerCon","cosPhi":0.949999988079071,)"
    R"("electricalPayLoad":100.0,"name":"Plug"},)"
    R"({"componentType":"","connectorType":"","cosPhi":null,"electricalPayLoad":null,"name":"Bare"}]},)"
    R"({"model":"","name":"Loose","position":"","type":"Axis"},)"
    R"({"beamType":"Wash","model":"","name":"TopBeam","position":"","type":"Beam"},)"
    R"({"model":"","name":"Pixel","position":"","type":"Geometry"}]},)"
    R"("longName":"Golden Spot\nMk II",)"
    R"("manufacturer":"Ünïcode & Co",)"
    R"("models":{"models":[)"
    R"({"file":"","height":null,"length":0.10000000149011612,"name":"Base","primitiveType":"Cube","width":0.0},)"
    R"({"file":"head","height":-0.5,"length":2.0,"name":"Head","primitiveType":"Undefined","width":1.0000000200408773e20}]},)"
    R"("name":"Golden \"Spot\"",)"
    R"("physicalDescriptions":{"connectors":[{"name":"DMX In","type":"XLR5"},{"name":"Power","type":""}],)"
    R"("properties":{"legHeight":0.10000000149011612,"weight":12.5}},)"
    R"("shortName":"GS",)"
    R"("wheels":{"wheels":[{"name":"Color1","slots":[{"color":"0.3127,0.3290,100.000000","name":"Open"},)"
    R"({"color":"","name":"Red"}]},{"name":"Empty","slots":[]}]}}})";

// Every object's keys stand in ascending byte order.
void expect_sorted_keys(const nlohmann::ordered_json& v, const std::string& path = "$") {
    // This needs ordered_json, which keeps keys in the order of the text. Plain nlohmann::json
    // sorts its keys while parsing, so with it the check would pass whatever order was written.
    // Scalars match neither branch and end the recursion.
    if (v.is_object()) {
        std::string previous;
        // The first key has nothing before it to compare with; the flag keeps it from being tested
        // against the empty starting value of previous.
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) {
                // std::string compares bytes, so capitals sort before small letters: "beamType"
                // has to stand before "beams", because T (0x54) is below s (0x73).
                EXPECT_LT(previous, it.key()) << path;
            }
            first = false;
            previous = it.key();
            // The path grows on the way down, for example to $.fixtureType.wheels.wheels[0], so a
            // failure names the object whose keys are out of order.
            expect_sorted_keys(it.value(), path + "." + it.key());
        }
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i) expect_sorted_keys(v[i], path + "[" + std::to_string(i) + "]");
    }
}

// The fixture mixes content that shows up with content that must not: Revisions, Emitters,
// FeatureGroups, a connector's Gender, the top-level GeometryReference and the childless
// FilterColor and Support leave no trace in the expected text. Children are grouped by kind in
// document order, so b1 and b2 share one beams array although a1 stands between them.
TEST(Summary, GoldenDescriptionCoveringEveryRecord) {
    auto summary = gdtf::gdtf_description_to_json(kGoldenDescription);
    // Ends the test with the parser's message instead of dereferencing a result that holds no
    // value.
    ASSERT_TRUE(summary.ok()) << summary.error();
    // The channel counts are the least obvious part. In mode Std the Body channels use offsets 1,2
    // and 40, which makes 3. The Pixel channels use 1 and 2,3, also 3, but Body holds two
    // references to Pixel, so they count twice: 3 + 2 * 3 = 9. TopRef lies outside Body and adds
    // nothing. Mode Basic names a geometry that is not there, so its Pixel channel counts once and
    // the empty Offset counts zero, which gives 1.
    EXPECT_EQ(*summary, kGoldenSummary);
    // The expected text is written by hand and could itself have keys in the wrong order; this
    // checks the order without relying on it.
    expect_sorted_keys(nlohmann::ordered_json::parse(*summary));
}

// The first document has no FixtureType at all, yet the summary still carries the complete object,
// with empty strings and empty lists in place of the missing values.
TEST(Summary, AbsentMembersAndEmptyRoot) {
    // dataVersion reads 1.2 for a root that says 1.1 and for one that names no version, so it is
    // not copied from the input.
    const char* expected =
        R"({"dataVersion":"1.2","fixtureType":{"attributeDefinitions":{"attributes":[]},"description":"",)"
        R"("dmxModes":{"dmxModes":[]},"fixtureTypeID":"","geometries":{"geometries":[]},"longName":"",)"
        R"("manufacturer":"","models":{"models":[]},"name":"","physicalDescriptions":null,"shortName":"",)"
        R"("wheels":{"wheels":[]}}})";
    EXPECT_EQ(*gdtf::gdtf_description_to_json("<GDTF DataVersion=\"1.1\"/>"), expected);
    // Present but empty members read the same as absent ones, except the
    // physical description, which is then an object.
    auto empty_members = gdtf::gdtf_description_to_json(
        "<GDTF><FixtureType><AttributeDefinitions><Attributes/></AttributeDefinitions><Wheels/><Models/>"
        "<Geometries><GeometryReference/><WiringObject/><Support/></Geometries><DMXModes/><PhysicalDescriptions/>"
        "</FixtureType></GDTF>");
    // The second expectation is derived from the first, as they differ in one member. The word
    // null occurs once in it, and its 4 characters give way to the object. Inside that object
    // properties stays null, because the document has no Properties element.
    std::string with_physical = expected;
    with_physical.replace(with_physical.find("null"), 4, R"({"connectors":[],"properties":null})");
    EXPECT_EQ(*empty_members, with_physical);

    // Once Properties is present it becomes an object, and each value is judged alone: a Weight
    // without a Value attribute reads as null while its neighbour keeps its number.
    auto properties_only = nlohmann::json::parse(*gdtf::gdtf_description_to_json(
        "<GDTF><FixtureType><PhysicalDescriptions><Properties><Weight/><LegHeight Value=\"0.3\"/></Properties>"
        "</PhysicalDescriptions></FixtureType></GDTF>"));
    auto props = properties_only["fixtureType"]["physicalDescriptions"]["properties"];
    EXPECT_TRUE(props["weight"].is_null());
    // The value passes through a float before it is widened, so 0.3 arrives as about 0.3000000119.
    // Comparing with the double 0.3 would fail.
    EXPECT_EQ(props["legHeight"].get<double>(), static_cast<double>(0.3f));

    // Empty text is a parse failure and not an empty summary; the message is a fixed prefix
    // followed by the parser's reason.
    auto failed = gdtf::gdtf_description_to_json("");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Failed to parse GDTF XML: Unexpected `Event::Eof`");
}

// The groups of a node appear only when they have entries: a Geometry without children has no
// "beams" or "axes" key, whereas a wheel without slots still shows "slots":[].
TEST(Summary, GeometryNodeShapes) {
    auto summary = nlohmann::ordered_json::parse(*gdtf::gdtf_description_to_json(
        "<GDTF><FixtureType><Geometries><Geometry><FilterColor/><Support/></Geometry><Axis/>"
        "<WiringObject/></Geometries></FixtureType></GDTF>"));
    const auto& nodes = summary["fixtureType"]["geometries"]["geometries"];
    // Three elements stand under Geometries, but the top-level WiringObject gives no node, so two
    // remain. The check is an ASSERT because indexing a const array past its end is undefined.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].dump(), R"({"model":"","name":"","position":"","type":"Geometry"})");
    EXPECT_EQ(nodes[1].dump(), R"({"model":"","name":"","position":"","type":"Axis"})");
}

// Geometries inside a Beam and the other leaf kinds stand in their node like
// the children of a Geometry; a kind read for its name stands as a geometry
// node of its own type once it holds geometries, and not at all otherwise.
TEST(Summary, ChildGeometriesOfEveryKind) {
    // what goes into the failure messages, since all cases run through the same loop and would
    // otherwise be hard to tell apart.
    struct Case {
        const char* what;
        std::string geometries;  // the content of Geometries
        std::string nodes;       // the summary's geometries array
    };
    // The expected arrays show where a child ends up. A Laser with a beam stands in its parent's
    // "geometries" under its own type, while Inventory, Structure and Magnet without geometries
    // vanish. A reference or wiring object keeps its own fields and gains the child groups among
    // them in key order, so "geometries" falls between "electricalPayLoad" and "name" in the last
    // case.
    const Case cases[] = {
        {"pixels and a lens under a beam",
         R"(<Beam Name="Matrix" BeamType="Rectangle"><Beam Name="P1" Model="Pixel" Position="p1"/>)"
         R"(<Geometry Name="Lens"/><Beam Name="P2"/></Beam>)",
         R"([{"beamType":"Rectangle","beams":[{"beamType":"","model":"Pixel","name":"P1","position":"p1",)"
         R"("type":"Beam"},{"beamType":"","model":"","name":"P2","position":"","type":"Beam"}],)"
         R"("geometries":[{"model":"","name":"Lens","position":"","type":"Geometry"}],"model":"","name":"Matrix",)"
         R"("position":"","type":"Beam"}])"},
        {"every group under a beam",
         R"(<Beam Name="B"><WiringObject Name="W"/><GeometryReference Name="R" Geometry="G"/><Axis Name="A"/></Beam>)",
         R"([{"axes":[{"model":"","name":"A","position":"","type":"Axis"}],"beamType":"",)"
         R"("geometryReferences":[{"geometry":"G","name":"R","position":"","type":"GeometryReference"}],)"
         R"("model":"","name":"B","position":"","type":"Beam","wiringObjects":[{"componentType":"",)"
         R"("connectorType":"","cosPhi":null,"electricalPayLoad":null,"name":"W"}]}])"},
        {"a laser holding its beam, inventory and structure alone",
         R"(<Geometry Name="Body"><Laser Name="L" Model="Aperture" Position="lp"><Protocol Name="ILDA"/>)"
         R"(<Beam Name="LB"/></Laser><Inventory Name="Cover" Geometry="Body"/><Structure Name="Frame"/></Geometry>)",
         R"([{"geometries":[{"beams":[{"beamType":"","model":"","name":"LB","position":"","type":"Beam"}],)"
         R"("model":"Aperture","name":"L","position":"lp","type":"Laser"}],"model":"","name":"Body","position":"",)"
         R"("type":"Geometry"}])"},
        {"named kinds at the top: with children only",
         R"(<FilterColor Name="F" Position="fp"><Beam Name="FB"/></FilterColor><Magnet Name="M"/>)"
         R"(<Display Name="D"><Geometry Name="Screen"/></Display>)",
         R"([{"beams":[{"beamType":"","model":"","name":"FB","position":"","type":"Beam"}],"model":"","name":"F",)"
         R"("position":"fp","type":"FilterColor"},{"geometries":[{"model":"","name":"Screen","position":"",)"
         R"("type":"Geometry"}],"model":"","name":"D","position":"","type":"Display"}])"},
        {"children of references and wiring objects",
         R"(<Geometry Name="G"><GeometryReference Name="R" Geometry="X"><Beam Name="RB"/><Break DMXOffset="1"/>)"
         R"(</GeometryReference><WiringObject Name="W" CosPhi="1"><Geometry Name="Plug"/></WiringObject></Geometry>)",
         R"([{"geometryReferences":[{"beams":[{"beamType":"","model":"","name":"RB","position":"","type":"Beam"}],)"
         R"("geometry":"X","name":"R","position":"","type":"GeometryReference"}],"model":"","name":"G",)"
         R"("position":"","type":"Geometry","wiringObjects":[{"componentType":"","connectorType":"","cosPhi":1.0,)"
         R"("electricalPayLoad":null,"geometries":[{"model":"","name":"Plug","position":"","type":"Geometry"}],)"
         R"("name":"W"}]}])"},
    };
    for (const auto& c : cases) {
        // The cases give only the inside of Geometries; the wrapper is the same for each and is
        // added here.
        auto summary = gdtf::gdtf_description_to_json("<GDTF><FixtureType><Geometries>" + c.geometries +
                                                      "</Geometries></FixtureType></GDTF>");
        ASSERT_TRUE(summary.ok()) << c.what << ": " << summary.error();
        auto parsed = nlohmann::ordered_json::parse(*summary);
        // Only the geometries array is compared, so a change elsewhere in the summary does not
        // touch these cases. dump() without arguments writes no spaces, as the expected strings
        // require.
        EXPECT_EQ(parsed["fixtureType"]["geometries"]["geometries"].dump(), c.nodes) << c.what;
        expect_sorted_keys(parsed);
    }
}

// Values cast from float show the digits of the widened double, which is why 0.1f does not print
// as 0.1 and 123456789.0f prints as 123456792.0, the nearest float.
TEST(Summary, Numbers) {
    struct Case {
        double value;
        const char* text;
    };
    // Some cases stand on both sides of the change to exponent form: 0.00001 is written plainly
    // but 0.000001 as 1e-6, and 1234567890123456.0 plainly but 1e16 with an exponent. Whole
    // numbers in plain form keep a ".0". NaN and the infinities become null, as JSON has no number
    // for them.
    const Case cases[] = {
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {2.0, "2.0"},
        {0.5, "0.5"},
        {static_cast<double>(0.95f), "0.949999988079071"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {static_cast<double>(123456789.0f), "123456792.0"},
        {static_cast<double>(1e20f), "1.0000000200408773e20"},
        {static_cast<double>(1e-7f), "1.0000000116860974e-7"},
        {1e16, "1e16"},
        {1234567890123456.0, "1234567890123456.0"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {static_cast<double>(std::numeric_limits<float>::max()), "3.4028234663852886e38"},
        {static_cast<double>(std::numeric_limits<float>::denorm_min()), "1.401298464324817e-45"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        // append_float adds to what the string already holds, so each case starts with a new one.
        std::string out;
        quarvine::json::append_float(out, c.value);
        EXPECT_EQ(out, c.text);
        // The text for a value that is not finite is null, on which std::stod would throw.
        if (std::isfinite(c.value)) {
            // Negative zero equals zero in this comparison, so its sign is checked only by the
            // text above.
            EXPECT_EQ(std::stod(out), c.value) << out;  // reads back exactly
        }
    }
}

TEST(Summary, Strings) {
    std::string out;
    quarvine::json::append_quoted(out, "q\"b\\n\nr\rt\tb\bf\f\x01\x1f\x7f/\xC3\xA9");
    EXPECT_EQ(out, "\"q\\\"b\\\\n\\nr\\rt\\tb\\bf\\f\\u0001\\u001f\x7f/\xC3\xA9\"");
}

}  // namespace
