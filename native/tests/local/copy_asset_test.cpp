#include <gtest/gtest.h>

#include <regex>

#include "harness.hpp"

using namespace quarvine;
using namespace quarvine::testing;
namespace fs = std::filesystem;

namespace {

TEST(Copy3dAsset, NamesFromStemAndExtension) {
    TempDir t;
    Harness h;
    struct Case {
        std::string file;
        std::string pattern;
    };
    const std::vector<Case> cases = {
        {"model.GLB", "model_[1-9][0-9]*\\.GLB"},
        {"archive.tar.gz", "archive\\.tar_[1-9][0-9]*\\.gz"},
        {"dir/./scene.obj", "scene_[1-9][0-9]*\\.obj"},
    };
    for (const auto& c : cases) {
        auto src = t.path() / "src" / c.file;
        write_file(src, "mesh");
        auto out = h.call("copy_3d_asset", {{"sourcePath", src.string()}, {"dataDir", t.str("root")}});
        ASSERT_TRUE(out.ok);
        auto v = out.value();
        ASSERT_EQ(v["success"], true) << out.json;
        EXPECT_FALSE(v.contains("error"));
        auto rel = v["relative_path"].get<std::string>();
        EXPECT_TRUE(std::regex_match(rel, std::regex(c.pattern))) << rel;
        EXPECT_EQ(read_file(t.path() / "root/QUARVINE_data/3d files" / rel), "mesh");
        EXPECT_EQ(out.json.find("\"success\""), 1u);  // field order: success, relative_path
    }
}

TEST(Copy3dAsset, Failures) {
    TempDir t;
    Harness h;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {t.str(".hidden"), "Source file has no extension"},
        {t.str("noext"), "Source file has no extension"},
        {"", "Invalid source filename"},
        {"/", "Invalid source filename"},
        {t.str("a/.."), "Invalid source filename"},
    };
    for (const auto& [src, error] : cases) {
        auto out = h.call("copy_3d_asset", {{"sourcePath", src}, {"dataDir", t.str("root")}});
        EXPECT_EQ(out.json, R"({"success":false,"relative_path":"","error":")" + error + "\"}") << src;
    }
    EXPECT_FALSE(fs::exists(t.path() / "root"));
    auto missing = h.call("copy_3d_asset", {{"sourcePath", t.str("gone.glb")}, {"dataDir", t.str("root")}}).value();
    EXPECT_EQ(missing["success"], false);
    EXPECT_EQ(missing["error"].get<std::string>().rfind("Failed to copy asset: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(t.path() / "root/QUARVINE_data/3d files"));
}

}  // namespace
