// The scene description writer: its fixed layout (golden texts), its
// escaping and number forms, and that what it writes is valid MVR 1.6.
#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>

#include "export_test_support.hpp"
#include "mvr/scene_writer.hpp"

namespace {

using namespace quarvine::mvr;
using quarvine::testing::schema_errors;

// Text that cannot be read is recorded as a failure and replaced by an empty show, so the caller
// still gets a value to write and the test ends normally.
ShowData parse(const std::string& text) {
    auto s = read_show_data(text);
    EXPECT_TRUE(s) << s.error();
    return s ? std::move(*s) : ShowData{};
}

// One show that touches every kind and most of the writer's rules: kinds
// left out at the top and below, a fixture with every field and one with
// none, addresses that name no channel, geometry fallbacks, objects under a
// fixture, a support, a video screen and a projector, a focus point with a
// model and a child MVR cannot hold, matrices in the import's four-number
// form, a layer inside a group, empty lists, classes and positions.
const char* kRichShow =
    R"json({"name":"Show","positions":[{"uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0001","name":"Truss & <1>"}],
 "classes":[{"uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099","name":"Lights 'A'"}],
 "objects":[
  {"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0002","name":"stray","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}"},
  {"type":"mvrlayer","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0003","name":"not a layer","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}"},
  {"type":"MVRLayer","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0010","name":"Main","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}","layerColor":"#ffffff","castShadow":[1,{"a":null}],
   "children":[
    {"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0011","name":"Spot 1","matrix":"{1,0,0}{0,1,0}{0,0,1}{1000,2000,3000.5}",
     "gdtfSpec":"Spot.gdtf","gdtfMode":"Mode 1","fixtureID":"101","fixtureIDNumeric":101,"unitNumber":7,
     "focus":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0031","mvrPosition":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0001",
     "color":{"x":0.3127,"y":0.329,"Y":100},"dmxInvertPan":false,"dmxInvertTilt":true,"function":"Key",
     "classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099","customId":12,"customIdType":1,
     "addresses":[{"universe":1,"address":1},{"universe":3,"address":512,"breakId":1},{"universe":0,"address":5}],
     "children":[{"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0012","name":"attached","matrix":"{1,0,0,0}{0,1,0,0}{0,0,1,0}{5,-6.5,+7,1}"}],
     "geometries":[{"fileName":"never.glb"}]},
    {"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0013","name":"&<>\"'","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}","focus":"","function":"","classing":"","mvrPosition":null},
    {"type":"MVRTruss","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0020","name":"Truss","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,5000}","classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099","length":3,
     "geometries":[{"fileName":""},{"fileName":"","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}"}],"geometryFile":"truss.glb",
     "children":[{"type":"MVRSupport","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0021","name":"Hoist","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}","classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099",
                  "function":"Chain hoist","mvrPosition":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0001","customId":3,
                  "children":[{"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0022","name":"under support","matrix":""}],
                  "geometries":[{"fileName":"hoist.glb","matrix":"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,-250,1}"}]}]},
    {"type":"MVRSceneObject","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0040","name":"Stage","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}","classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099",
     "geometries":[{"fileName":"deck.glb","matrix":"{2,0,0}{0,2,0}{0,0,2}{0,0,0}"},{"fileName":"skirt.glb","matrix":""}],"geometryFile":"unused.glb",
     "children":[{"type":"MVRVideoScreen","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0041","name":"LED","matrix":"","classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099",
                  "geometries":[{"fileName":"led.glb"}],"function":"IMAG","gdtfSpec":"Wall.gdtf","gdtfMode":"Video","fixtureID":"7","fixtureIDNumeric":7,
                  "customId":4,"customIdType":6,"addresses":[{"universe":2,"address":1}],
                  "children":[{"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0042","name":"Blinder on LED","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,100}"}]}]},
    {"type":"MVRGroupObject","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0030","name":"Group","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}",
     "children":[{"type":"MVRFocusPoint","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0031","name":"FP","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}","classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099",
                  "geometries":[{"fileName":"target.glb"}],"children":[{"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0032","name":"x","matrix":""}]},
                 {"type":"MVRLayer","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0033","name":"Nested","matrix":"","children":[]},
                 {"type":"MVRClass","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0034","name":"a class among objects","matrix":""}]},
    {"type":"MVRProjector","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0050","name":"Proj","matrix":"","unitNumber":2,
     "children":[{"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0051","name":"on the projector","matrix":""}]}
   ]},
  {"type":"MVRLayer","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0060","name":"Empty","matrix":"","children":[]}
 ]})json";

// Addresses become one running channel number: universe 3, address 512 gives (3 - 1) * 512 + 512 =
// 1536, and universe 2, address 1 gives 513. A missing breakId is written as break 0. The truss
// falls back to geometryFile because its geometries have empty names; Stage has named ones, so
// unused.glb is ignored. The layer inside the group turns into a GroupObject. An empty child list
// gives that group an empty ChildList but gives the layer none. The order of elements differs
// between kinds, so one kind's block cannot serve as a pattern for another.
const char* kRichScene = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<GeneralSceneDescription verMajor="1" verMinor="6" provider="QUARVINE" providerVersion="0.1.0">
<UserData/>
<Scene>
         <AUXData>
           <Class uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099" name="Lights &apos;A&apos;"/>
           <Position uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0001" name="Truss &amp; &lt;1&gt;"/>
         </AUXData>
<Layers>
      <Layer name="Main" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0010">
    <Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix>
        <ChildList>
          <Fixture name="Spot 1" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0011">
            <Matrix>{1,0,0}{0,1,0}{0,0,1}{1000,2000,3000.5}</Matrix>
            <GDTFSpec>Spot.gdtf</GDTFSpec>
            <GDTFMode>Mode 1</GDTFMode>
            <FixtureID>101</FixtureID>
            <FixtureIDNumeric>101</FixtureIDNumeric>
            <UnitNumber>7</UnitNumber>
            <Focus>0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0031</Focus>
            <Position>0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0001</Position>
            <Color>0.3127,0.329,100</Color>
            <DMXInvertPan>false</DMXInvertPan>
            <DMXInvertTilt>true</DMXInvertTilt>
            <Function>Key</Function>
            <Classing>0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099</Classing>
                <Addresses>
                  <Address break="0">1</Address>
                  <Address break="1">1536</Address>
                </Addresses>
            <CustomIdType>1</CustomIdType>
            <CustomId>12</CustomId>
            <ChildList>
              <Fixture name="attached" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0012">
                <Matrix>{1,0,0}{0,1,0}{0,0,1}{5,-6.5,7}</Matrix>
                <GDTFSpec></GDTFSpec>
                <GDTFMode></GDTFMode>
                <FixtureID></FixtureID>
                <FixtureIDNumeric>0</FixtureIDNumeric>
                <UnitNumber>0</UnitNumber>
              </Fixture>
            </ChildList>
          </Fixture>
          <Fixture name="&amp;&lt;&gt;&quot;&apos;" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0013">
            <Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix>
            <GDTFSpec></GDTFSpec>
            <GDTFMode></GDTFMode>
            <FixtureID></FixtureID>
            <FixtureIDNumeric>0</FixtureIDNumeric>
            <UnitNumber>0</UnitNumber>
          </Fixture>
          <Truss name="Truss" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0020">
            <Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,5000}</Matrix>
            <Classing>0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099</Classing>
            <Geometries>
              <Geometry3D fileName="truss.glb"/>
            </Geometries>
            <ChildList>
              <Support name="Hoist" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0021">
                <Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix>
                <Classing>0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099</Classing>
                <Position>0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0001</Position>
                <Geometries>
                  <Geometry3D fileName="hoist.glb">
                    <Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,-250}</Matrix>
                  </Geometry3D>
                </Geometries>
                <Function>Chain hoist</Function>
                <ChainLength>0</ChainLength>
                <FixtureID></FixtureID>
                <FixtureIDNumeric>0</FixtureIDNumeric>
                <CustomId>3</CustomId>
                <ChildList>
                  <Fixture name="under support" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0022">
                    <GDTFSpec></GDTFSpec>
                    <GDTFMode></GDTFMode>
                    <FixtureID></FixtureID>
                    <FixtureIDNumeric>0</FixtureIDNumeric>
                    <UnitNumber>0</UnitNumber>
                  </Fixture>
                </ChildList>
              </Support>
            </ChildList>
            <FixtureID></FixtureID>
            <FixtureIDNumeric>0</FixtureIDNumeric>
          </Truss>
          <SceneObject name="Stage" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0040">
            <Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix>
            <Geometries>
              <Geometry3D fileName="deck.glb">
                <Matrix>{2,0,0}{0,2,0}{0,0,2}{0,0,0}</Matrix>
              </Geometry3D>
              <Geometry3D fileName="skirt.glb"/>
            </Geometries>
            <Classing>0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099</Classing>
            <ChildList>
              <VideoScreen name="LED" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0041">
                <Classing>0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099</Classing>
                <Geometries>
                  <Geometry3D fileName="led.glb"/>
                </Geometries>
                <Function>IMAG</Function>
                <GDTFSpec>Wall.gdtf</GDTFSpec>
                <GDTFMode>Video</GDTFMode>
                    <Addresses>
                      <Address break="0">513</Address>
                    </Addresses>
                <ChildList>
                  <Fixture name="Blinder on LED" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0042">
                    <Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,100}</Matrix>
                    <GDTFSpec></GDTFSpec>
                    <GDTFMode></GDTFMode>
                    <FixtureID></FixtureID>
                    <FixtureIDNumeric>0</FixtureIDNumeric>
                    <UnitNumber>0</UnitNumber>
                  </Fixture>
                </ChildList>
                <FixtureID>7</FixtureID>
                <FixtureIDNumeric>7</FixtureIDNumeric>
                <CustomIdType>6</CustomIdType>
                <CustomId>4</CustomId>
              </VideoScreen>
            </ChildList>
            <FixtureID></FixtureID>
            <FixtureIDNumeric>0</FixtureIDNumeric>
          </SceneObject>
          <GroupObject name="Group" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0030">
            <Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix>
            <ChildList>
              <FocusPoint name="FP" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0031">
                <Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix>
                <Classing>0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0099</Classing>
                <Geometries>
                  <Geometry3D fileName="target.glb"/>
                </Geometries>
              </FocusPoint>
              <GroupObject name="Nested" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0033">
                <ChildList>
                </ChildList>
              </GroupObject>
            </ChildList>
          </GroupObject>
          <Projector name="Proj" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0050">
            <Geometries>
            </Geometries>
            <Projections>
            </Projections>
            <ChildList>
              <Fixture name="on the projector" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0051">
                <GDTFSpec></GDTFSpec>
                <GDTFMode></GDTFMode>
                <FixtureID></FixtureID>
                <FixtureIDNumeric>0</FixtureIDNumeric>
                <UnitNumber>0</UnitNumber>
              </Fixture>
            </ChildList>
            <FixtureID></FixtureID>
            <FixtureIDNumeric>0</FixtureIDNumeric>
            <UnitNumber>2</UnitNumber>
          </Projector>
        </ChildList>
      </Layer>
      <Layer name="Empty" uuid="0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0060">
      </Layer>
</Layers>
</Scene>
</GeneralSceneDescription>
)xml";

// Compares the whole text, so a change of indentation, element order or line ending fails as
// surely as a wrong value. A deliberate change to the writer needs the golden text changed with
// it.
TEST(SceneWriter, WritesTheFixedLayout) {
    // The result carries both the text and the kinds left out. A kind is listed once, in the order
    // first met: the stray fixture and the one under the focus point share a single "MVRFixture".
    // "mvrlayer" is listed because kinds are matched with their exact case.
    auto scene = write_scene(parse(kRichShow));
    const std::string& text = scene.text;
    EXPECT_EQ(text, kRichScene);
    // What MVR cannot hold is named, never dropped silently: the top-level
    // fixture and non-layer, the focus point's child, the class object.
    EXPECT_EQ(scene.skipped_types, (std::vector<std::string>{"MVRFixture", "mvrlayer", "MVRClass"}));
    // The comparison above would still pass if the writer and the golden text both took on
    // carriage returns or tabs. This check and the next one rule that out.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\t'), std::string::npos);
}

// With no classes and no positions there is no AUXData block, while Layers is written even when
// empty. The show's name does not appear in the text at all.
TEST(SceneWriter, EmptyShowHasOnlyTheFrame) {
    EXPECT_EQ(
        write_scene_description(parse(R"({"name":"unused","objects":[]})")),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\" provider=\"QUARVINE\" providerVersion=\"0.1.0\">\n"
        "<UserData/>\n"
        "<Scene>\n"
        "<Layers>\n"
        "</Layers>\n"
        "</Scene>\n"
        "</GeneralSceneDescription>\n");
}

// The golden text only pins what the writer does; this test asks the schema whether that is valid,
// so an update that changes both writer and golden text in a wrong way is still noticed.
TEST(SceneWriter, WrittenScenesAreValidMvr) {
    QUARVINE_SKIP_WITHOUT(quarvine::testing::mvr_schema());
    // Besides the rich show these are the two small extremes: nothing at all, and an AUXData block
    // with a position but no class, where the position's name is empty.
    for (const char* show :
         {kRichShow, R"({"name":"","objects":[]})",
          R"({"name":"","objects":[],"positions":[{"uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0001","name":""}]})"}) {
        EXPECT_EQ(schema_errors(write_scene_description(parse(show))), "") << show;
    }
}

// An address is left out when its universe is 0 or when its channel number does not fit in 32
// bits. The others keep their order and their own break numbers.
TEST(SceneWriter, AddressesThatNameNoChannelAreLeftOut) {
    MvrData f;
    f.type = "MVRFixture";
    // The fields are universe, address and break. 8388608 is 2^23, so address 511 there gives
    // 8388607 * 512 + 511 = 4294967295, the largest 32-bit value, and is kept. Address 512 gives
    // 4294967296, and universe 8388609 with address 1 gives 4294967297; both are dropped. In
    // 32-bit arithmetic these two would wrap to 0 and 1 and look like small numbers, so the sum
    // needs a wider type.
    f.addresses = {{0, 1, std::nullopt}, {8388609, 1, 1}, {8388608, 512, 2}, {8388608, 511, 3}, {2, 1, 4}};
    auto text = write_fixture(f, 0);
    // The block sits six spaces deeper than the fixture, not two like the other elements, just as
    // in the golden text.
    EXPECT_NE(text.find("      <Addresses>\n"
                        "        <Address break=\"3\">4294967295</Address>\n"
                        "        <Address break=\"4\">513</Address>\n"
                        "      </Addresses>\n"),
              std::string::npos)
        << text;
    // Nothing left to write: no Addresses block at all.
    f.addresses = {{0, 7, std::nullopt}};
    // Searching for the bare word covers the opening and the closing tag together.
    EXPECT_EQ(write_fixture(f, 0).find("Addresses"), std::string::npos);
}

TEST(SceneWriter, EscapesAndDropsWhatXmlCannotHold) {
    EXPECT_EQ(xml_escape("&<>\"'"), "&amp;&lt;&gt;&quot;&apos;");
    // Text that looks escaped already is escaped again, because the input is taken as plain text.
    // Escaping a value twice would therefore change what a reader gets back.
    EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // Of the 14 bytes six control characters go, the zero included, while tab, line feed and
    // carriage return stay, as XML 1.0 allows them.
    EXPECT_EQ(xml_escape(std::string("a\x01\x08\x0B\x0C\x1F\tb\nc\rd\0e", 14)), "a\tb\nc\rde");
    // The first two sequences are U+FFFE and U+FFFF, which XML 1.0 excludes. Their neighbour
    // U+FFFD, an accented letter and the byte 7F are allowed and must come through unchanged, so
    // the filter has to look at whole characters and not at single bytes.
    EXPECT_EQ(xml_escape("\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xC3\xA9\x7F"), "\xEF\xBF\xBD\xC3\xA9\x7F");
    // A classing made only of dropped characters still counts as given.
    EXPECT_EQ(classing_line(std::string("\x01"), 2), "  <Classing></Classing>\n");
    // An empty value and an absent one are treated alike: no line is written. The 2 is the number
    // of spaces the line is indented by.
    EXPECT_EQ(classing_line(std::string(), 2), "");
    EXPECT_EQ(classing_line(std::nullopt, 2), "");
}

// The form wanted is the fewest digits that still read back as the same double, written out
// without an exponent however large or small the value is.
TEST(SceneWriter, NumbersInTheirShortestPlainForm) {
    struct Case {
        double value;
        const char* text;
    };
    // The sum 0.1 + 0.2 is not the double nearest to 0.3, so it needs 17 digits. The last value is
    // 2^64: its shortest digits are filled up with zeros, so the text ends in 552000 although the
    // exact value ends in 551616. Negative zero keeps its sign.
    const Case cases[] = {
        {0.3127, "0.3127"},
        {0.329, "0.329"},
        {100, "100"},
        {1, "1"},
        {-0.0, "-0"},
        {0, "0"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {18446744073709551616.0, "18446744073709552000"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_plain_number(c.value), c.text) << c.value;
    // Every form reads back as the same double.
    for (double v : {5e-324, 1.7976931348623157e308, 2.2250738585072014e-308, 1.0 / 3}) {
        // The values are the smallest double above zero, the largest finite one, the smallest with
        // full precision, and a fraction without an exact binary form. Without an exponent the
        // first two take more than 300 characters, so a short fixed buffer in the formatter would
        // fail here.
        auto text = format_plain_number(v);
        double back = 0;
        // Reads the text back without regard to the locale, so a decimal comma set elsewhere
        // cannot upset the check.
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
        // The read above would accept an exponent, so its absence needs a check of its own.
        EXPECT_EQ(text.find('e'), std::string::npos);
    }
}

// Three outcomes are covered: a matrix already in form passes through, one with other spellings or
// four numbers a group is put in form, and text that is no matrix is returned as it came.
TEST(SceneWriter, MatricesInMvrForm) {
    struct Case {
        const char* in;
        const char* out;
    };
    // In the four-number form the last number of each group is dropped, so the {0,100,0.000001,1}
    // group becomes {0,100,0.000001}. Rewriting is decided number by number: "+0" becomes "0",
    // ".5" becomes "0.5" and "1E21" is written out, while "2.50" beside it keeps its final zero. A
    // wrong count of groups or numbers, a letter or "inf" leaves the entire text untouched, even
    // its valid parts.
    const Case cases[] = {
        // The import's forms: identity and composed parts, four numbers a group.
        {"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}", "{1,0,0}{0,1,0}{0,0,1}{0,0,0}"},
        {"{0,1,0,0}{-1,0,0,0}{0,0,1,0}{0,100,0.000001,1}", "{0,1,0}{-1,0,0}{0,0,1}{0,100,0.000001}"},
        // Already in form: unchanged, digits as written.
        {"{1.000000,0.000000,0.000000}{0,1,0}{0,0,1}{6020.939200,-1e-05,4978.1}",
         "{1.000000,0.000000,0.000000}{0,1,0}{0,0,1}{6020.939200,-1e-05,4978.1}"},
        // Numbers the schema refuses are rewritten in their plain form.
        {"{ 1 ,+0,0}{0,1E0,0}{0,0,.5}{1E21,-0,2.50}", "{1,0,0}{0,1,0}{0,0,0.5}{1000000000000000000000,-0,2.50}"},
        // Not a matrix: written as given.
        {"{1,0}{0,1,0}{0,0,1}{0,0,0}", "{1,0}{0,1,0}{0,0,1}{0,0,0}"},
        {"{1,0,0}{0,1,0}{0,0,1}", "{1,0,0}{0,1,0}{0,0,1}"},
        {"{1,0,0}{0,1,0}{0,0,1}{0,0,0}{0,0,0}", "{1,0,0}{0,1,0}{0,0,1}{0,0,0}{0,0,0}"},
        {"{a,0,0}{0,1,0}{0,0,1}{0,0,0}", "{a,0,0}{0,1,0}{0,0,1}{0,0,0}"},
        {"{inf,0,0}{0,1,0}{0,0,1}{0,0,0}", "{inf,0,0}{0,1,0}{0,0,1}{0,0,0}"},
        {"identity", "identity"},
    };
    for (const auto& c : cases) EXPECT_EQ(mvr_matrix_text(c.in), c.out) << c.in;
}

// A reference without a file name is dropped even if it has a matrix, and an empty matrix counts
// the same as none. So four inputs give three references, and the indexes below are one lower than
// in the input.
TEST(SceneWriter, GeometryReferences) {
    auto refs = collect_geometry_refs({{"", "M"}, {"a.glb", ""}, {"b.glb", "M"}, {"c.glb", std::nullopt}});
    // Fatal because the next lines read refs by index.
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_FALSE(refs[0].matrix);
    EXPECT_EQ(refs[1].matrix, "M");
    EXPECT_FALSE(refs[2].matrix);

    MvrData t;
    t.type = "MVRTruss";
    // A truss with no geometry gets no block at all. The golden text shows that a projector
    // differs: it has an empty Geometries element.
    EXPECT_EQ(write_geometries(t, 0), "");
    t.geometry_file = "t.glb";
    // The single file stands in when the list is empty, and is written without a matrix. At
    // indentation 0 the block starts two spaces in, as a child of the element that holds it.
    EXPECT_EQ(write_geometries(t, 0), "  <Geometries>\n    <Geometry3D fileName=\"t.glb\"/>\n  </Geometries>\n");
}

}  // namespace
