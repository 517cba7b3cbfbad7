/*
 * Checks copy_3d_asset, which copies a model file into the "3d files" folder under the data folder
 * and answers with the name it chose there. The tests write a source into a temporary folder, call
 * the command, and use the returned relative_path to find and read the copy. Refusals come back as
 * ordinary answers with success false and an error text, so the tests look into the JSON value as
 * well as the call's ok flag.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "harness.hpp"

using namespace quarvine;
using namespace quarvine::testing;
namespace fs = std::filesystem;

namespace {

// The number goes between stem and extension, and the extension keeps its letter case. Only the
// last dot splits the name: "archive.tar.gz" becomes "archive.tar_", the number, then ".gz".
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
        // regex_match must cover the whole text, so the pattern also proves that no folder part
        // such as "dir/" comes back in the name.
        EXPECT_TRUE(std::regex_match(rel, std::regex(c.pattern))) << rel;
        EXPECT_EQ(read_file(t.path() / "root/QUARVINE_data/3d files" / rel), "mesh");
        // Position 1 is just after the opening brace, which makes "success" the first field.
        EXPECT_EQ(out.json.find("\"success\""), 1u);  // field order: success, relative_path
    }
}

TEST(Copy3dAsset, Failures) {
    TempDir t;
    Harness h;
    // The folder must exist for "a/.." to name a real place; the path is still refused because it
    // ends in no file name.
    fs::create_directories(t.path() / "a");
    // The dot that starts ".hidden" belongs to the name, so that file counts as having no
    // extension, just like "noext".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {t.str(".hidden"), "Source file has no extension"},
        {t.str("noext"), "Source file has no extension"},
        {t.str("a/.."), "Invalid source filename"},
        // Outside every folder the harness admits, or no path at all.
        {"", "Failed to copy asset: forbidden path: "},
        {"/", "Failed to copy asset: forbidden path: /"},
    };
    for (const auto& [src, error] : cases) {
        auto out = h.call("copy_3d_asset", {{"sourcePath", src}, {"dataDir", t.str("root")}});
        // The raw text is compared, which fixes the field order and the empty relative_path of a
        // failure.
        EXPECT_EQ(out.json, R"({"success":false,"relative_path":"","error":")" + error + "\"}") << src;
    }
    // These refusals come before any folder is made. The missing source below gets further: its
    // copy fails only after the destination folder was created.
    EXPECT_FALSE(fs::exists(t.path() / "root"));
    auto missing = h.call("copy_3d_asset", {{"sourcePath", t.str("gone.glb")}, {"dataDir", t.str("root")}}).value();
    EXPECT_EQ(missing["success"], false);
    // Only the prefix is checked, since the rest describes the cause of the failure.
    EXPECT_EQ(missing["error"].get<std::string>().rfind("Failed to copy asset: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(t.path() / "root/QUARVINE_data/3d files"));
}

TEST(Copy3dAsset, NeverReplacesAnEarlierCopy) {
    TempDir t;
    Harness h;
    auto src = t.path() / "src" / "Stage.glb";
    write_file(src, "first");
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        // The source changes each round, so a copy that was overwritten later would show up as a
        // lost content.
        write_file(src, "copy " + std::to_string(i));
        auto v = h.call("copy_3d_asset", {{"sourcePath", src.string()}, {"dataDir", t.str("root")}}).value();
        ASSERT_EQ(v["success"], true);
        // The set drops repeated names, so its size reveals a name that was given out twice.
        names.insert(v["relative_path"].get<std::string>());
    }
    // Five copies within a few milliseconds: five files, each with its own content.
    ASSERT_EQ(names.size(), 5u);
    std::set<std::string> contents;
    for (const auto& n : names) contents.insert(read_file(t.path() / "root/QUARVINE_data/3d files" / n));
    EXPECT_EQ(contents.size(), 5u);
}

TEST(Copy3dAsset, GltfBringsItsCompanionFiles) {
    TempDir t;
    Harness h;
    auto src = t.path() / "src";
    // The first buffer's URI is percent-encoded and stands for "truss data.bin" on disk. The
    // images cover a file in a subfolder, a missing one, one above the model's folder, an absolute
    // path and a foreign scheme.
    write_file(
        src / "truss.gltf",
        R"({"asset":{"version":"2.0"},"buffers":[{"uri":"truss%20data.bin"},{"uri":"data:application/octet-stream;base64,AA=="}],)"
        R"("images":[{"uri":"tex/steel.png"},{"uri":"missing.png"},{"uri":"../../outside.bin"},{"uri":"/etc/passwd"},{"uri":"asset://x/y"}]})");
    write_file(src / "truss data.bin", "bytes");
    write_file(src / "tex" / "steel.png", "png");
    write_file(t.path() / "outside.bin", "secret");
    auto v =
        h.call("copy_3d_asset", {{"sourcePath", (src / "truss.gltf").string()}, {"dataDir", t.str("root")}}).value();
    ASSERT_EQ(v["success"], true) << v.dump();
    auto rel = v["relative_path"].get<std::string>();
    // A model with companion files gets a numbered folder and keeps its own name inside it, so the
    // relative URIs in the glTF still lead to the copied files.
    ASSERT_TRUE(std::regex_match(rel, std::regex("truss_[1-9][0-9]*/truss\\.gltf"))) << rel;
    auto folder = (t.path() / "root/QUARVINE_data/3d files" / rel).parent_path();
    EXPECT_EQ(read_file(folder / "truss data.bin"), "bytes");
    EXPECT_EQ(read_file(folder / "tex" / "steel.png"), "png");
    // Nothing named from outside the model's folder is copied, and a missing picture is no failure.
    std::vector<std::string> inside;
    for (auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) inside.push_back(fs::relative(e.path(), folder).generic_string());
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, (std::vector<std::string>{"tex/steel.png", "truss data.bin", "truss.gltf"}));

    // A missing buffer makes the model unusable: the copy says which.
    write_file(src / "broken.gltf", R"({"buffers":[{"uri":"gone.bin"}]})");
    auto b =
        h.call("copy_3d_asset", {{"sourcePath", (src / "broken.gltf").string()}, {"dataDir", t.str("root")}}).value();
    EXPECT_EQ(b["success"], false);
    // Unlike a missing image, a missing buffer fails the whole copy, and the error names the URI.
    EXPECT_EQ(b["error"].get<std::string>().rfind("Failed to copy asset: gone.bin: ", 0), 0u) << b.dump();

    // A single-file glTF (everything embedded) stays a plain file.
    write_file(src / "solo.gltf", R"({"buffers":[{"uri":"data:application/octet-stream;base64,AA=="}]})");
    auto s =
        h.call("copy_3d_asset", {{"sourcePath", (src / "solo.gltf").string()}, {"dataDir", t.str("root")}}).value();
    EXPECT_TRUE(std::regex_match(s["relative_path"].get<std::string>(), std::regex("solo_[1-9][0-9]*\\.gltf")));
}

}  // namespace
