// What the plan does not model is kept through a round trip: an object's custom commands, alignments,
// overwrites, connections, mappings, sources, projections and the like, its symbols and unpatched
// breaks, the scene's symbol and mapping definitions and user data are read as element trees, written
// back where the schema places them, and read again equal; what MVR does not define is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "export_test_support.hpp"
#include "mvr/kept_elements_json.hpp"
#include "mvr/scene_reader.hpp"
#include "mvr/scene_writer.hpp"
#include "mvr/show_data.hpp"
#include "mvr_test_archive.hpp"

using namespace quarvine::mvr;
using namespace quarvine::testing;
using nlohmann::json;

namespace {

// A new progress context for each read, so the first and second pass of a round trip do not share
// one.
SceneReadResult read(const std::string& xml) {
    ImportProgressContext ctx;
    return read_scene_description(xml, ctx);
}

// append_json adds to the string it is given, so each record gets an empty one and is parsed
// alone. The array keeps the reader's order, children before parents.
json records_json(const SceneReadResult& r) {
    json out = json::array();
    for (const auto& o : r.objects) {
        std::string s;
        importer::append_json(s, o);
        out.push_back(json::parse(s));
    }
    return out;
}

// Goes through the library's own JSON writer, so lists of kept elements can be compared as plain
// JSON values, with order, attributes and children included.
json kept_json(const std::vector<KeptElement>& list) { return json::parse(quarvine::json::write_text(list)); }

// The page's part: import records become the export's tree under the export's keys.
std::string show_json(const SceneReadResult& r) {
    // Only keys that differ between the two sides are listed; the others pass through unchanged.
    static const std::map<std::string, std::string> renamed = {{"id", "uuid"},
                                                               {"fixtureId", "fixtureID"},
                                                               {"fixtureIdNumeric", "fixtureIDNumeric"},
                                                               {"focusUuid", "focus"},
                                                               {"positionUuid", "mvrPosition"}};
    // Keyed by record id, so the ids in the scene have to be unique: a second record with the same
    // id would replace the first.
    std::map<std::string, json> byId;
    std::vector<std::string> order;
    json records = records_json(r);
    for (const auto& rec : records) {
        json o = json::object();
        for (const auto& [k, v] : rec.items()) {
            // The parent is expressed by nesting in the export's tree, and geometryFile is not
            // carried over; the files are passed on through geometries.
            if (k == "parentId" || k == "geometryFile") continue;
            if (k == "addresses") {
                json list = json::array();
                for (const auto& a : v)
                    list.push_back({{"universe", a["universe"]}, {"address", a["address"]}, {"breakId", a["breakId"]}});
                o["addresses"] = list;
                continue;
            }
            if (k == "geometries") {
                json list = json::array();
                // instanceKey is left behind here: only the file name and the matrix go into the
                // export's tree.
                for (const auto& g : v) list.push_back({{"fileName", g["fileName"]}, {"matrix", g["matrix"]}});
                o["geometries"] = list;
                continue;
            }
            o[renamed.count(k) ? renamed.at(k) : k] = v;
        }
        // Set for leaves too, so the attaching step below can append without checking whether the
        // key exists.
        o["children"] = json::array();
        byId[rec["id"]] = o;
        order.push_back(rec["id"]);
    }
    // Children come before their parents: attach in reverse so each subtree is whole.
    json top = json::array();
    // push_back stores a copy, so a record must have received its children before it is attached
    // itself. The records' own order gives that: Spot is copied into the layer first, and the
    // layer goes to the top level last.
    for (const auto& rec : records) {
        // A reference into a std::map stays valid when other keys are looked up or added, so o may
        // be used next to the second lookup below.
        json& o = byId[rec["id"]];
        if (rec["parentId"].is_null())
            top.push_back(o);
        else
            byId[rec["parentId"]]["children"].push_back(o);
    }
    json show = {{"name", "kept"}, {"objects", top}, {"positions", json::array()}, {"classes", json::array()}};
    // These two keys are left out when nothing was read for them.
    if (!r.aux_elements.empty()) show["auxElements"] = kept_json(r.aux_elements);
    if (!r.user_data.empty()) show["userData"] = kept_json(r.user_data);
    return show.dump();
}

// The XML declaration must be the very first thing in a document, so the text starts directly
// after the opening parenthesis. The Support lists Connections before Alignments, which is not the
// order the writer uses; the Fixture has one patched and one unpatched break, and a Network
// element that is expected to be reported. Changing the order of the elements here changes the
// indexes used in the tests.
const std::string kScene = R"(<?xml version="1.0" encoding="UTF-8"?>
<GeneralSceneDescription verMajor="1" verMinor="6">
<UserData><Data provider="Other" ver="2"/></UserData>
<Scene><AUXData>
  <Symdef uuid="00000000-0000-4000-8000-000000000080" name="Box"><ChildList><Geometry3D fileName="box.glb"/></ChildList></Symdef>
  <MappingDefinition uuid="00000000-0000-4000-8000-000000000060" name="Map"><SizeX>1920</SizeX><SizeY>1080</SizeY><Source linkedGeometry="Display" type="NDI">Feed &amp; 1</Source></MappingDefinition>
</AUXData><Layers><Layer uuid="00000000-0000-4000-8000-000000000001" name="L"><ChildList>
  <Fixture uuid="00000000-0000-4000-8000-000000000010" name="Spot" multipatch="00000000-0000-4000-8000-000000000011">
    <GDTFSpec>a.gdtf</GDTFSpec><GDTFMode>M</GDTFMode><FixtureID>1</FixtureID><UnitNumber>0</UnitNumber>
    <CastShadow>true</CastShadow><FixtureTypeId>3</FixtureTypeId>
    <Addresses><Address break="0">513</Address><Address break="1">0</Address><Network geometry="Eth" ipv4="10.0.0.1"/></Addresses>
    <CustomCommands><CustomCommand>Body_Pan,f 50</CustomCommand></CustomCommands>
    <Mappings><Mapping linkedDef="00000000-0000-4000-8000-000000000060"><ux>10</ux><rz>45</rz></Mapping></Mappings>
    <Gobo rotation="32.5"/>
  </Fixture>
  <Support uuid="00000000-0000-4000-8000-000000000030" name="Hoist">
    <Geometries><Symbol uuid="00000000-0000-4000-8000-000000000031" symdef="00000000-0000-4000-8000-000000000080"><Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,10}</Matrix></Symbol></Geometries>
    <Function>Motor</Function><ChainLength>2.5</ChainLength>
    <Connections><Connection own="In" other="Out" toObject="00000000-0000-4000-8000-000000000010"/></Connections>
    <Alignments><Alignment geometry="Beam" up="0,0,1" direction="0,0,-1"/></Alignments>
    <FixtureID>2</FixtureID><FixtureTypeId>4</FixtureTypeId>
  </Support>
  <VideoScreen uuid="00000000-0000-4000-8000-000000000051" name="Wall">
    <Geometries/><Sources><Source linkedGeometry="Display" type="File">clip.mp4</Source></Sources><FixtureID/>
  </VideoScreen>
  <Projector uuid="00000000-0000-4000-8000-000000000052" name="Beamer">
    <Geometries/><Projections><Projection><Source linkedGeometry="Lens" type="File">a.mp4</Source></Projection></Projections><FixtureID/>
  </Projector>
</ChildList></Layer></Layers></Scene></GeneralSceneDescription>
)";

TEST(KeptElements, ReadIntoTheRecordsAndWhatMvrDoesNotDefineIsNamed) {
    auto r = read(kScene);
    auto records = records_json(r);
    // Four objects and their layer. The Symdef and the MappingDefinition are not records; they
    // arrive in aux_elements.
    ASSERT_EQ(records.size(), 5u);
    const json& spot = records[0];
    EXPECT_EQ(spot["multipatch"], "00000000-0000-4000-8000-000000000011");
    // Of the two Address elements only 513 becomes an address. The one with 0 leaves its break
    // number, 1, here.
    EXPECT_EQ(spot["unpatchedBreaks"], json::array({1}));
    EXPECT_EQ(spot["addresses"].size(), 1u);
    std::vector<std::string> names;
    for (const auto& k : spot["keptElements"]) names.push_back(k["name"]);
    // The order of the file is kept. Elements that have a field of their own, such as GDTFSpec,
    // UnitNumber and Addresses, do not appear a second time.
    EXPECT_EQ(names, (std::vector<std::string>{"CastShadow", "FixtureTypeId", "CustomCommands", "Mappings", "Gobo"}));
    EXPECT_EQ(spot["keptElements"][2]["children"][0]["text"], "Body_Pan,f 50");
    const json& hoist = records[1];
    EXPECT_EQ(hoist["chainLength"], 2.5);
    // Attributes are a list in file order, so uuid is at 0 and symdef at 1.
    EXPECT_EQ(hoist["symbols"][0]["attributes"][1],
              json({{"name", "symdef"}, {"value", "00000000-0000-4000-8000-000000000080"}}));
    EXPECT_EQ(hoist["symbols"][0]["children"][0]["name"], "Matrix");
    EXPECT_EQ(r.aux_elements.size(), 2u);
    // Index 2 is Source, after SizeX and SizeY. Its text is held decoded, so the writer has to
    // escape it again.
    EXPECT_EQ(r.aux_elements[1].children[2].text, "Feed & 1");
    ASSERT_EQ(r.user_data.size(), 1u);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "Not kept from the file (MVR 1.6 does not define them there): Network in Addresses"}));
}

TEST(KeptElements, WrittenWhereTheSchemaPlacesThemAndReadBackEqual) {
    auto first = read(kScene);
    // The full path is XML to records, records to the export's tree, tree to show data and back to
    // XML. A value lost at any step shows up in the comparison below.
    auto show = read_show_data(show_json(first));
    ASSERT_TRUE(show) << show.error();
    std::string xml = write_scene_description(*show);
    // The schema check runs only where the schema file is present; the comparisons after it do not
    // depend on it.
    if (std::filesystem::exists(mvr_schema())) EXPECT_EQ(schema_errors(xml), "") << xml;
    // A support's elements stand in the schema's sequence.
    auto at = [&](const std::string& s) { return xml.find(s); };
    // The source has these two the other way round, so the position shows the writer's order and
    // not a copy of the input's.
    EXPECT_LT(at("<ChainLength>2.5</ChainLength>"), at("<Alignments>"));
    EXPECT_LT(at("<Alignments>"), at("<Connections>"));
    // The source has no FixtureIDNumeric. The record carries 0 for it, and the writer puts that
    // out.
    EXPECT_LT(at("<FixtureIDNumeric>0</FixtureIDNumeric>"), at("<FixtureTypeId>4</FixtureTypeId>"));
    EXPECT_NE(at("<Address break=\"1\">0</Address>"), std::string::npos) << xml;
    EXPECT_NE(at("multipatch=\"00000000-0000-4000-8000-000000000011\""), std::string::npos);
    // The version macro is joined with its neighbours as adjacent string literals, so it must
    // expand to a quoted string.
    EXPECT_NE(at("providerVersion=\"" QUARVINE_TEST_VERSION "\""), std::string::npos);

    auto second = read(xml);
    auto a = records_json(first);
    auto b = records_json(second);
    // Has to stop the test on a mismatch, because the loop uses one index for both arrays.
    ASSERT_EQ(a.size(), b.size());
    // The support's elements came out of the schema's order and go back in it.
    auto by_name = [](json list) {
        // Sorts a copy, and by name only. That gives a fixed order as long as no name occurs twice
        // in one record, which holds for this scene.
        std::sort(list.begin(), list.end(), [](const json& x, const json& y) { return x["name"] < y["name"]; });
        return list;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A record without kept elements has no such key, and the empty default lets two such
        // records compare equal.
        EXPECT_EQ(by_name(a[i].value("keptElements", json::array())),
                  by_name(b[i].value("keptElements", json::array())))
            << a[i]["name"];
        // With a null default, a key missing on both sides passes and a key lost on one side
        // fails.
        for (const char* key : {"symbols", "unpatchedBreaks", "chainLength", "multipatch"})
            EXPECT_EQ(a[i].value(key, json()), b[i].value(key, json())) << a[i]["name"] << " " << key;
    }
    // Compared without sorting, so the order of the definitions has to survive the round trip too.
    EXPECT_EQ(kept_json(first.aux_elements), kept_json(second.aux_elements));
    EXPECT_EQ(kept_json(first.user_data), kept_json(second.user_data));
}

// Sources is kept for the video screen in the scene above, but a Support does not have it, so the
// kind of the object decides. Matrix is refused for another reason: the object's own field already
// stands for it.
TEST(KeptElements, WhatAShowFileHandsOverIsWrittenOnlyWhereItBelongs) {
    // Kept elements are outside input: names that are not plain XML names, elements a field stands for
    // and elements the kind does not have are left out.
    auto show =
        read_show_data(R"({"name":"","objects":[{"type":"MVRLayer","uuid":"L","name":"L","matrix":"","children":[
        {"type":"MVRSupport","uuid":"S","name":"S","matrix":"","keptElements":[
          {"name":"Matrix","text":"{9,9,9}"},{"name":"Sources"},{"name":"x\"><evil"},
          {"name":"CustomCommands","attributes":[{"name":"a b","value":"1"}],"children":[{"name":"CustomCommand","text":"<&>"}]}]}]}],
        "auxElements":[{"name":"Layer"},{"name":"Symdef","attributes":[{"name":"uuid","value":"X"},{"name":"name","value":"q\""}]}]})");
    // Odd names do not make the show data fail to load; the unwanted parts are left out of the
    // written XML.
    ASSERT_TRUE(show) << show.error();
    std::string xml = write_scene_description(*show);
    EXPECT_EQ(xml.find("{9,9,9}"), std::string::npos);
    EXPECT_EQ(xml.find("<Sources"), std::string::npos);
    EXPECT_EQ(xml.find("evil"), std::string::npos);
    // The line break directly after the name shows that the attribute "a b" was dropped while its
    // element stayed.
    EXPECT_NE(xml.find("<CustomCommands>\n"), std::string::npos) << xml;
    // Text is escaped on writing, so "<&>" stays text and cannot open a tag.
    EXPECT_NE(xml.find("<CustomCommand>&lt;&amp;&gt;</CustomCommand>"), std::string::npos);
    // A quote inside an attribute value would end the value early, so it is written as an entity.
    // Without children the element closes itself.
    EXPECT_NE(xml.find("<Symdef uuid=\"X\" name=\"q&quot;\"/>"), std::string::npos) << xml;
    // The show's own layer is written with attributes, so this search could only hit the bare one
    // from auxElements.
    EXPECT_EQ(xml.find("<Layer/>"), std::string::npos);
}

}  // namespace
