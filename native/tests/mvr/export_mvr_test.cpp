// export_mvr end to end: real files in temporary folders, the archive read
// back by our reader and checked by unzip, the scene checked by xmllint.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "call/args.hpp"
#include "export_test_support.hpp"
#include "gltf_fixture.hpp"
#include "mvr/embed_entry.hpp"
#include "mvr/export_mvr.hpp"
#include "mvr/model_companions.hpp"
#include "zip/zip.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;

// One layer with a fixture and a scene object that name spot.gdtf and deck.glb. Those names alone
// neither pack a file nor report one as missing: files come from the filesToEmbed argument, with
// the companions of listed models. So tests can pair this show with an empty or unrelated list and
// still expect exact results.
const std::string kShow = R"({"name":"S","positions":[{"uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0001","name":"FOH"}],
  "objects":[{"type":"MVRLayer","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0010","name":"Main",
  "matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}","children":[
  {"type":"MVRFixture","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0011","name":"Spot","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}",
   "gdtfSpec":"spot.gdtf","gdtfMode":"Std","addresses":[{"universe":1,"address":1}]},
  {"type":"MVRSceneObject","uuid":"0E4F8E0C-55A3-4B1C-9E0C-0F2B7D7E0012","name":"Deck","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}",
   "geometries":[{"fileName":"deck.glb"}]}]}]})";

// Gives a view, not a copy, so the string must live as long as the span is used. A temporary is
// fine as an argument, since it lasts until the end of the full expression.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A failed read is recorded as a non-fatal failure and yields an empty string, so the test goes on
// to its remaining checks. The index follows archive order, where 0 is the scene description.
std::string entry_text(const zip::Archive& a, std::size_t i) {
    auto bytes = a.read(i);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The entry names of an archive, in its order.
std::vector<std::string> entry_names(const zip::Archive& a) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < a.size(); ++i) names.push_back(a.entry(i).name);
    return names;
}

// Keeps one harness for several calls, as the failure test needs, and builds the three arguments
// of export_mvr. Tests that must leave an argument out or give it a wrong type use Harness
// directly or build the payload themselves.
struct ExportCall {
    Harness h;
    Outcome call(const std::string& show, const std::string& out, json files) {
        return h.call("export_mvr", json{{"showJson", show}, {"outputPath", out}, {"filesToEmbed", std::move(files)}});
    }
};

// Five listed files give three kinds of result: an ordinary file is packed, a path that does not
// exist or is a folder is reported by its archive name, and a file listed twice is packed twice.
// Missing files do not make the export fail.
TEST(ExportMvr, PacksSceneThenFilesInOrder) {
    // Local time must not leak into the archive: run in a zone far from UTC.
    ::setenv("TZ", "Pacific/Kiritimati", 1);
    ::tzset();
    TempDir t;
    // The content is not a ZIP archive despite the .gdtf name, so this entry is expected to be
    // deflated below. A real archive under such a name is stored instead.
    write_file(t.path() / "spot.gdtf", std::string(200000, 'g'));
    write_file(t.path() / "deck.glb", "deck bytes");
    fs::create_directories(t.path() / "a folder");
    const std::string out = t.str("show.mvr");

    ExportCall c;
    // Taken on both sides of the call, so the export's own clock reading must lie between the two,
    // ends included.
    std::time_t before = std::time(nullptr);
    auto o = c.call(kShow, out,
                    json::array({{{"sourcePath", t.str("spot.gdtf")}, {"archiveName", "spot.gdtf"}},
                                 {{"sourcePath", t.str("nowhere.gdtf")}, {"archiveName", "nowhere.gdtf"}},
                                 {{"sourcePath", t.str("deck.glb")}, {"archiveName", "deck.glb"}},
                                 {{"sourcePath", t.str("a folder")}, {"archiveName", "folder.glb"}},
                                 {{"sourcePath", t.str("deck.glb")}, {"archiveName", "deck.glb"}}}));
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(o.ok) << o.json;
    // Compared as text, so the order of the keys and the explicit nulls are fixed too. The path is
    // pasted in without JSON escaping, which works only while the temporary folder's name needs
    // none.
    EXPECT_EQ(o.json, R"({"success":true,"filePath":")" + out +
                          R"(","missingGdtf":["nowhere.gdtf","folder.glb"],"error":null,"skippedTypes":[]})");
    EXPECT_FALSE(fs::exists(out + ".tmp"));

    auto a = zip::Archive::open_file(out);
    ASSERT_TRUE(a) << a.error();
    // The two missing files leave no gap: what was packed moves up behind the scene, in the order
    // it was listed.
    const std::vector<std::string> names = {"GeneralSceneDescription.xml", "spot.gdtf", "deck.glb", "deck.glb"};
    // Fatal on purpose, because the loop below indexes the archive by the length of the expected
    // list.
    ASSERT_EQ(a->size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& e = a->entry(i);
        EXPECT_EQ(e.name, names[i]);
        // Method 8 is deflate in the ZIP format; 0 would mean stored.
        EXPECT_EQ(e.method, 8) << e.name;
        // The upper 16 bits of the external attributes hold the Unix mode. Its low nine bits are
        // the permissions and the S_IFMT bits the file type, so a regular file with mode 0644 has
        // 0100644 there.
        EXPECT_EQ((e.external_attributes >> 16) & 0777, 0644u) << e.name;
        EXPECT_EQ((e.external_attributes >> 16) & S_IFMT, unsigned(S_IFREG)) << e.name;
        // Every entry carries the same stamp as the scene, so checking entry 0 against the clock
        // below covers the others.
        EXPECT_EQ(e.dos_time, a->entry(0).dos_time);
        EXPECT_EQ(e.dos_date, a->entry(0).dos_date);
    }
    // The DOS fields hold the UTC time of the export (2-second steps).
    bool matched = false;
    // Tries each second the export could have fallen in. Usually that is one or two values, but a
    // slow run still passes.
    for (std::time_t s = before; s <= after; ++s) {
        std::tm utc{};
        ::gmtime_r(&s, &utc);
        // Hours start at bit 11, minutes at bit 5, and half the seconds fill the low five bits.
        // 13:45:30 gives 26624 + 1440 + 15 = 28079.
        unsigned dos_time = unsigned(utc.tm_hour) << 11 | unsigned(utc.tm_min) << 5 | unsigned(utc.tm_sec) / 2;
        // tm_year counts from 1900 and DOS years from 1980, hence the 80; tm_mon starts at 0 and
        // DOS months at 1. A tm_year of 124 is stored as 44, a tm_mon of 2 as 3.
        unsigned dos_date = unsigned(utc.tm_year - 80) << 9 | unsigned(utc.tm_mon + 1) << 5 | unsigned(utc.tm_mday);
        matched = matched || (dos_time == a->entry(0).dos_time && dos_date == a->entry(0).dos_date);
    }
    EXPECT_TRUE(matched);
    EXPECT_EQ(entry_text(*a, 1), std::string(200000, 'g'));
    EXPECT_EQ(entry_text(*a, 2), "deck bytes");
    const std::string scene = entry_text(*a, 0);
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(scene.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GeneralSceneDescription ", 0), 0u);

    std::string unzip;
    // unzip -t unpacks each entry and compares its checksum without writing files. The quotes keep
    // a path with spaces in one piece.
    EXPECT_EQ(run_command("unzip -t '" + out + "'", unzip), 0) << unzip;
}

TEST(ExportMvr, SampleExportIsValidMvr) {
    // Must come before the export, since schema_errors below has nothing to check against without
    // the schema.
    QUARVINE_SKIP_WITHOUT(quarvine::testing::mvr_schema());
    TempDir t;
    ExportCall c;
    auto o = c.call(kShow, t.str("show.mvr"), json::array());
    ASSERT_TRUE(o.ok) << o.json;
    auto a = zip::Archive::open_file(t.path() / "show.mvr");
    ASSERT_TRUE(a) << a.error();
    // An empty text means the validator had nothing to report. Only the scene is checked, so it
    // does not matter that the files it names were not packed.
    EXPECT_EQ(schema_errors(entry_text(*a, 0)), "");
}

// All names share one existing source file, so the name alone decides. A refused name is reported
// like a missing file and the rest of the export goes on.
TEST(ExportMvr, NamesThatCouldLeaveTheArchiveFolderAreRefused) {
    TempDir t;
    write_file(t.path() / "f.bin", "x");
    const std::string src = t.str("f.bin");
    json files = json::array();
    // Covers an empty name, absolute paths, a drive letter, a backslash and parent steps at the
    // start, middle and end. "models/.." would not climb above the archive folder but is refused
    // as well, so a ".." step counts wherever it stands.
    const std::vector<std::string> refused = {"",         "/etc/passwd", "../up.gdtf", "models/../../up.glb",
                                              "a\\b.glb", "..",          "C:/x.glb",   "models/.."};
    // Dots inside a longer name are not a parent step, so "..name.glb" and "a..b.gdtf" pass.
    // "./here.glb" is packed with its "./" still in place, as the comparison at the end shows.
    const std::vector<std::string> kept = {"models/deck.glb", "..name.glb", "a..b.gdtf", "./here.glb"};
    for (const auto& n : refused) files.push_back({{"archiveName", n}, {"sourcePath", src}});
    for (const auto& n : kept) files.push_back({{"archiveName", n}, {"sourcePath", src}});

    ExportCall c;
    auto o = c.call(kShow, t.str("out.mvr"), files);
    ASSERT_TRUE(o.ok) << o.json;
    // Refused names come back in list order and unchanged, the empty one included.
    EXPECT_EQ(o.value()["missingGdtf"], json(refused));
    auto a = zip::Archive::open_file(t.path() / "out.mvr");
    ASSERT_TRUE(a) << a.error();
    // The extra one is the scene at index 0, which is also why the kept names are looked up at i +
    // 1.
    ASSERT_EQ(a->size(), 1 + kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(a->entry(i + 1).name, kept[i]);
}

// Companions follow their model directly and are placed relative to the model's folder in the
// archive, not on disk: body.png beside body.glb becomes models/body.png.
TEST(ExportMvr, GltfModelsBringTheFilesTheyReferTo) {
    TempDir t;
    const auto src = t.path() / "3d files";
    // The references differ in fate. The escaped space is decoded to find the file; the data, web
    // and parent-folder ones are passed over without a report; gone.png is reported; shared.png
    // waits for its own place in the list; "./stage.bin" is the buffer again and is packed once.
    write_file(src / "stage.gltf",
               gltf_document("stage.bin", {"tex/wood%20grain.png", "data:image/png;base64,AAAA", "../secret.png",
                                           "http://example.com/x.png", "gone.png", "shared.png", "./stage.bin"})
                   .dump());
    write_file(src / "stage.bin", std::string(36, '\1'));
    write_file(src / "tex/wood grain.png", "wood");
    write_file(src / "shared.png", "shared");
    // This file really exists, so its absence from the archive shows that the reference was
    // refused rather than not found.
    write_file(t.path() / "secret.png", "outside the model's folder");
    write_file(src / "body.glb", glb_bytes(gltf_document("body.bin", {"body.png"})));
    write_file(src / "body.bin", "body buffer");
    write_file(src / "body.png", "body texture");

    ExportCall c;
    auto o = c.call(kShow, t.str("out.mvr"),
                    json::array({{{"archiveName", "stage.gltf"}, {"sourcePath", (src / "stage.gltf").string()}},
                                 {{"archiveName", "models/body.glb"}, {"sourcePath", (src / "body.glb").string()}},
                                 // Listed by the page itself: packed where it stands, once.
                                 {{"archiveName", "shared.png"}, {"sourcePath", (src / "shared.png").string()}}}));
    ASSERT_TRUE(o.ok) << o.json;
    // Only a reference that is allowed but has no file counts as missing, so neither
    // "../secret.png" nor the web reference appears here.
    EXPECT_EQ(o.value()["missingGdtf"], json::array({"gone.png"}));
    auto a = zip::Archive::open_file(t.path() / "out.mvr");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(entry_names(*a),
              (std::vector<std::string>{"GeneralSceneDescription.xml", "stage.gltf", "stage.bin", "tex/wood grain.png",
                                        "models/body.glb", "models/body.bin", "models/body.png", "shared.png"}));
    // Index 3 is tex/wood grain.png and index 6 is models/body.png, in the order checked just
    // above.
    EXPECT_EQ(entry_text(*a, 3), "wood");
    EXPECT_EQ(entry_text(*a, 6), "body texture");
}

// An OBJ model reaches its pictures in two steps, through the material file it names, while the
// 3DS model names its picture itself. Both kinds get their companions packed right behind them.
TEST(ExportMvr, ObjAnd3dsModelsBringTheirPictures) {
    TempDir t;
    const auto src = t.path() / "3d files/Show_1";
    write_file(src / "curtain.obj", "mtllib curtain.mtl\nv 0 0 0\n");
    // The option "-bm 1" has to be skipped to reach the file name, and the backslash is turned
    // into a slash, giving tex/Velvet.JPG. A glTF reference with a backslash is rejected instead.
    // The second map has no file and is the one reported.
    write_file(src / "curtain.mtl", "newmtl velvet\nmap_Kd -bm 1 tex\\Velvet.JPG\nmap_d gone.png\n");
    write_file(src / "tex/Velvet.JPG", "velvet");
    write_file(src / "wall.3ds", tds_with_picture("BRICK.PNG"));
    write_file(src / "BRICK.PNG", "brick");

    ExportCall c;
    auto o = c.call(kShow, t.str("out.mvr"),
                    json::array({{{"archiveName", "curtain.obj"}, {"sourcePath", (src / "curtain.obj").string()}},
                                 {{"archiveName", "wall.3ds"}, {"sourcePath", (src / "wall.3ds").string()}}}));
    ASSERT_TRUE(o.ok) << o.json;
    EXPECT_EQ(o.value()["missingGdtf"], json::array({"gone.png"}));
    auto a = zip::Archive::open_file(t.path() / "out.mvr");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(entry_names(*a), (std::vector<std::string>{"GeneralSceneDescription.xml", "curtain.obj", "curtain.mtl",
                                                         "tex/Velvet.JPG", "wall.3ds", "BRICK.PNG"}));
    EXPECT_EQ(entry_text(*a, 3), "velvet");
    EXPECT_EQ(entry_text(*a, 5), "brick");
}

// Storing or deflating is decided from the file, not from one fixed rule for the whole archive.
// Whichever is chosen, the content must read back byte for byte.
TEST(ExportMvr, DataThatIsCompressedAlreadyIsStored) {
    TempDir t;
    // A fixture type is a ZIP archive; pictures are compressed; a glTF
    // binary is when its pictures make up most of it.
    auto inner = zip::Writer::in_memory();
    ASSERT_TRUE(inner.add("description.xml", as_bytes(std::string(5000, 'd')), 0));
    // The archive has to be finished before its bytes are taken, since a ZIP file ends with the
    // directory that readers look up first.
    ASSERT_TRUE(inner.finish());
    const auto gdtf = inner.take_bytes();
    write_file(t.path() / "Maker@Spot.gdtf", std::string(gdtf.begin(), gdtf.end()));
    std::string noise(100000, '\0');
    // Computed rather than random, so the bytes are the same on every run and a failure can be
    // repeated.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_file(t.path() / "photo.jpg", "\xFF\xD8\xFF\xE0" + noise);
    // The signature holds no zero byte, so joining the literal to the noise keeps all of it.
    write_file(t.path() / "map.png", "\x89PNG\r\n\x1a\n" + noise);
    auto textured = gltf_document("", {});
    // Adds a second buffer view that spans the 100000 noise bytes; the image below refers to it by
    // index 1. That makes the picture nearly the whole file, so textured.glb is stored.
    textured["bufferViews"].push_back({{"buffer", 0}, {"byteLength", noise.size()}});
    textured["images"] = json::array({{{"bufferView", 1}, {"mimeType", "image/jpeg"}}});
    write_file(t.path() / "textured.glb", glb_bytes(textured) + noise);
    // Has as much data behind the header as textured.glb but declares no picture, so it is
    // deflated. The share taken by pictures decides, not the size or the extension.
    write_file(t.path() / "mesh.glb", glb_bytes(gltf_document("", {})) + std::string(100000, 'v'));
    write_file(t.path() / "mesh.3ds", std::string(100000, 'v'));

    json files = json::array();
    for (const char* name : {"Maker@Spot.gdtf", "photo.jpg", "map.png", "textured.glb", "mesh.glb", "mesh.3ds"})
        files.push_back({{"archiveName", name}, {"sourcePath", t.str(name)}});
    ExportCall c;
    auto o = c.call(kShow, t.str("out.mvr"), files);
    ASSERT_TRUE(o.ok) << o.json;
    auto a = zip::Archive::open_file(t.path() / "out.mvr");
    ASSERT_TRUE(a) << a.error();
    const std::pair<const char*, int> expected[] = {{"GeneralSceneDescription.xml", 8},
                                                    {"Maker@Spot.gdtf", 0},
                                                    {"photo.jpg", 0},
                                                    {"map.png", 0},
                                                    {"textured.glb", 0},
                                                    {"mesh.glb", 8},
                                                    {"mesh.3ds", 8}};
    // Fatal because the loop reads expected at the archive's indexes.
    ASSERT_EQ(a->size(), std::size(expected));
    for (std::size_t i = 0; i < a->size(); ++i) {
        EXPECT_EQ(a->entry(i).name, expected[i].first);
        EXPECT_EQ(a->entry(i).method, expected[i].second) << expected[i].first;
        // The scene is generated and has no source file to compare with, so index 0 is left out.
        if (i > 0) EXPECT_EQ(entry_text(*a, i), read_file(t.path() / expected[i].first)) << expected[i].first;
    }
    // An independent reader takes both kinds of entry.
    std::string unzip;
    EXPECT_EQ(run_command("unzip -t '" + t.str("out.mvr") + "'", unzip), 0) << unzip;
}

// Calls model_companions directly and creates no files, so the result depends on the reference
// text alone and not on what exists on disk.
TEST(ExportMvr, ModelReferencesThatCount) {
    struct Case {
        const char* uri;
        const char* path;  // nullptr: not a companion
    };
    // Percent signs are decoded before the path is judged: "%2E%2E/a.png" is a parent step and
    // "%2Fetc%2Fpasswd" an absolute path, so both are refused, as is a name that decodes to a zero
    // byte. A query and a fragment are cut off, and "." and empty steps vanish, so "./tex//a.png"
    // becomes "tex/a.png".
    const Case cases[] = {
        {"a.bin", "a.bin"},
        {"tex/a%20b.png", "tex/a b.png"},
        {"./tex//a.png", "tex/a.png"},
        {"a.png?v=2#frag", "a.png"},
        {"data:application/octet-stream;base64,AAAA", nullptr},
        {"file:///etc/passwd", nullptr},
        {"C:/models/a.png", nullptr},
        {"/etc/passwd", nullptr},
        {"%2Fetc%2Fpasswd", nullptr},
        {"../a.png", nullptr},
        {"tex/../../a.png", nullptr},
        {"%2E%2E/a.png", nullptr},
        {"tex\\a.png", nullptr},
        {"a%00.png", nullptr},
        {"", nullptr},
        {".", nullptr},
    };
    for (const auto& c : cases) {
        // The span points into a temporary string that is gone after this statement, so the
        // results read below must not refer to it.
        auto found = mvr::model_companions(as_bytes(gltf_document("", {c.uri}).dump()));
        if (c.path) {
            ASSERT_EQ(found.size(), 1u) << c.uri;
            EXPECT_EQ(found[0].path, c.path) << c.uri;
        } else {
            EXPECT_TRUE(found.empty()) << c.uri;
        }
    }
    // Not a glTF model: nothing, whatever the bytes.
    for (std::string bytes : {std::string("{\"images\":[{\"uri\":5}]}"), std::string("glTF\2\0\0\0"),
                              std::string("\x89PNG"), std::string()})
        EXPECT_TRUE(mvr::model_companions(as_bytes(bytes)).empty());
}

// The call itself succeeds in these cases and the failure is told in the result, unlike bad
// arguments, which make the call fail.
TEST(ExportMvr, FailuresLeaveTheTargetAlone) {
    TempDir t;
    ExportCall c;
    struct Case {
        std::string show;
        std::string out;
        std::string error;
    };
    // The positions in the messages are exact. In "not json" the "n" could begin null, so the text
    // goes wrong at column 2; {"name":"S"} is 12 characters long and the lack of objects is
    // noticed at its closing brace.
    const std::vector<Case> cases = {
        {"not json", t.str("a.mvr"), "Failed to parse show data: expected ident at line 1 column 2"},
        {R"({"name":"S"})", t.str("a.mvr"), "Failed to parse show data: missing field `objects` at line 1 column 12"},
        {kShow, t.str("no such folder/a.mvr"), "Failed to write MVR file: No such file or directory (os error 2)"},
    };
    for (const auto& k : cases) {
        // The listed file does not exist either, yet missingGdtf is expected to be empty: a failed
        // export does not report missing files.
        auto o = c.call(k.show, k.out, json::array({{{"archiveName", "x"}, {"sourcePath", "/nonexistent"}}}));
        ASSERT_TRUE(o.ok) << o.json;
        EXPECT_EQ(o.value(), (json{{"success", false},
                                   {"filePath", nullptr},
                                   {"missingGdtf", json::array()},
                                   {"error", k.error},
                                   {"skippedTypes", json::array()}}));
    }
    // Also shows that the absent folder of the third case was not created.
    EXPECT_TRUE(fs::is_empty(t.path()));

    // The target cannot be replaced (a folder holds its name): the
    // temporary file goes too, and the folder stays.
    fs::create_directories(t.path() / "busy.mvr" / "inside");
    auto o = c.call(kShow, t.str("busy.mvr"), json::array());
    ASSERT_TRUE(o.ok) << o.json;
    // Linux refuses to rename a file over a folder with error 21, so this failure comes only after
    // the archive has been written under its temporary name.
    EXPECT_EQ(o.value()["error"], "Failed to move MVR file into place: Is a directory (os error 21)");
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(t.path())) left.push_back(e.path());
    // Listing the folder finds a leftover temporary file whatever its name is.
    EXPECT_EQ(left, std::vector<fs::path>{t.path() / "busy.mvr"});
    EXPECT_TRUE(fs::is_directory(t.path() / "busy.mvr" / "inside"));
}

TEST(ExportMvr, ReplacesTargetAndLeavesWhatLiesAtTheOldTemporaryName) {
    TempDir t;
    // The output path below goes through this folder and back out, so it must exist for the path
    // to resolve.
    fs::create_directories(t.path() / "sub");
    const std::string out = t.str("sub") + "/../show.mvr";  // returned as given
    write_file(t.path() / "show.mvr", "old export");
    // The temporary name was once predictable: a link planted there must not
    // be written through, nor put in the target's place.
    write_file(t.path() / "victim", "precious");
    // Points from the old temporary name to the victim file. Opening that name for writing would
    // follow the link and overwrite the victim.
    fs::create_symlink(t.path() / "victim", t.path() / "show.mvr.tmp");
    ExportCall c;
    auto o = c.call(kShow, out, json::array());
    ASSERT_TRUE(o.ok) << o.json;
    // The path comes back with its "/../" still in it, not shortened to the real location.
    EXPECT_EQ(o.value()["filePath"], out);
    EXPECT_EQ(read_file(t.path() / "victim"), "precious");
    EXPECT_TRUE(fs::is_symlink(t.path() / "show.mvr.tmp"));
    // Had the link been renamed onto the target, show.mvr would now be a link itself.
    EXPECT_FALSE(fs::is_symlink(t.path() / "show.mvr"));
    auto a = zip::Archive::open_file(t.path() / "show.mvr");
    ASSERT_TRUE(a) << a.error();
    // The old text was replaced by a readable archive that holds just the scene, as no files were
    // listed.
    EXPECT_EQ(a->size(), 1u);
    // A temporary file left under another name would make this five.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 4);  // sub, show, victim, link
}

// A file too large for the archive fails the whole export, whereas a missing one is only listed.
TEST(ExportMvr, FileOfFourGibibytesIsRefusedUnread) {
    TempDir t;
    const auto big = t.path() / "big.bin";
    {
        int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // 1 << 32 is 4294967296, one more than the 4294967295 that a 32-bit ZIP size field can
        // hold. The shift is done in off_t because a plain int would overflow.
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 32), 0);  // sparse: no disk space used
        ::close(fd);
    }
    ExportCall c;
    auto o = c.call(kShow, t.str("out.mvr"), json::array({{{"archiveName", "big.bin"}, {"sourcePath", big.string()}}}));
    ASSERT_TRUE(o.ok) << o.json;
    EXPECT_EQ(o.value()["error"], "ZIP: failed to write big.bin: Large file option has not been set");
    EXPECT_FALSE(fs::exists(t.path() / "out.mvr.tmp"));
}

// Wrong arguments make the call fail with a message that names the argument and the command. Two
// cases pass "{}" as the show, which lacks objects, yet the error is about filesToEmbed: the
// arguments are read before the show is parsed.
TEST(ExportMvr, ArgumentsAreReadBeforeTheBodyRuns) {
    TempDir t;
    Harness h;
    struct Case {
        json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {json{{"outputPath", t.str("a.mvr")}, {"filesToEmbed", json::array()}},
         "invalid args `showJson` for command `export_mvr`: command export_mvr missing required key showJson"},
        {json{{"showJson", 1}, {"outputPath", t.str("a.mvr")}, {"filesToEmbed", json::array()}},
         "invalid args `showJson` for command `export_mvr`: invalid type: integer `1`, expected a string"},
        {json{{"showJson", "{}"}, {"outputPath", t.str("a.mvr")}},
         "invalid args `filesToEmbed` for command `export_mvr`: command export_mvr missing required key filesToEmbed"},
        {json{{"showJson", "{}"}, {"outputPath", t.str("a.mvr")}, {"filesToEmbed", json::array({7})}},
         "invalid args `filesToEmbed` for command `export_mvr`: invalid type: integer `7`, expected struct EmbedEntry"},
    };
    for (const auto& k : cases) {
        auto o = h.call("export_mvr", k.args);
        EXPECT_FALSE(o.ok) << o.json;
        EXPECT_EQ(o.error(), k.error);
    }
    // Each case gives a usable output path, so a body that had run could have left a file here.
    EXPECT_TRUE(fs::is_empty(t.path()));
}

// An entry may be an object or a two-element list with the archive name first. Extra keys are
// ignored. When both fields are missing or of a wrong type, archiveName is the one reported.
TEST(ExportMvr, EmbedEntryArguments) {
    struct Case {
        json value;
        // nullptr means the value is accepted and must give the one entry checked below.
        const char* error;
    };
    const std::vector<Case> cases = {
        {json::array({{{"sourcePath", "/a.gdtf"}, {"archiveName", "a.gdtf"}, {"extra", 1}}}), nullptr},
        {json::array({json::array({"a.gdtf", "/a.gdtf"})}), nullptr},
        {json::array({{{"sourcePath", "/a.gdtf"}}}), "missing field `archiveName`"},
        {json::array({{{"archiveName", "a"}}}), "missing field `sourcePath`"},
        {json::array({json::object()}), "missing field `archiveName`"},
        {json::array({{{"sourcePath", 1}, {"archiveName", 2}}}), "invalid type: integer `2`, expected a string"},
        {json::array({"x"}), "invalid type: string \"x\", expected struct EmbedEntry"},
        {json::array({json::array({"a"})}), "invalid length 1, expected struct EmbedEntry with 2 elements"},
        {json::object(), "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        quarvine::InvokePayload payload(json{{"filesToEmbed", c.value}});
        quarvine::ArgReader r("export_mvr", payload);
        // The reader function handles single elements, while the list call rejects a value that is
        // no sequence, as in the last case, before there is an element to read.
        auto v = r.list("filesToEmbed", quarvine::mvr::read_embed_entry);
        if (!c.error) {
            ASSERT_TRUE(v) << v.error();
            ASSERT_EQ(v->size(), 1u);
            EXPECT_EQ((*v)[0].source_path, "/a.gdtf");
            EXPECT_EQ((*v)[0].archive_name, "a.gdtf");
        } else {
            ASSERT_FALSE(v) << c.value.dump();
            EXPECT_EQ(v.error(), std::string("invalid args `filesToEmbed` for command `export_mvr`: ") + c.error);
        }
    }
}

}  // namespace
