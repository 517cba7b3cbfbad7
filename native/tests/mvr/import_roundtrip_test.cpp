// What export_mvr writes, import_mvr reads back: a plan with every kind of
// object (video screens and projectors with fixtures under them, objects
// under fixtures and supports, classes, positions, custom IDs, a textured
// multi-file glTF model) comes back with nothing lost, and the scene it
// writes is valid MVR 1.6.
#include <gtest/gtest.h>

#include <map>

#include "export_test_support.hpp"
#include "gltf_fixture.hpp"
#include "harness.hpp"
#include "mvr/scene_writer.hpp"
#include "zip/zip.hpp"

namespace mvr = quarvine::mvr;
using quarvine::zip::Archive;
using namespace quarvine::testing;
using nlohmann::json;

namespace {

// The uuids tie the plan together: classing, mvrPosition and focus name other entries by uuid, and
// the tests key their maps by it, so each object needs its own. Names such as "FOH & Pipe" and
// "Spot <1>" hold characters that XML must escape, one position has an empty name, and matrices
// come with three or four numbers per row. An object added here must carry a "name", and another
// MVRFixture changes the fixtureCount expected below.
const std::string kPlan = R"json({"name":"Round trip",
 "positions":[{"uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00A1","name":"FOH & Pipe"},
              {"uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00A2","name":""}],
 "classes":[{"uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00C1","name":"Lights"},
            {"uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00C2","name":"Video <LED>"}],
 "objects":[{"type":"MVRLayer","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0001","name":"Main","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,1200}",
  "children":[
   {"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0002","name":"Spot <1>","matrix":"{1,0,0}{0,1,0}{0,0,1}{1000,-2500.5,6000}",
    "classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00C1","gdtfSpec":"Maker@Spot.gdtf","gdtfMode":"Standard","fixtureID":"101",
    "fixtureIDNumeric":101,"unitNumber":7,"customId":12,"customIdType":1,
    "addresses":[{"universe":1,"address":1,"breakId":0},{"universe":3,"address":512,"breakId":1}],
    "focus":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0009","mvrPosition":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00A1",
    "color":{"x":0.3127,"y":0.329,"Y":100},"dmxInvertPan":true,"dmxInvertTilt":false,"function":"Key light",
    "children":[{"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0003","name":"Top hat","unitNumber":0,
                 "matrix":"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,-150,1}","gdtfSpec":"Maker@Hat.gdtf","gdtfMode":"Default"}]},
   {"type":"MVRTruss","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0004","name":"Truss","matrix":"{0,1,0}{-1,0,0}{0,0,1}{0,0,0.000001}",
    "classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00C1","mvrPosition":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00A2","function":"Upstage",
    "fixtureID":"T1","fixtureIDNumeric":1,"customId":5,"customIdType":10,
    "geometries":[{"fileName":"truss_a.glb","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}"},{"fileName":"truss_b.glb","matrix":"{1,0,0,0}{0,1,0,0}{0,0,1,0}{3000,0,0,1}"}],
    "children":[
     {"type":"MVRSupport","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0005","name":"Hoist 1","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,500}",
      "classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00C1","function":"Chain hoist","mvrPosition":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00A2",
      "unitNumber":3,"customId":2,"customIdType":0,"chainLength":2.5,"geometries":[{"fileName":"hoist.glb","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,-200}"}],
      "children":[{"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0006","name":"Load cell light","unitNumber":1,"matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,-50}"}]}]},
   {"type":"MVRSceneObject","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0007","name":"Stage","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}",
    "classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00C2","customId":9,"geometries":[{"fileName":"stage.gltf"}],
    "children":[{"type":"MVRGroupObject","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0008","name":"Deck group","matrix":"{1,0,0}{0,1,0}{0,0,1}{10,20,30}",
                 "classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00C2","children":[]}]},
   {"type":"MVRFocusPoint","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0009","name":"Centre","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,4000,0}",
    "classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00C1","geometryFile":"target.3ds"},
   {"type":"MVRVideoScreen","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E000A","name":"LED wall","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,6000,3000}",
    "classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00C2","function":"IMAG","gdtfSpec":"Maker@Wall.gdtf","gdtfMode":"Video",
    "fixtureID":"V1","fixtureIDNumeric":201,"unitNumber":1,"customId":4,"customIdType":6,
    "addresses":[{"universe":4,"address":17,"breakId":0}],"geometries":[{"fileName":"panel.glb"}],
    "children":[{"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E000B","name":"Blinder on the wall","unitNumber":2,
                 "matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,2500}","gdtfSpec":"Maker@Spot.gdtf","gdtfMode":"Standard",
                 "addresses":[{"universe":5,"address":1,"breakId":0}]}]},
   {"type":"MVRProjector","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E000C","name":"Projector","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,-8000,5000}",
    "classing":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E00C2","gdtfSpec":"Maker@Projector.gdtf","gdtfMode":"Throw 1.7",
    "fixtureID":"P1","fixtureIDNumeric":301,"unitNumber":4,"customId":7,"customIdType":6,
    "addresses":[{"universe":6,"address":1,"breakId":0}],"geometries":[{"fileName":"panel.glb","matrix":"{0.5,0,0}{0,0.5,0}{0,0,0.5}{0,0,0}"}],
    "keptElements":[{"name":"Projections","attributes":[],"children":[{"name":"Projection","attributes":[],"children":[
      {"name":"Source","attributes":[{"name":"linkedGeometry","value":"Lens"},{"name":"type","value":"File"}],"text":"clip.mp4","children":[]}]}]}],
    "children":[{"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E000D","name":"Work light on the projector","unitNumber":0,
                 "matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,300}"}]}
  ]}]})json";

// The import's keys for the export's fields that are spelled differently.
const std::map<std::string, std::string> kRenamed = {{"uuid", "id"},
                                                     {"fixtureID", "fixtureId"},
                                                     {"fixtureIDNumeric", "fixtureIdNumeric"},
                                                     {"focus", "focusUuid"},
                                                     {"mvrPosition", "positionUuid"}};

// What the import must give back for one exported object: its fields under
// the import's keys, the matrix in MVR's form, the model parts with theirs.
json expected_record(const json& o, const json& parent) {
    json e = json::object();
    // Fields are copied with their values untouched and only the key may change, so a field added
    // to the plan is checked on the way back without further code here.
    for (const auto& [key, value] : o.items()) {
        // Children become records of their own that point back through parentId, and geometryFile
        // is turned into a model part further down.
        if (key == "children" || key == "geometryFile") continue;
        auto renamed = kRenamed.find(key);
        e[renamed == kRenamed.end() ? key : renamed->second] = value;
    }
    e["parentId"] = parent.is_null() ? json(nullptr) : parent["uuid"];
    // The comparison is on text, so the expected matrix goes through the writer's own formatting;
    // otherwise the three-number and four-number rows of the plan would differ from the answer by
    // spelling alone.
    e["matrix"] = mvr::mvr_matrix_text(o["matrix"].get<std::string>());
    // The numeric ID is expected on every record, even on a layer or a group that has no fixture
    // ID at all.
    if (!e.contains("fixtureIdNumeric")) e["fixtureIdNumeric"] = 0;
    // A part written without a matrix reads back as the identity.
    const std::string identity = "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}";
    json parts = json::array();
    for (const auto& g : o.value("geometries", json::array())) {
        parts.push_back(
            {{"fileName", g["fileName"]},
             {"matrix", g.contains("matrix") ? mvr::mvr_matrix_text(g["matrix"].get<std::string>()) : identity}});
    }
    // A focus point names its model in geometryFile instead of a geometries list. The import is
    // expected to return it as an ordinary part, so "target.3ds" becomes one entry with the
    // identity matrix.
    if (o.contains("geometryFile")) parts.push_back({{"fileName", o["geometryFile"]}, {"matrix", identity}});
    e["geometries"] = parts;
    // The first part doubles as the record's geometryFile: the truss with truss_a.glb and
    // truss_b.glb expects "truss_a.glb". Without parts the key stays out, and comparable() then
    // reports one that the import adds.
    if (!parts.empty()) e["geometryFile"] = parts[0]["fileName"];
    // Objects without addresses expect an empty array, not a missing key.
    if (!e.contains("addresses")) e["addresses"] = json::array();
    return e;
}

// Flattens the tree into a map by uuid, handing each object down as the parent of its children.
// The load cell light thus expects the hoist's uuid as its parentId, the hoist expects the
// truss's, and the truss the layer's. A repeated uuid would overwrite the earlier record.
void expected_records(const json& o, const json& parent, std::map<std::string, json>& out) {
    out[o["uuid"].get<std::string>()] = expected_record(o, parent);
    for (const auto& c : o.value("children", json::array())) expected_records(c, o, out);
}

// The import's record as the comparison sees it: the keys of the expected
// record, model parts without their import keys.
json comparable(json imported, const json& expected) {
    // The parts are cut down to file name and matrix on a copy of the record, since the parameter
    // is taken by value.
    for (auto& g : imported["geometries"]) g = {{"fileName", g["fileName"]}, {"matrix", g["matrix"]}};
    json out = json::object();
    // A key the import lost becomes null here, so it stands out against the expected value in the
    // failure output.
    for (const auto& [key, value] : expected.items()) out[key] = imported.contains(key) ? imported[key] : json();
    for (const auto& [key, value] : imported.items())
        if (!expected.contains(key) && key != "name") out[key] = value;  // anything extra shows up
    // The name is always carried over, even where the expected record has none, which is why the
    // loop above can pass over it.
    out["name"] = imported["name"];
    return out;
}

// Holds one finished export together with the directory it lies in. The tests read the archive and
// the source files through it, so it has to outlive those reads.
struct Exported {
    TempDir t;
    Outcome result;
    std::filesystem::path file() const { return t.path() / "show.mvr"; }

    // Writes the source files, then runs the export. A constructor cannot use gtest's fatal
    // assertions, so the outcome is kept in result and each test checks it before opening file().
    Exported() {
        const auto src = t.path() / "3d files";
        write_file(src / "Maker@Spot.gdtf", "spot gdtf");
        write_file(src / "Maker@Wall.gdtf", "wall gdtf");
        for (const char* name : {"truss_a.glb", "truss_b.glb", "hoist.glb", "panel.glb", "target.3ds"})
            write_file(src / name, std::string("model ") + name);
        // A textured model in three files: the export finds the buffer and
        // the texture beside it.
        write_file(src / "stage.gltf", gltf_document("stage.bin", {"stage%20wood.png"}).dump());
        // The count constructor is needed for zero bytes: a string literal converted to
        // std::string would end at the first one.
        write_file(src / "stage.bin", std::string(36, '\0'));
        // The glTF document refers to this file as "stage%20wood.png", while on disk the name has
        // a real space, so the export must decode the reference to find it.
        write_file(src / "stage wood.png", "\x89PNG wood texture");
        // stage.bin and "stage wood.png" are deliberately absent from this list. They can reach
        // the archive only through the references in stage.gltf.
        json embed = json::array();
        for (const char* name : {"Maker@Spot.gdtf", "Maker@Wall.gdtf", "truss_a.glb", "truss_b.glb", "hoist.glb",
                                 "panel.glb", "target.3ds", "stage.gltf"})
            embed.push_back({{"archiveName", name}, {"sourcePath", (src / name).string()}});
        Harness h;
        result = h.call("export_mvr", {{"showJson", kPlan}, {"outputPath", file().string()}, {"filesToEmbed", embed}});
    }
};

TEST(ImportRoundTrip, EveryKindComesBackWithNothingLost) {
    Exported ex;
    ASSERT_TRUE(ex.result.ok) << ex.result.json;
    auto exported = ex.result.value();
    // A call can come back ok and still report success as false in its answer, so both are
    // checked.
    ASSERT_EQ(exported["success"], true) << ex.result.json;
    EXPECT_EQ(exported["missingGdtf"], json::array());
    EXPECT_EQ(exported["skippedTypes"], json::array());

    // The import gets a fresh directory and a new harness, so what it returns can come only from
    // the archive.
    TempDir lib;
    Harness h;
    auto imported = h.call("import_mvr", {{"filePath", ex.file().string()},
                                          {"gdtfOutputDir", lib.str("gdtf")},
                                          {"modelsOutputDir", lib.str("models")},
                                          {"onProgress", "__CHANNEL__:3"}});
    auto v = imported.value();
    ASSERT_EQ(v["success"], true) << imported.json;
    EXPECT_TRUE(v["warnings"].empty()) << v["warnings"];
    EXPECT_TRUE(v["skippedTypes"].empty()) << v["skippedTypes"];
    const json plan = json::parse(kPlan);
    EXPECT_EQ(v["positions"], plan["positions"]);
    // Fixtures count at any depth: the spot, its top hat, the load cell light, the blinder on the
    // wall and the work light. The video screen and the projector are not among them.
    EXPECT_EQ(v["fixtureCount"], 5);
    EXPECT_EQ(v["layerCount"], 1);

    std::map<std::string, json> expected;
    for (const auto& layer : plan["objects"]) expected_records(layer, nullptr, expected);
    std::map<std::string, json> classes;
    for (const auto& c : plan["classes"]) classes[c["uuid"]] = c["name"];
    std::size_t seen_classes = 0;
    for (const auto& o : v["objects"]) {
        const std::string id = o["id"];
        // Classes arrive in the same list as the objects, though the plan keeps them apart, so
        // they are checked by name and counted instead of being looked up in expected.
        if (o["type"] == "MVRClass") {
            EXPECT_EQ(o["name"], classes[id]) << id;
            EXPECT_TRUE(o["parentId"].is_null());
            ++seen_classes;
            continue;
        }
        auto e = expected.find(id);
        // This has to be fatal, because the next lines dereference the iterator.
        ASSERT_NE(e, expected.end()) << "an object the plan does not hold: " << o.dump();
        EXPECT_EQ(comparable(o, e->second), e->second) << id;
        // Erasing each match makes a record that comes back twice fail the lookup above, and
        // leaves in the map just what never came back.
        expected.erase(e);
    }
    EXPECT_EQ(seen_classes, classes.size());
    // gtest evaluates the streamed message only on failure, so begin() is not dereferenced when
    // the map is empty.
    EXPECT_TRUE(expected.empty()) << "lost: " << expected.begin()->first;

    // The textured model is whole again beside the other models.
    for (const char* name : {"stage.gltf", "stage.bin", "stage wood.png", "panel.glb", "target.3ds"})
        EXPECT_EQ(read_file(lib.path() / "models" / name), read_file(ex.t.path() / "3d files" / name)) << name;
    EXPECT_EQ(read_file(lib.path() / "gdtf/Maker@Wall.gdtf"), "wall gdtf");
}

// The round trip alone would miss a mistake that writer and reader share; this test holds the
// written scene against the schema instead.
TEST(ImportRoundTrip, EveryKindExportsValidMvr) {
    QUARVINE_SKIP_WITHOUT(quarvine::testing::mvr_schema());
    Exported ex;
    ASSERT_TRUE(ex.result.ok) << ex.result.json;
    auto a = Archive::open_file(ex.file());
    ASSERT_TRUE(a) << a.error();
    auto scene = a->read("GeneralSceneDescription.xml");
    ASSERT_TRUE(scene) << scene.error();
    // An empty string means no schema errors, and otherwise the comparison prints them.
    EXPECT_EQ(schema_errors(std::string(scene->begin(), scene->end())), "");
}

}  // namespace
