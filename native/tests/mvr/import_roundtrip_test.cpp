// What export_mvr writes, import_mvr reads back: the same objects, matrices,
// addresses, positions and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "harness.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;

namespace {

TEST(ImportRoundTrip, ExportThenImportGivesTheSameScene) {
    TempDir t;
    write_file(t.path() / "src/Maker@Spot.gdtf", "gdtf bytes");
    write_file(t.path() / "src/truss_a.glb", "truss a");
    write_file(t.path() / "src/truss_b.glb", "truss b");
    write_file(t.path() / "src/stage.3ds", "stage");
    const std::string m1 = "{1,0,0}{0,1,0}{0,0,1}{1000,-2500.5,6000}";
    const std::string m2 = "{0,1,0}{-1,0,0}{0,0,1}{0,0,0.000001}";
    json show = {
        {"name", "Round trip"},
        {"positions", {{{"uuid", "P1"}, {"name", "FOH & Pipe"}}, {{"uuid", "P2"}, {"name", ""}}}},
        {"objects",
         {{{"type", "MVRLayer"},
           {"uuid", "L1"},
           {"name", "Main"},
           {"matrix", "{1,0,0}{0,1,0}{0,0,1}{0,0,0}"},
           {"children",
            {{{"type", "MVRFixture"},
              {"uuid", "F1"},
              {"name", "Spot <1>"},
              {"matrix", m1},
              {"classing", "C1"},
              {"gdtfSpec", "Maker@Spot.gdtf"},
              {"gdtfMode", "Standard"},
              {"fixtureID", "101"},
              {"fixtureIDNumeric", 101},
              {"addresses",
               {{{"universe", 1}, {"address", 1}, {"breakId", 0}},
                {{"universe", 3}, {"address", 512}, {"breakId", 1}}}},
              {"unitNumber", 7},
              {"focus", "FP1"},
              {"mvrPosition", "P1"},
              {"color", {{"x", 0.3127}, {"y", 0.329}, {"Y", 100.0}}},
              {"dmxInvertPan", true},
              {"dmxInvertTilt", false},
              {"function", "Key light"}},
             {{"type", "MVRTruss"},
              {"uuid", "T1"},
              {"name", "Truss"},
              {"matrix", m2},
              {"geometries",
               {{{"fileName", "truss_a.glb"}, {"matrix", m1}}, {{"fileName", "truss_b.glb"}, {"matrix", m2}}}}},
             {{"type", "MVRSceneObject"},
              {"uuid", "S1"},
              {"name", "Stage"},
              {"matrix", m1},
              {"geometryFile", "stage.3ds"}},
             {{"type", "MVRFocusPoint"}, {"uuid", "FP1"}, {"name", "Centre"}, {"matrix", m2}},
             {{"type", "MVRGroupObject"},
              {"uuid", "G1"},
              {"name", "Group"},
              {"matrix", m2},
              {"children",
               {{{"type", "MVRFixture"},
                 {"uuid", "F2"},
                 {"name", "Wash"},
                 {"matrix", m1},
                 {"gdtfSpec", "Maker@Spot.gdtf"},
                 {"gdtfMode", "Standard"}}}}}}}}}}};
    json embed = json::array();
    for (const char* name : {"Maker@Spot.gdtf", "truss_a.glb", "truss_b.glb", "stage.3ds"})
        embed.push_back({{"archiveName", name}, {"sourcePath", t.str(std::string("src/") + name)}});
    Harness h;
    auto exported =
        h.call("export_mvr", {{"showJson", show.dump()}, {"outputPath", t.str("show.mvr")}, {"filesToEmbed", embed}});
    ASSERT_EQ(exported.value()["success"], true) << exported.json;

    auto imported = h.call("import_mvr", {{"filePath", t.str("show.mvr")},
                                          {"gdtfOutputDir", t.str("lib/gdtf")},
                                          {"modelsOutputDir", t.str("lib/models")},
                                          {"onProgress", "__CHANNEL__:3"}});
    auto v = imported.value();
    ASSERT_EQ(v["success"], true) << imported.json;
    EXPECT_EQ(v["fixtureCount"], 2);
    EXPECT_EQ(v["layerCount"], 1);
    EXPECT_EQ(v["positions"], json::parse(R"([{"uuid":"P1","name":"FOH & Pipe"},{"uuid":"P2","name":""}])"));
    EXPECT_TRUE(v["warnings"].empty()) << v["warnings"];
    EXPECT_TRUE(v["skippedTypes"].empty()) << v["skippedTypes"];

    std::map<std::string, json> by_id;
    for (const auto& o : v["objects"]) by_id[o["id"].get<std::string>()] = o;
    ASSERT_EQ(by_id.size(), 7u);
    const std::map<std::string, std::pair<const char*, const char*>> tree = {
        {"L1", {"MVRLayer", nullptr}},    {"F1", {"MVRFixture", "L1"}},     {"T1", {"MVRTruss", "L1"}},
        {"S1", {"MVRSceneObject", "L1"}}, {"FP1", {"MVRFocusPoint", "L1"}}, {"G1", {"MVRGroupObject", "L1"}},
        {"F2", {"MVRFixture", "G1"}}};
    for (const auto& [id, kind] : tree) {
        EXPECT_EQ(by_id[id]["type"], kind.first) << id;
        if (kind.second)
            EXPECT_EQ(by_id[id]["parentId"], kind.second) << id;
        else
            EXPECT_TRUE(by_id[id]["parentId"].is_null());
    }
    const auto& f1 = by_id["F1"];
    EXPECT_EQ(f1["name"], "Spot <1>");
    EXPECT_EQ(f1["matrix"], m1);
    EXPECT_EQ(f1["classing"], "C1");
    EXPECT_EQ(f1["gdtfSpec"], "Maker@Spot.gdtf");
    EXPECT_EQ(f1["gdtfMode"], "Standard");
    EXPECT_EQ(f1["fixtureId"], "101");
    EXPECT_EQ(f1["fixtureIdNumeric"], 101);
    EXPECT_EQ(f1["addresses"],
              json::parse(R"([{"universe":1,"address":1,"breakId":0},{"universe":3,"address":512,"breakId":1}])"));
    EXPECT_EQ(f1["unitNumber"], 7);
    EXPECT_EQ(f1["focusUuid"], "FP1");
    EXPECT_EQ(f1["positionUuid"], "P1");
    EXPECT_EQ(f1["color"], json::parse(R"({"x":0.3127,"y":0.329,"Y":100.0})"));
    EXPECT_EQ(f1["dmxInvertPan"], true);
    EXPECT_EQ(f1["dmxInvertTilt"], false);
    EXPECT_EQ(f1["function"], "Key light");
    EXPECT_EQ(by_id["T1"]["matrix"], m2);
    ASSERT_EQ(by_id["T1"]["geometries"].size(), 2u);
    EXPECT_EQ(by_id["T1"]["geometries"][0]["fileName"], "truss_a.glb");
    EXPECT_EQ(by_id["T1"]["geometries"][0]["matrix"], m1);
    EXPECT_EQ(by_id["T1"]["geometries"][1]["matrix"], m2);
    EXPECT_EQ(by_id["S1"]["geometryFile"], "stage.3ds");
    EXPECT_EQ(by_id["F2"]["matrix"], m1);

    EXPECT_EQ(read_file(t.path() / "lib/gdtf/Maker@Spot.gdtf"), "gdtf bytes");
    EXPECT_EQ(read_file(t.path() / "lib/models/truss_b.glb"), "truss b");
    EXPECT_EQ(read_file(t.path() / "lib/models/stage.3ds"), "stage");
}

}  // namespace
