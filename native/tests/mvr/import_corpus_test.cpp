// Real MVR files made by other programs (none of them validates against the
// schema) must all import.
#include <gtest/gtest.h>

#include <set>

#include "harness.hpp"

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

}  // namespace
