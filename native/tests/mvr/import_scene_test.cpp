/*
 * Runs small scene descriptions, given as XML strings, through read_scene_description and checks
 * the records, positions, warnings, skipped element names and referenced model files that come
 * back. Records are looked at in two ways: directly as fields, or through append_json, the text
 * the import hands on. The reader emits an object when its element closes, so children come before
 * their parents, and the indexes used in the tests rest on that order. A last test covers
 * count_scene_objects, which gives a total without building records. Where whole warning lists are
 * compared, both the wording and the order are fixed here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "mvr/scene_reader.hpp"
#include "mvr_test_archive.hpp"

using namespace quarvine::mvr;
using namespace quarvine::testing;
using nlohmann::json;

namespace {

// The identity as the reader writes it when an element has no Matrix of its own: four groups of
// four. A Matrix given in the file keeps its own text with four groups of three, so the two forms
// stand side by side in the expected values.
const std::string kId = "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}";
// The dash used inside the reader's warnings. Those are compared as whole strings, so another kind
// of dash on either side fails the tests.
const std::string kDash = "\u2014";

// Each call has its own ImportProgressContext, so several reads within one test share no progress
// state.
SceneReadResult read(const std::string& xml) {
    ImportProgressContext ctx;
    return read_scene_description(xml, ctx);
}

// Parsing the output also checks that append_json writes well-formed JSON, because json::parse
// throws otherwise. The parsed object sorts its keys, so a test of key order has to look at the
// raw string instead.
json object_json(const importer::MvrImportObject& o) {
    std::string s;
    importer::append_json(s, o);
    return json::parse(s);
}

// Keeps the reader's order, so comparing the result checks the sequence of the records as well as
// their number.
std::vector<std::string> ids(const SceneReadResult& r) {
    std::vector<std::string> out;
    for (const auto& o : r.objects) out.push_back(o.id);
    return out;
}

TEST(SceneReader, ChildrenComeBeforeParentsWithTheirFields) {
    auto r = read(scene_xml(R"(
      <Layer uuid="L" name="Stage &amp; Truss"><ChildList>
        <Fixture uuid="F1" name="Spot">
          <Matrix> {1,0,0}{0,1,0}{0,0,1}{100,200,300} </Matrix>
          <GDTFSpec>Maker@Spot.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode>
          <FixtureID>101</FixtureID><FixtureIDNumeric>+7</FixtureIDNumeric><UnitNumber>3</UnitNumber>
          <CustomId>12a</CustomId><Classing>C1</Classing><Focus>FP</Focus><Position>P1</Position>
          <Function>Key</Function><Multipatch>F0</Multipatch>
          <DMXInvertPan>YES</DMXInvertPan><DMXInvertTilt>No</DMXInvertTilt>
          <Color>0.3127,0.3290,100</Color>
          <Addresses><Address break="2">513</Address><Address>1</Address></Addresses>
          <Geometries><Geometry3D fileName="models/body.glb"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,5}</Matrix></Geometry3D>
            <Geometry3D fileName="lens.3ds"/></Geometries>
        </Fixture>
        <Fixture uuid="F2" name="B"/>
      </ChildList></Layer>)"));
    // Order of the end tags: both fixtures close before the layer that holds them.
    EXPECT_EQ(ids(r), (std::vector<std::string>{"F1", "F2", "L"}));
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Fixture 'B' has no GDTF spec " + kDash +
                                                   " will appear as placeholder geometry"});
    auto f1 = object_json(r.objects[0]);
    // Comparing the dumps is stricter than comparing the values, since nlohmann treats 100 and
    // 100.0 as equal but prints them differently. Address 513 without a dot counts through
    // universes of 512: 512 * 1 + 1 gives universe 2, address 1. An Address without a break gets
    // breakId 0. CustomId "12a" is no integer, so the record has no customId, while "+7" reads as
    // 7. The space around the Matrix text is trimmed, and the Geometry3D without a Matrix gets the
    // identity.
    EXPECT_EQ(f1.dump(), json::parse(R"({"id":"F1","parentId":"L","name":"Spot","type":"MVRFixture",
      "matrix":"{1,0,0}{0,1,0}{0,0,1}{100,200,300}","gdtfSpec":"Maker@Spot.gdtf","gdtfMode":"Standard",
      "fixtureId":"101","fixtureIdNumeric":7,
      "addresses":[{"universe":2,"address":1,"breakId":2},{"universe":1,"address":1,"breakId":0}],
      "classing":"C1","geometryFile":"models/body.glb",
      "geometries":[{"fileName":"models/body.glb","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,5}","instanceKey":"F1/geometry3d/0"},
                    {"fileName":"lens.3ds","matrix":"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}","instanceKey":"F1/geometry3d/1"}],
      "unitNumber":3,"focusUuid":"FP","positionUuid":"P1","color":{"x":0.3127,"y":0.329,"Y":100.0},
      "dmxInvertPan":true,"dmxInvertTilt":false,"function":"Key","multipatch":"F0"})")
                             .dump());
    // Keys in the record's order, and only those with values.
    std::string f2;
    // The raw string is compared because parsing would lose the key order. fixtureIdNumeric,
    // addresses and geometries are written even though this fixture has none of these elements.
    importer::append_json(f2, r.objects[1]);
    EXPECT_EQ(f2, R"({"id":"F2","parentId":"L","name":"B","type":"MVRFixture","matrix":")" + kId +
                      R"(","fixtureIdNumeric":0,"addresses":[],"geometries":[]})");
    // Entities in attribute values are decoded, so "&amp;" arrives as a plain ampersand.
    EXPECT_EQ(r.objects[2].name, "Stage & Truss");
    EXPECT_FALSE(r.objects[2].parent_id);
    // A set, so a file name is held once and in sorted order, whichever part named it first.
    EXPECT_EQ(r.referenced_model_files, (std::set<std::string>{"lens.3ds", "models/body.glb"}));
}

// Address texts come in two forms. A plain number is absolute, so 512 is still universe 1, address
// 512; with a dot it is universe and address, so 12.512 is universe 12, address 512. Zero,
// negative numbers, 1.513 (above 512), 0.1 (no universe 0), letters and 4294967296 (2^32) give no
// entry. A break that is not a number falls back to 0.
TEST(SceneReader, PropertyTexts) {
    // children is raw XML put inside one SceneObject, and key is the record key it should lead to.
    struct Case {
        std::string children;
        std::string key;
        json expected;  // null: the key is absent
    };
    // Color takes the first three parts that are numbers: "0.3,abc,0.3,1" works, "0.3,abc,1" has
    // only two and gives no colour. A bad second Color leaves the first standing, while a bad
    // second UnitNumber clears the first. Infinity is accepted as a number but JSON has no form
    // for it, so x becomes null. FixtureIDNumeric falls back to 0 on text or on 2^63, one more
    // than 64 bits can hold, whereas an unreadable customIdType leaves its key out. CDATA text is
    // not taken, and an unknown entity leaves an empty string.
    const std::vector<Case> cases = {
        {"<Address>0</Address>", "addresses", json::array()},
        {"<Address>1.1</Address>", "addresses", json::parse(R"([{"universe":1,"address":1,"breakId":0}])")},
        {"<Address break=\"3\">12.512</Address>", "addresses",
         json::parse(R"([{"universe":12,"address":512,"breakId":3}])")},
        {"<Address>512</Address>", "addresses", json::parse(R"([{"universe":1,"address":512,"breakId":0}])")},
        {"<Address break=\"x\">+1</Address>", "addresses", json::parse(R"([{"universe":1,"address":1,"breakId":0}])")},
        {"<Address>-5</Address><Address>1.513</Address><Address>0.1</Address><Address>a</Address><Address>4294967296</"
         "Address>",
         "addresses", json::array()},
        {"<Color>0.3,0.3</Color>", "color", nullptr},
        {"<Color>0.3,abc,1</Color>", "color", nullptr},
        {"<Color>0.3,abc,0.3,1</Color>", "color", json::parse(R"({"x":0.3,"y":0.3,"Y":1.0})")},
        {"<Color>0.3,0.3,1,abc</Color>", "color", json::parse(R"({"x":0.3,"y":0.3,"Y":1.0})")},
        {"<Color>0.1,0.2,0.3</Color><Color>bad</Color>", "color", json::parse(R"({"x":0.1,"y":0.2,"Y":0.3})")},
        {"<Color>inf,0.2,0.3</Color>", "color", json::parse(R"({"x":null,"y":0.2,"Y":0.3})")},
        {"<FixtureIDNumeric>abc</FixtureIDNumeric>", "fixtureIdNumeric", 0},
        {"<FixtureIDNumeric>-5</FixtureIDNumeric>", "fixtureIdNumeric", -5},
        {"<FixtureIDNumeric>9223372036854775808</FixtureIDNumeric>", "fixtureIdNumeric", 0},
        {"<CustomId>-9223372036854775808</CustomId>", "customId", INT64_MIN},
        {"<CustomIdType>6</CustomIdType>", "customIdType", 6},
        {"<CustomIdType>media</CustomIdType>", "customIdType", nullptr},
        {"<UnitNumber>4</UnitNumber><UnitNumber>12a</UnitNumber>", "unitNumber", nullptr},
        {"<DMXInvertPan>yEs</DMXInvertPan>", "dmxInvertPan", true},
        {"<DMXInvertPan>true</DMXInvertPan>", "dmxInvertPan", true},
        {"<DMXInvertPan>1</DMXInvertPan>", "dmxInvertPan", true},
        {"<DMXInvertPan>No</DMXInvertPan>", "dmxInvertPan", false},
        {"<DMXInvertPan>false</DMXInvertPan>", "dmxInvertPan", false},
        {"<DMXInvertTilt>on</DMXInvertTilt>", "dmxInvertTilt", false},
        {"<GDTFSpec>a</GDTFSpec><GDTFSpec>b</GDTFSpec>", "gdtfSpec", "b"},
        {"<GDTFSpec>&bogus;</GDTFSpec>", "gdtfSpec", ""},
        {"<GDTFSpec><![CDATA[x.gdtf]]></GDTFSpec>", "gdtfSpec", nullptr},
        {"<GDTFSpec><!-- c -->x.gdtf</GDTFSpec>", "gdtfSpec", "x.gdtf"},
        {"<Multipatch/>", "multipatch", nullptr},
        // A Matrix inside a Geometry3D or a Symbol is not the object's.
        {"<Geometry3D fileName=\"g\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{1,1,1}</Matrix></Geometry3D>", "matrix", kId},
        {"<Symbol symdef=\"none\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{1,1,1}</Matrix></Symbol>", "matrix", kId},
    };
    for (const auto& c : cases) {
        auto r = read(scene_xml("<Layer uuid=\"L\"><ChildList><SceneObject uuid=\"O\" name=\"o\">" + c.children +
                                "</SceneObject></ChildList></Layer>"));
        // Two records, the object and its layer: none of the property elements may turn into a
        // record of its own. The assertion also guards the index below.
        ASSERT_EQ(r.objects.size(), 2u) << c.children;
        auto o = object_json(r.objects[0]);
        // Absence is tested with contains, because reading a missing key from a non-const json
        // object would insert it as null and hide the difference.
        if (c.expected.is_null())
            EXPECT_FALSE(o.contains(c.key)) << c.children << " " << o.dump();
        else
            EXPECT_EQ(o[c.key], c.expected) << c.children;
    }
    // An unpatched break is kept, so the export still says the fixture uses it.
    auto unpatched = read(scene_xml("<Fixture uuid=\"F\" name=\"Wash\"><Address break=\"1\">0</Address></Fixture>"));
    EXPECT_TRUE(unpatched.warnings.empty());
    // Address 0 on break 1 makes no entry in addresses; the break number goes to unpatchedBreaks
    // instead.
    EXPECT_EQ(object_json(unpatched.objects[0])["unpatchedBreaks"], json::array({1}));
}

// An empty uuid attribute is treated like a missing one, so both the layer and the first truss get
// a generated id.
TEST(SceneReader, MissingUuidsAndDuplicates) {
    auto r = read(scene_xml(R"(<Layer uuid="" name="Main"><ChildList>
        <Truss name="T"/><Truss uuid="D" name="one"/><Truss uuid="D" name="two"/></ChildList></Layer>)"));
    ASSERT_EQ(r.objects.size(), 4u);
    // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(r.objects[0].id,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // The layer's record comes last, yet its child already carries the generated id. The id
    // therefore has to be settled when the layer opens, not when it closes.
    EXPECT_EQ(r.objects[0].parent_id, r.objects[3].id);
    EXPECT_EQ(r.objects[1].id, "D");
    // A repeated uuid is neither dropped nor renamed, and brings no warning, so ids cannot be
    // taken as unique in the result.
    EXPECT_EQ(r.objects[2].id, "D");
    // The layer's warning comes first although its record comes last, since warnings follow the
    // start tags.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"MVRLayer 'Main' has no UUID " + kDash + " generated one",
                                                    "MVRTruss 'T' has no UUID " + kDash + " generated one"}));
}

TEST(SceneReader, TruncatedAndMalformedDocuments) {
    // At the end of this text the truss is complete, while the fixture, its ChildList and the
    // layer are still open. The cases below differ in what follows it.
    const std::string head =
        "<GeneralSceneDescription><Scene><Layers><Layer uuid=\"L\" name=\"Main\"><ChildList>"
        "<Truss uuid=\"T\" name=\"done\"/><Fixture uuid=\"F\" name=\"Spot\"><GDTFSpec>a.gdtf</GDTFSpec>";
    // Ends right after a complete tag: the open objects are closed with a warning.
    auto cut = read(head);
    // The open objects are closed from the inside out, so the usual order of children before
    // parents holds for a cut file too.
    EXPECT_EQ(ids(cut), (std::vector<std::string>{"T", "F", "L"}));
    EXPECT_EQ(cut.objects[1].gdtf_spec, "a.gdtf");
    EXPECT_EQ(cut.warnings, (std::vector<std::string>{
                                "MVRFixture 'Spot' was not properly closed " + kDash + " likely truncated MVR file",
                                "MVRLayer 'Main' was not properly closed " + kDash + " likely truncated MVR file"}));
    // Ends inside a tag: a parse error, and the open objects are lost.
    auto torn = read(head + "<Addr");
    // The truss had closed before the error and is kept; the fixture and the layer had not.
    EXPECT_EQ(ids(torn), std::vector<std::string>{"T"});
    ASSERT_EQ(torn.warnings.size(), 1u);
    // rfind with position 0 only tests the start of the string. The rest of the message is left
    // open, so its wording may change.
    EXPECT_EQ(torn.warnings[0].rfind("XML parse error: ", 0), 0u) << torn.warnings[0];
    // An end tag that does not match.
    auto wrong = read("<Scene><Layers><Layer uuid=\"L\"><Truss uuid=\"T\"/></Fixture></Layer></Layers></Scene>");
    // The stray end tag stands where the layer should close, so the layer is lost and the truss
    // before it stays.
    EXPECT_EQ(ids(wrong), std::vector<std::string>{"T"});
    ASSERT_EQ(wrong.warnings.size(), 1u);
    EXPECT_EQ(wrong.warnings[0].rfind("XML parse error: ", 0), 0u);
    // Not XML at all, and nothing.
    EXPECT_TRUE(read("").objects.empty());
    // The space after \x02 is needed: without it the "b" of "binary" would be read as another hex
    // digit and the byte would become 0x2b.
    EXPECT_TRUE(read("\x01\x02 binary <<<").objects.empty());
}

TEST(SceneReader, SkippedKindsAreListedOnceOutsideObjects) {
    // Inside any object (a layer included) unknown elements pass silently.
    auto r = read(scene_xml(R"(<Layer uuid="L"><ChildList>
        <Fixture uuid="F"><Lamp/><Unknown>x</Unknown></Fixture><Speaker uuid="S0"/>
      </ChildList></Layer>)",
                            R"(<Class uuid="C" name="None"/><MappingDefinition uuid="M"/>
        <Speaker uuid="S1"/><Speaker uuid="S2"><Cone/></Speaker><ns:Fixture uuid="N"/>)"));
    // Names are listed in the order first met, and once each, though Speaker occurs twice out
    // here. Cone is listed although its parent was itself skipped, and a prefix makes ns:Fixture a
    // different name from Fixture. Lamp, Unknown and the first Speaker sit inside the layer and
    // are left out.
    EXPECT_EQ(r.skipped_types, (std::vector<std::string>{"Speaker", "Cone", "ns:Fixture"}));
    EXPECT_EQ(ids(r), (std::vector<std::string>{"C", "F", "L"}));
    EXPECT_EQ(r.objects[0].type, "MVRClass");
}

TEST(SceneReader, PositionsInBothLayouts) {
    // The standard puts Position elements directly in AUXData; a wrapper
    // element is read as well.
    auto r = read(scene_xml(
        R"(<Layer uuid="L"><ChildList><Fixture uuid="F"><Position>P1</Position></Fixture></ChildList></Layer>)",
        R"(<Position uuid="P1" name="FOH"/><Position uuid="" name="none"/>
                               <Position uuid="P2">ignored</Position>
                               <Positions><Position uuid="P3" name="Pipe 1"/></Positions>
                               <Symdef uuid="S"><ChildList><Position uuid="P9"/></ChildList></Symdef>)"));
    // Three of the five: the one with an empty uuid cannot be referred to and is dropped, and the
    // one inside a Symdef belongs to the definition.
    ASSERT_EQ(r.positions.size(), 3u);
    EXPECT_EQ(r.positions[0].uuid, "P1");
    EXPECT_EQ(r.positions[0].name, "FOH");
    EXPECT_EQ(r.positions[1].uuid, "P2");
    // A missing name becomes an empty string, and the element's text does not take its place.
    EXPECT_EQ(r.positions[1].name, "");
    EXPECT_EQ(r.positions[2].uuid, "P3");
    // Inside a fixture the same element name is a reference by uuid, and it adds nothing to the
    // list of positions.
    EXPECT_EQ(r.objects[0].position_uuid, "P1");
    EXPECT_TRUE(r.skipped_types.empty());
}

TEST(SceneReader, SymbolInstancesStayOneKeptElementEach) {
    auto r = read(scene_xml(R"(<Layer uuid="L"><ChildList>
        <SceneObject uuid="O" name="Rig"><Geometries>
          <Geometry3D fileName="direct.glb"/>
          <Symbol uuid="I0" symdef="S1"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,1000}</Matrix></Symbol>
          <Symbol uuid="I1" symdef="NOPE"/>
          <Symbol symdef="S1"/>
        </Geometries></SceneObject>
        <Symbol symdef="S1"/>
      </ChildList></Layer>)",
                            R"(<Symdef uuid="S1" name="Bar"><ChildList>
          <Geometry3D fileName="bar.3ds"><Matrix>{1,0,0}{0,1,0}{0,0,1}{10,0,0}</Matrix></Geometry3D>
          <Fixture uuid="HIDDEN"/></ChildList></Symdef>
          <Symdef uuid="S2"><ChildList><Geometry3D fileName="unused.3ds"/></ChildList></Symdef>)"));
    EXPECT_EQ(ids(r), (std::vector<std::string>{"O", "L"}));  // nothing inside the definition
    auto o = object_json(r.objects[0]);
    // The name comes from the Symdef the symbols point to, as no symbol here has a name of its
    // own.
    EXPECT_EQ(o["geometrySourceName"], "Bar");
    // The object's own model file is a part; its symbols stay as written, for the page to draw from
    // the definitions and for the export to write back.
    EXPECT_EQ(o["geometries"], json::parse(R"([
      {"fileName":"direct.glb","matrix":"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}","instanceKey":"O/geometry3d/0"}])"));
    // The symbol with the unknown symdef and the one without a uuid are kept as well; no lookup
    // decides what stays.
    ASSERT_EQ(o["symbols"].size(), 3u);
    EXPECT_EQ(o["symbols"][0]["children"][0]["text"], "{1,0,0}{0,1,0}{0,0,1}{0,0,1000}");
    // The symbol placed directly in the layer's ChildList is kept on the layer, and it adds no
    // geometry there either.
    EXPECT_TRUE(r.objects[1].geometries.empty());
    ASSERT_TRUE(r.objects[1].symbols);
    EXPECT_EQ(r.objects[1].symbols->size(), 1u);
    // Every file a definition names is extracted, so a round trip packs it again.
    EXPECT_EQ(r.referenced_model_files, (std::set<std::string>{"bar.3ds", "direct.glb", "unused.3ds"}));
}

TEST(SceneReader, GeometryOutsideObjectsIsOnlyReferenced) {
    // No object is open around this element, so there is no record to hold it, but its file name
    // is still collected.
    auto r = read("<Scene><Geometry3D fileName=\"loose.3ds\"/><Layers/></Scene>");
    EXPECT_TRUE(r.objects.empty());
    EXPECT_EQ(r.referenced_model_files, std::set<std::string>{"loose.3ds"});
}

TEST(SceneReader, CountsOnlyCountedKindsOutsideDefinitions) {
    auto xml = scene_xml(
        R"(<Layer uuid="L"><ChildList><Fixture uuid="A"/><Truss uuid="B"><ChildList>
        <Support uuid="C"/></ChildList></Truss><VideoScreen uuid="V"/><Projector uuid="P"/><FocusPoint uuid="X"/>
        <GroupObject uuid="G"><ChildList><SceneObject uuid="S"/></ChildList></GroupObject></ChildList></Layer>)",
        R"(<Class uuid="C1"/><Symdefs><Symdef uuid="D"><ChildList><Fixture uuid="Q"/></ChildList></Symdef></Symdefs>)");
    // The layer holds eight objects, nested ones included, of which five are of counted kinds. The
    // fixture inside the Symdef adds nothing.
    EXPECT_EQ(count_scene_objects(xml), 5u);
    // Cut before the Support, the text holds fixture A and the start tag of truss B. B counts
    // although its end tag is missing.
    EXPECT_EQ(count_scene_objects(xml.substr(0, xml.find("<Support"))), 2u);
    // The end tag that does not match stops the count, so the fixture after it is not reached.
    EXPECT_EQ(count_scene_objects("<a></b><Fixture/>"), 0u);
}

}  // namespace
