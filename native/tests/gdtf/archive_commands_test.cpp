/*
 * Builds small zip archives in a temporary folder and checks how the page's two commands look
 * inside them: extract_gdtf_resources, which sorts entry names into a resource list, and
 * read_gdtf_file, which hands back one entry's bytes. The fixture entries go through build() and
 * save() to disk, a Harness makes the call, and the answer is compared as exact JSON text, or by
 * the beginning of its error. The last test joins the two commands on real files, reading back the
 * models, wheels and thumbnail that the list names.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../zip/zip_fixtures.hpp"
#include "harness.hpp"
#include "json/json.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using namespace quarvine::testing::zipfix;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the archive's bytes untranslated. The stream closes when the function returns,
// so the file is complete before a command opens it.
void save(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Spells bytes as a JSON array of decimal numbers without spaces: "png" gives [112,110,103], and
// no bytes give [].
std::string byte_array(const Bytes& b) {
    std::string s = "[";
    for (std::size_t i = 0; i < b.size(); ++i) s += (i ? "," : "") + std::to_string(b[i]);
    return s + "]";
}

// The full success answer of read_gdtf_file. It is compared as text, so the order of the keys and
// the absence of spaces matter too.
std::string bytes_answer(const Bytes& b) { return R"({"success":true,"data":)" + byte_array(b) + R"(,"error":null})"; }

// A GDTF-like archive with the names the resource list must tell apart.
std::vector<Entry> fixture_entries(bool png_first) {
    // The second argument is the zip compression method: 0 stored, 8 deflate, 12 bzip2, 93
    // Zstandard. From "Models/extra.3ds" on come near misses (another case, backslashes, another
    // extension, a thumbnail in a subfolder) that must stay out of the list. png_first only swaps
    // the order of the two real thumbnails.
    std::vector<Entry> e = {
        make_entry("description.xml", 8, bytes("<GDTF/>")),
        make_entry("models/", 0, {}),
        make_entry("models/3ds/", 0, {}),
        make_entry("models/3ds/Body.3ds", 12, bytes("body mesh")),
        make_entry("models/gltf/Head.glb", 93, bytes("glTF head"), false),
        make_entry("wheels/", 0, {}),
        make_entry("wheels/gobo1.png", 0, bytes("png")),
        make_entry(png_first ? "thumbnail.png" : "thumbnail.svg", 8, bytes("first thumb")),
        make_entry(png_first ? "thumbnail.svg" : "thumbnail.png", 8, bytes("second thumb")),
        make_entry("Models/extra.3ds", 8, bytes("x")),
        make_entry("models\\Body.3ds", 8, bytes("x")),
        make_entry("models/sub\\", 0, {}),
        make_entry("Thumbnail.png", 8, bytes("x")),
        make_entry("thumbnail.jpg", 8, bytes("x")),
        make_entry("media/thumbnail.png", 8, bytes("x")),
        make_entry("empty.bin", 8, {}),
    };
    return e;
}

TEST(ArchiveCommands, ResourceListFollowsTheDirectory) {
    TempDir t;
    Harness h;
    save(t.path() / "svg-first.gdtf", build(fixture_entries(false)));
    save(t.path() / "png-first.gdtf", build(fixture_entries(true)));
    save(t.path() / "bare.gdtf", build({make_entry("description.xml", 8, bytes("<GDTF/>"))}));
    // Folder entries and the near misses are absent here; models and wheels stand in the order of
    // the archive's entries.
    const std::string lists = R"("models":["models/3ds/Body.3ds","models/gltf/Head.glb"],)"
                              R"("wheels":["wheels/gobo1.png"],"textures":[],)";
    struct Case {
        std::string path, resources;
    };
    // The path is handed back exactly as given, however it is spelled.
    // Each model's size as its entry declares it, so the page can pass over one too large to draw unread.
    const std::string sizes = R"("modelSizes":{"models/3ds/Body.3ds":9,"models/gltf/Head.glb":9})";
    // With both thumbnails present the later entry wins: the archive that starts with the svg
    // answers the png, and the other way round. An archive with neither answers null, not an empty
    // string.
    const std::vector<Case> cases = {
        {t.str() + "//svg-first.gdtf", "{" + lists + R"("thumbnail":"thumbnail.png",)" + sizes + "}"},
        {t.str() + "/./png-first.gdtf", "{" + lists + R"("thumbnail":"thumbnail.svg",)" + sizes + "}"},
        {t.str("bare.gdtf"), R"({"models":[],"wheels":[],"textures":[],"thumbnail":null,"modelSizes":{}})"},
    };
    for (const auto& c : cases) {
        auto out = h.call("extract_gdtf_resources", {{"path", c.path}});
        ASSERT_TRUE(out.ok) << out.json;
        EXPECT_EQ(out.json, R"({"success":true,"extractDir":)" + json::quote(c.path) + R"(,"resources":)" +
                                c.resources + R"(,"error":null})");
    }
    // extractDir in the answer is the archive's own path; listing must not unpack a folder beside
    // it.
    EXPECT_FALSE(fs::exists(t.path() / "svg-first"));
}

// One entry that can't be read fails the whole list, although models/a.3ds beside it is sound.
TEST(ArchiveCommands, ResourceListRefusesAnUnreadableEntry) {
    TempDir t;
    Harness h;
    auto secret = make_entry("models/secret.3ds", 0, bytes("x"));
    // Bit 0 of a zip entry's flags marks it as encrypted.
    secret.flags = 1;
    save(t.path() / "enc.gdtf", build({make_entry("models/a.3ds", 0, bytes("a")), secret}));
    auto out = h.call("extract_gdtf_resources", {{"path", t.str("enc.gdtf")}});
    ASSERT_FALSE(out.ok);
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // end of the message open.
    EXPECT_EQ(out.error().rfind("Failed to read archive entry: unsupported Zip archive: ", 0), 0u) << out.error();
}

TEST(ArchiveCommands, ReadOneEntry) {
    TempDir t;
    Harness h;
    auto entries = fixture_entries(false);
    auto bad_crc = make_entry("models/bad.3ds", 8, bytes("checksum"));
    // Spoils the stored checksum while the data still inflates, so the error comes from reading
    // the entry, not from finding it.
    bad_crc.crc ^= 0xFF;
    auto encrypted = make_entry("models/enc.3ds", 0, bytes("x"));
    encrypted.flags = 1;
    auto lzma = make_entry("models/lzma.3ds", 14, bytes("x"));
    // The bad entries share the archive with the good ones: unlike the list, reading one entry
    // must not fail because of its neighbours.
    entries.insert(entries.end(), {bad_crc, encrypted, lzma});
    const std::string gdtf = t.str("fixture.gdtf");
    save(gdtf, build(entries));
    write_file(t.path() / "text.gdtf", "not an archive\n");

    struct Case {
        std::string archive, entry;
        bool ok;
        std::string expect;  // the whole answer, or the beginning of the error
    };
    const std::string not_found = "File not found in GDTF: specified file not found in archive";
    // Names match to the letter: another case, backslashes, a leading slash or "./" all count as
    // not found. A folder entry and an empty file both succeed with no bytes. An encrypted entry
    // or an unsupported method is refused under the "File not found" prefix, a wrong checksum
    // under "Failed to read file". A directory given as the archive fails at the read step, not at
    // opening.
    const std::vector<Case> cases = {
        {gdtf, "models/gltf/Head.glb", true, bytes_answer(bytes("glTF head"))},
        {gdtf, "models/3ds/Body.3ds", true, bytes_answer(bytes("body mesh"))},
        {gdtf, "models/", true, bytes_answer({})},
        {gdtf, "empty.bin", true, bytes_answer({})},
        {gdtf, "Models/gltf/Head.glb", false, not_found},
        {gdtf, "models\\gltf\\Head.glb", false, not_found},
        {gdtf, "/models/gltf/Head.glb", false, not_found},
        {gdtf, "./models/gltf/Head.glb", false, not_found},
        {gdtf, "models/bad.3ds", false, "Failed to read file from GDTF: Invalid checksum"},
        {gdtf, "models/enc.3ds", false, "File not found in GDTF: unsupported Zip archive: "},
        {gdtf, "models/lzma.3ds", false, "File not found in GDTF: unsupported Zip archive: "},
        {t.str("missing.gdtf"), "x", false, "Failed to open GDTF file: No such file or directory (os error 2)"},
        {t.str("text.gdtf"), "x", false,
         "Failed to read GDTF archive: invalid Zip archive: Could not find central directory end"},
        {t.str(), "x", false, "Failed to read GDTF archive: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        auto out = h.call("read_gdtf_file", {{"gdtfPath", c.archive}, {"filePath", c.entry}});
        EXPECT_EQ(out.ok, c.ok) << c.entry << ": " << out.json;
        if (c.ok)
            EXPECT_EQ(out.json, c.expect) << c.entry;
        else
            EXPECT_EQ(out.error().rfind(c.expect, 0), 0u) << c.entry << ": " << out.error();
    }
    // Arguments are read in order: gdtfPath first.
    auto args = h.call("read_gdtf_file", {{"filePath", "x"}});
    EXPECT_EQ(
        args.error(),
        "invalid args `gdtfPath` for command `read_gdtf_file`: command read_gdtf_file missing required key gdtfPath");
}

// The real GDTF files: the list and every file it names read back.
TEST(ArchiveCommands, RealFiles) {
    const fs::path dir = testdata_dir() / "gdtf";
    // Must come before the loop, since directory_iterator throws when the folder is absent.
    QUARVINE_SKIP_WITHOUT(dir);
    Harness h;
    std::size_t files = 0, models = 0;
    for (const auto& de : fs::directory_iterator(dir)) {
        if (de.path().extension() != ".gdtf") continue;
        SCOPED_TRACE(de.path().filename().string());
        auto list = h.call("extract_gdtf_resources", {{"path", de.path().string()}});
        ASSERT_TRUE(list.ok) << list.json;
        auto res = list.value()["resources"];
        std::vector<std::string> names;
        for (const auto& key : {"models", "wheels"})
            for (const auto& n : res[key]) names.push_back(n.get<std::string>());
        // The thumbnail is null when the archive has none, so it is read back only when it is a
        // string.
        if (res["thumbnail"].is_string()) names.push_back(res["thumbnail"].get<std::string>());
        for (const auto& name : names) {
            // Archives packed on macOS can carry a __MACOSX folder of metadata; none of it may be
            // listed as a resource.
            EXPECT_EQ(name.rfind("__MACOSX", 0), std::string::npos) << name;
            auto read = h.call("read_gdtf_file", {{"gdtfPath", de.path().string()}, {"filePath", name}});
            ASSERT_TRUE(read.ok) << name << ": " << read.json;
            EXPECT_FALSE(read.value()["data"].empty()) << name;
        }
        auto desc = h.call("read_gdtf_file", {{"gdtfPath", de.path().string()}, {"filePath", "description.xml"}});
        // Files with ".empty." in their name hold no description.xml, and must say so with the
        // ordinary not-found text.
        if (de.path().filename().string().find(".empty.") == std::string::npos) {
            EXPECT_TRUE(desc.ok) << desc.json;
        } else {
            EXPECT_EQ(desc.error(), "File not found in GDTF: specified file not found in archive");
        }
        models += res["models"].size();
        ++files;
    }
    // Keeps the test from passing on a folder with hardly any files, or on lists that came back
    // empty.
    EXPECT_GT(files, 10u);
    EXPECT_GT(models, 10u);
}

}  // namespace
