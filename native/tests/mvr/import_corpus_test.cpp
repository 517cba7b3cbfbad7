// Real MVR files made by other programs (none of them validates against the
// schema) must all import.
#include <gtest/gtest.h>

#include <set>

#include "harness.hpp"
#include "mvr/import_records.hpp"
#include "mvr/scene_reader.hpp"
#include "zip/zip.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = quarvine::testing::testdata_dir() / "mvr";

TEST(ImportCorpus, EveryFileImports) {
    QUARVINE_SKIP_WITHOUT(kCorpus);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(kCorpus)) {
        if (entry.path().extension() != ".mvr") continue;
        ++files;
        TempDir t;
        Harness h;
        auto out = h.call("import_mvr", {{"filePath", entry.path().string()},
                                         {"gdtfOutputDir", t.str("gdtf")},
                                         {"mvrOutputDir", t.str("mvr")},
                                         {"modelsOutputDir", t.str("models")},
                                         {"onProgress", "__CHANNEL__:1"}});
        ASSERT_TRUE(out.ok) << entry.path();
        auto v = out.value();
        SCOPED_TRACE(entry.path().filename().string());
        ASSERT_EQ(v["success"], true) << v.value("error", "");
        EXPECT_GE(v["layerCount"].get<int>(), 1);
        EXPECT_GE(v["fixtureCount"].get<int>(), 1);

        // Records are linked by parentId only, and every parent is listed.
        std::set<std::string> ids;
        for (const auto& o : v["objects"]) ids.insert(o["id"].get<std::string>());
        for (const auto& o : v["objects"]) {
            if (!o["parentId"].is_null()) {
                EXPECT_TRUE(ids.count(o["parentId"].get<std::string>())) << o.dump();
            }
            EXPECT_EQ(o["matrix"].get<std::string>().front(), '{');
            // A spec may leave out the extension; the page resolves both forms.
            if (o["type"] == "MVRFixture" && o.contains("gdtfSpec") && !o["gdtfSpec"].get<std::string>().empty()) {
                auto spec = o["gdtfSpec"].get<std::string>();
                EXPECT_TRUE(fs::exists(t.path() / "gdtf" / spec) || fs::exists(t.path() / "gdtf" / (spec + ".gdtf")))
                    << spec;
            }
            for (const auto& g : o["geometries"]) {
                auto name = fs::path(g["fileName"].get<std::string>()).filename();
                EXPECT_TRUE(fs::exists(t.path() / "models" / name)) << name;
            }
        }
        EXPECT_TRUE(fs::exists(t.path() / "mvr" / entry.path().filename()));

        // The last progress message has counted every object.
        const auto& messages = h.channels->messages;
        ASSERT_GE(messages.size(), 3u);
        auto last = json::parse(messages.back().second);
        EXPECT_EQ(last["stage"], "parsing");
        EXPECT_EQ(last["completed"], last["total"]);
    }
    EXPECT_GT(files, 0);
}

// The records of a reading, as the answer writes them.
std::string answer_of(mvr::SceneReadResult r) {
    mvr::importer::MvrImportResult out;
    out.objects = std::move(r.objects);
    out.positions = std::move(r.positions);
    out.warnings = std::move(r.warnings);
    out.skipped_types = std::move(r.skipped_types);
    if (!r.aux_elements.empty()) out.aux_elements = std::move(r.aux_elements);
    if (!r.user_data.empty()) out.user_data = std::move(r.user_data);
    return mvr::importer::to_json(out);
}

// The import counts the scene and collects its symbol definitions in one pass
// ahead of the reading: the same counts and the same records as the count and
// the reading that collects them itself, for every real scene and for scenes
// whose definitions stand after the layers, nest, or break off.
TEST(ImportCorpus, OnePassAheadReadsAsTheReadingAlone) {
    std::vector<std::pair<std::string, std::string>> scenes;
    const std::string layers =
        "<Layers><Layer uuid=\"L\" name=\"Rig\"><ChildList>"
        "<SceneObject uuid=\"O\" name=\"Set\"><Geometries><Symbol uuid=\"I\" symdef=\"S1\"/></Geometries>"
        "</SceneObject><Fixture uuid=\"F\" name=\"Spot\"><GDTFSpec>a.gdtf</GDTFSpec></Fixture>"
        "</ChildList></Layer></Layers>";
    const std::string aux =
        "<AUXData><Symdef uuid=\"S1\" name=\"Outer\"><ChildList><Geometry3D fileName=\"a.3ds\">"
        "<Matrix>{1,0,0}{0,1,0}{0,0,1}{10,0,0}</Matrix></Geometry3D><Symbol symdef=\"S2\"/></ChildList></Symdef>"
        "<Symdef uuid=\"S2\"><ChildList><Geometry3D fileName=\"b.3ds\"/><Fixture uuid=\"X\"/></ChildList></Symdef>"
        "</AUXData>";
    const std::string head = "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\"><Scene>";
    const std::string tail = "</Scene></GeneralSceneDescription>";
    scenes.emplace_back("definitions after the layers", head + layers + aux + tail);
    scenes.emplace_back("definitions before the layers", head + aux + layers + tail);
    scenes.emplace_back("broken off in a definition",
                        head + layers + aux.substr(0, aux.find("<Fixture")) + "</Symdef>");
    if (fs::exists(kCorpus))
        for (const auto& entry : fs::directory_iterator(kCorpus)) {
            if (entry.path().extension() != ".mvr") continue;
            auto archive = zip::Archive::open_file(entry.path());
            ASSERT_TRUE(archive) << entry.path();
            auto bytes = archive->read("GeneralSceneDescription.xml");
            ASSERT_TRUE(bytes) << entry.path();
            scenes.emplace_back(entry.path().filename().string(), std::string(bytes->begin(), bytes->end()));
        }
    for (const auto& [label, xml] : scenes) {
        SCOPED_TRACE(label);
        mvr::ScenePrepass prepass = mvr::prepass_scene(xml);
        const mvr::SceneCounts counts = mvr::count_scene(xml);
        EXPECT_EQ(prepass.counts.counted, counts.counted);
        EXPECT_EQ(prepass.counts.objects, counts.objects);
        mvr::ImportProgressContext alone, ahead;
        const std::string expected = answer_of(mvr::read_scene_description(xml, alone));
        // The object keeps its symbol (the case is not empty).
        if (label.starts_with("definitions")) {
            EXPECT_NE(expected.find("\"symdef\",\"value\":\"S1\""), std::string::npos) << expected;
        }
        EXPECT_EQ(answer_of(mvr::read_scene_description(xml, ahead, std::move(prepass))), expected);
    }
}

}  // namespace
