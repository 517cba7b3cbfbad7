/*
 * Runs the import_mvr command on small archives built in temporary folders and checks its three
 * results: the JSON answer, the progress messages and the files left on disk. Most tests go
 * through a Harness call, while those that need their own size limits or a child process call
 * mvr::import_mvr directly. Fixture types, models and the copy of the archive go to separate
 * folders, so a test can list each folder and compare it with an exact set. A failed import still
 * answers normally, with success false and an error text; bad arguments alone make the call itself
 * fail.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "gltf_fixture.hpp"
#include "harness.hpp"
#include "mvr/import_files.hpp"
#include "mvr/import_mvr.hpp"
#include "mvr/scene_reader.hpp"
#include "mvr_test_archive.hpp"
#include "zip/zip_fixtures.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A layer without children already counts as a scene object, so archives built on this text import
// with success; a scene with no layer fails as empty.
const std::string kOneLayer = scene_xml("<Layer uuid=\"L\" name=\"Main\"/>");

// Arguments as the front end passes them. The channel id 7 is the one progress() expects, so a
// test that uses another id has to read the messages itself. With with_dirs false the three folder
// keys are absent and the import writes nothing.
json args(const TempDir& t, const std::string& file, bool with_dirs = true) {
    json a = {{"filePath", file}, {"onProgress", "__CHANNEL__:7"}};
    if (with_dirs) {
        a["gdtfOutputDir"] = t.str("lib/gdtf-files");
        a["mvrOutputDir"] = t.str("shows/MVR");
        a["modelsOutputDir"] = t.str("3d files");
    }
    return a;
}

// The message texts in the order they were sent. A message on a channel other than 7 marks the
// test as failed but is still returned.
std::vector<std::string> progress(const Harness& h) {
    std::vector<std::string> out;
    for (const auto& [id, text] : h.channels->messages) {
        EXPECT_EQ(id, 7u);
        out.push_back(text);
    }
    return out;
}

// Every file below `dir`, as paths relative to it.
std::set<std::string> files_below(const fs::path& dir) {
    // A folder that does not exist gives an empty set, so "nothing written" can be checked whether
    // or not the import created the folder. Directories are not listed, so an empty one goes
    // unnoticed.
    std::set<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).string());
    return out;
}

// Bad arguments end the call before any import begins, so the channel stays silent.
TEST(ImportMvr, ArgumentErrors) {
    Harness h;
    // Both filePath and onProgress are missing here; filePath is the one reported.
    auto missing = h.call("import_mvr", json::object());
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.error(),
              "invalid args `filePath` for command `import_mvr`: command import_mvr missing required key filePath");
    auto number = h.call("import_mvr", {{"filePath", "x.mvr"}, {"gdtfOutputDir", 3}, {"onProgress", "__CHANNEL__:1"}});
    EXPECT_EQ(number.error(),
              "invalid args `gdtfOutputDir` for command `import_mvr`: invalid type: integer `3`, expected a string");
    // The null folder draws no complaint of its own; the missing channel is what gets reported.
    auto no_channel = h.call("import_mvr", {{"filePath", "x.mvr"}, {"mvrOutputDir", nullptr}});
    EXPECT_EQ(no_channel.error(),
              "invalid args `onProgress` for command `import_mvr`: command import_mvr missing required key onProgress");
    EXPECT_TRUE(h.channels->messages.empty());
}

// Archives without a usable scene. Each failure has to come back as a complete answer with the
// copy of the source already in place.
TEST(ImportMvr, Failures) {
    TempDir t;
    const std::string not_found = "file is not a valid MVR archive: GeneralSceneDescription.xml not found";
    std::string utf16 = "\xFF\xFE<\0S\0c\0e\0n\0e\0/\0>\0";
    utf16.resize(18);
    struct Case {
        std::string name;
        std::vector<ZipEntrySpec> entries;  // empty: the file is plain text
        std::string error;
    };
    // The scene counts only at the root of the archive and in its exact letter case. An encrypted
    // scene is reported in the same way as an absent one.
    const std::vector<Case> cases = {
        {"text.mvr", {}, "file is not a valid MVR archive"},
        {"sub.mvr", {{"scene/GeneralSceneDescription.xml", kOneLayer}}, not_found},
        {"case.mvr", {{"generalscenedescription.xml", kOneLayer}}, not_found},
        {"encrypted.mvr", {{"GeneralSceneDescription.xml", kOneLayer, 0, true}}, not_found},
        {"utf16.mvr", {{"GeneralSceneDescription.xml", utf16}}, "Cannot read XML: stream did not contain valid UTF-8"},
        {"empty.mvr",
         {{"GeneralSceneDescription.xml", scene_xml("")}, {"Spot.gdtf", "gdtf"}},
         "no scene objects could be reconstructed"},
    };
    // A new Harness for each case keeps the messages of one import out of the count for the next.
    for (const auto& c : cases) {
        Harness h;
        auto path = t.path() / "in" / c.name;
        if (c.entries.empty())
            write_file(path, "just text");
        else
            write_zip(path, c.entries);
        auto out = h.call("import_mvr", args(t, path.string()));
        // The call succeeds even though the import failed; the failure is carried by the success
        // and error fields of the answer.
        ASSERT_TRUE(out.ok) << c.name;
        // Compared as text, which also fixes the order of the keys and the presence of the empty
        // lists and zero counts.
        EXPECT_EQ(out.json, R"({"success":false,"objects":[],"positions":[],"fixtureCount":0,"layerCount":0,)"
                            R"("warnings":[],"skippedTypes":[],"error":")" +
                                c.error + "\"}")
            << c.name;
        // The copy is made before the archive is looked at.
        EXPECT_EQ(read_file(t.path() / "shows/MVR" / c.name), read_file(path)) << c.name;
        // Without a readable scene the import ends after "preparing". Only empty.mvr gets as far
        // as extraction and parsing, which makes three messages.
        auto messages = progress(h);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], R"({"stage":"preparing"})");
        EXPECT_EQ(messages.size(), c.name == "empty.mvr" ? 3u : 1u) << c.name;
    }
    // GDTF files are extracted before the scene turns out to be empty.
    EXPECT_EQ(read_file(t.path() / "lib/gdtf-files/Spot.gdtf"), "gdtf");

    // A source that does not exist still reports "preparing", but leaves no file behind, not even
    // an empty copy.
    TempDir fresh;
    Harness h;
    auto missing = h.call("import_mvr", args(fresh, fresh.str("gone.mvr")));
    EXPECT_EQ(missing.value()["error"], "Cannot read file: No such file or directory (os error 2)");
    EXPECT_EQ(progress(h), std::vector<std::string>{R"({"stage":"preparing"})"});
    EXPECT_TRUE(files_below(fresh.path()).empty());
}

// The total covers 40 fixtures, 10 trusses and 10 supports, which makes 60. The video screen,
// projector and focus point are imported without being counted. Messages come at 0, at 1, at each
// multiple of 25 and at the end, rather than once for each object.
TEST(ImportMvr, ProgressCountsFixturesTrussesSupportsSceneObjectsAndGroups) {
    TempDir t;
    std::string children;
    for (int i = 0; i < 40; ++i)
        children += "<Fixture uuid=\"F" + std::to_string(i) + "\"><GDTFSpec>a</GDTFSpec></Fixture>";
    for (int i = 0; i < 10; ++i)
        children += "<Truss uuid=\"T" + std::to_string(i) + "\"/><Support uuid=\"S" + std::to_string(i) + "\"/>";
    children += "<VideoScreen uuid=\"V\"/><Projector uuid=\"P\"/><FocusPoint uuid=\"X\"/>";
    auto xml = scene_xml("<Layer uuid=\"L\"><ChildList>" + children + "</ChildList></Layer>", "<Class uuid=\"C\"/>");
    write_zip(t.path() / "show.mvr", {{"GeneralSceneDescription.xml", xml}});
    Harness h;
    auto out = h.call("import_mvr", args(t, t.str("show.mvr"), false));
    auto v = out.value();
    EXPECT_EQ(v["success"], true);
    EXPECT_FALSE(v.contains("error"));
    EXPECT_EQ(v["fixtureCount"], 40);
    EXPECT_EQ(v["layerCount"], 1);
    // The 63 children and their layer make 64 objects; the class passed as the second argument of
    // scene_xml is the 65th.
    EXPECT_EQ(v["objects"].size(), 65u);
    EXPECT_EQ(
        progress(h),
        (std::vector<std::string>{
            R"({"stage":"preparing"})", R"({"stage":"extracting"})", R"({"stage":"parsing","completed":0,"total":60})",
            R"({"stage":"parsing","completed":1,"total":60})", R"({"stage":"parsing","completed":25,"total":60})",
            R"({"stage":"parsing","completed":50,"total":60})", R"({"stage":"parsing","completed":60,"total":60})"}));
    // Nothing is written without output folders.
    EXPECT_EQ(files_below(t.path()), std::set<std::string>{"show.mvr"});
}

// Entry names and model references may hold parent steps, absolute paths, drive letters and
// backslashes. What is written takes just the last component of the name, directly in its target
// folder.
TEST(ImportMvr, ExtractionStaysInsideTheTargetFolders) {
    TempDir t;
    auto xml = scene_xml(R"(<Layer uuid="L"><ChildList><SceneObject uuid="O">
        <Geometries><Geometry3D fileName="models/body.glb"/><Geometry3D fileName="missing.3ds"/>
        <Geometry3D fileName="../../up.glb"/><Geometry3D fileName="C:\evil\win.3ds"/></Geometries>
      </SceneObject></ChildList></Layer>)");
    // An entry is taken as a fixture type by its extension in any letter case, so Wash.GDTF counts
    // and fixture.gdtf.bak does not. The entry ending in ".." has no usable last component and is
    // passed over. A model is extracted when the scene refers to it, which leaves out
    // unreferenced.glb, and the reference to missing.3ds has no entry but does no harm.
    write_zip(t.path() / "in/show.mvr", {
                                            {"GeneralSceneDescription.xml", xml},
                                            {"a/Spot.gdtf", "first"},
                                            {"b/Spot.gdtf", "second"},
                                            {"Models/Wash.GDTF", "wash"},
                                            {"fixture.gdtf.bak", "bak"},
                                            {"../../escape.gdtf", "escape"},
                                            {"..\\..\\back.gdtf", "back"},
                                            {"/abs/root.gdtf", "root"},
                                            {"dir/../.gdtf/..", "none"},
                                            {"models/body.glb", "glb"},
                                            {"../../up.glb", "up"},
                                            {"C:\\evil\\win.3ds", "win"},
                                            {"unreferenced.glb", "x"},
                                        });
    // Already in the library before the import, to show that an entry of the same name replaces
    // it.
    write_file(t.path() / "lib/gdtf-files/Spot.gdtf", "old");
    Harness h;
    auto out = h.call("import_mvr", args(t, t.str("in/show.mvr")));
    ASSERT_EQ(out.value()["success"], true) << out.json;
    EXPECT_EQ(files_below(t.path() / "lib"),
              (std::set<std::string>{"gdtf-files/Spot.gdtf", "gdtf-files/Wash.GDTF", "gdtf-files/escape.gdtf",
                                     "gdtf-files/back.gdtf", "gdtf-files/root.gdtf"}));
    // Two entries share this file name; the later one in the archive wins over both the earlier
    // one and the old file.
    EXPECT_EQ(read_file(t.path() / "lib/gdtf-files/Spot.gdtf"), "second");
    EXPECT_EQ(files_below(t.path() / "3d files"), (std::set<std::string>{"body.glb", "up.glb", "win.3ds"}));
    EXPECT_EQ(read_file(t.path() / "3d files/up.glb"), "up");
    EXPECT_EQ(files_below(t.path() / "shows"), std::set<std::string>{"MVR/show.mvr"});
    // One source, five fixture types, three models and one copy make ten. Listing the whole
    // temporary folder would also reveal a file written outside the three targets but still within
    // it.
    EXPECT_EQ(files_below(t.path()).size(), 10u);  // the source and the nine files above
}

// A model's buffers and images are looked up relative to the model's own entry in the archive and
// written relative to the model on disk.
TEST(ImportMvr, ModelsBringTheFilesTheyReferTo) {
    TempDir t;
    auto xml = scene_xml(R"(<Layer uuid="L"><ChildList><SceneObject uuid="O"><Geometries>
        <Geometry3D fileName="stage.gltf"/><Geometry3D fileName="sub/body.glb"/><Geometry3D fileName="plain.3ds"/>
      </Geometries></SceneObject></ChildList></Layer>)");
    // Six image references: one whose entry has the decoded name, one whose entry keeps the %20,
    // two that lead out of the model's folder, one with no entry, and one that the scene also
    // names as a model.
    const std::string stage = gltf_document("stage.bin", {"tex/wood%20grain.png", "raw%20name.png", "../evil.png",
                                                          "/etc/evil.png", "gone.png", "plain.3ds"})
                                  .dump();
    write_zip(t.path() / "in/show.mvr", {
                                            {"GeneralSceneDescription.xml", xml},
                                            {"stage.gltf", stage},
                                            {"stage.bin", std::string(36, '\1')},
                                            {"tex/wood grain.png", "wood"},
                                            {"raw%20name.png", "stored undecoded"},
                                            {"evil.png", "evil"},
                                            {"sub/body.glb", glb_bytes(gltf_document("body.bin", {"body.png"}))},
                                            {"sub/body.bin", "body buffer"},
                                            {"sub/body.png", "body texture"},
                                            {"body.png", "not this one"},
                                            {"plain.3ds", "3ds"},
                                        });
    Harness h;
    auto out = h.call("import_mvr", args(t, t.str("in/show.mvr")));
    // References that are refused or cannot be found do not fail the import.
    ASSERT_EQ(out.value()["success"], true) << out.json;
    // Beside their model, under the path the model gives them; nothing
    // outside the folder and no temporary file left behind.
    EXPECT_EQ(files_below(t.path() / "3d files"),
              (std::set<std::string>{"stage.gltf", "stage.bin", "tex/wood grain.png", "raw name.png", "body.glb",
                                     "body.bin", "body.png", "plain.3ds"}));
    // The reference says wood%20grain.png; the entry is found, and the file written, under the
    // decoded name.
    EXPECT_EQ(read_file(t.path() / "3d files/tex/wood grain.png"), "wood");
    // Here the entry itself is stored as raw%20name.png, yet the file on disk takes the decoded
    // name.
    EXPECT_EQ(read_file(t.path() / "3d files/raw name.png"), "stored undecoded");
    // The model sub/body.glb refers to body.png, which means sub/body.png and not the entry of the
    // same name at the root.
    EXPECT_EQ(read_file(t.path() / "3d files/body.png"), "body texture");
    EXPECT_EQ(files_below(t.path()).size(), 10u);  // the source, the copy and the eight models
}

// References are followed through a second file here: the object file names a material file, and
// that one names the picture. Symbol definitions also count as references to models, even UNUSED,
// which no Symbol in the scene points to.
TEST(ImportMvr, ObjAnd3dsModelsBringTheirPicturesAndSymbolDefinitionsTheirModels) {
    TempDir t;
    auto xml = scene_xml(R"(<Layer uuid="L"><ChildList>
        <SceneObject uuid="O"><Geometries><Geometry3D fileName="set/curtain.obj"/><Geometry3D fileName="wall.3ds"/>
          <Symbol symdef="SD"/></Geometries></SceneObject>
        <Fixture uuid="F"><GDTFSpec>Maker@Bare</GDTFSpec></Fixture>
        <Fixture uuid="G"><GDTFSpec>Maker@Plain.gdtf</GDTFSpec></Fixture></ChildList></Layer>)",
                         R"(<Symdef uuid="SD"><ChildList><Geometry3D fileName="hoist.glb"/></ChildList></Symdef>
        <Symdef uuid="UNUSED"><ChildList><Geometry3D fileName="truss.3ds"/></ChildList></Symdef>)");
    // The map_Kd line puts options before its path and separates folders with a backslash; the
    // path has to be read as tex/Velvet.JPG. The picture gone.png has no entry and is passed over.
    write_zip(t.path() / "in/show.mvr",
              {
                  {"GeneralSceneDescription.xml", xml},
                  {"set/curtain.obj", "# a curtain\nmtllib curtain.mtl\nv 0 0 0\n"},
                  {"set/curtain.mtl", "newmtl velvet\nmap_Kd -s 1 1 1 tex\\Velvet.JPG\nbump gone.png\n"},
                  // Written on a system that ignores letter case.
                  {"set/tex/velvet.jpg", "velvet"},
                  {"wall.3ds", tds_with_picture("BRICK.PNG")},
                  // The only entry of that file name, in a folder of its own.
                  {"textures/brick.png", "brick"},
                  {"hoist.glb", "hoist"},
                  {"truss.3ds", "truss"},
                  // Fixture types stored without their extension, as earlier exports did.
                  {"Maker@Bare", "bare type"},
                  {"Maker@Plain", "plain type"},
              });
    Harness h;
    auto out = h.call("import_mvr", args(t, t.str("in/show.mvr")));
    ASSERT_EQ(out.value()["success"], true) << out.json;
    // Pictures are written under the spelling their model or material uses, not that of the entry,
    // so the reference also resolves where letter case matters.
    EXPECT_EQ(files_below(t.path() / "3d files"),
              (std::set<std::string>{"curtain.obj", "curtain.mtl", "tex/Velvet.JPG", "wall.3ds", "BRICK.PNG",
                                     "hoist.glb", "truss.3ds"}));
    EXPECT_EQ(read_file(t.path() / "3d files/tex/Velvet.JPG"), "velvet");
    // The entry textures/brick.png matched by file name alone, and the picture is written beside
    // wall.3ds without its folder.
    EXPECT_EQ(read_file(t.path() / "3d files/BRICK.PNG"), "brick");
    // Both entries lack the extension, and both files gain it, whether or not the GDTFSpec in the
    // scene includes it.
    EXPECT_EQ(files_below(t.path() / "lib/gdtf-files"), (std::set<std::string>{"Maker@Bare.gdtf", "Maker@Plain.gdtf"}));
    EXPECT_EQ(read_file(t.path() / "lib/gdtf-files/Maker@Bare.gdtf"), "bare type");
}

// The four GDTF entries cover the methods 0, 8, 12 and 93 (stored, Deflate, bzip2 and Zstandard)
// in each round, while the scene and the model take one method after another.
TEST(ImportMvr, EntriesInEveryMethod) {
    TempDir t;
    std::string big(200000, 'g');
    // Each seventh byte depends on its position ('h' at 7, 'o' at 14), so a block that is lost or
    // out of place shows up in the comparison, which a run of one letter could hide.
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    auto xml = scene_xml(R"(<Layer uuid="L"><ChildList><Fixture uuid="F"><GDTFSpec>Z.gdtf</GDTFSpec></Fixture>
        <SceneObject uuid="O"><Geometries><Geometry3D fileName="m.3ds"/></Geometries></SceneObject></ChildList></Layer>)");
    for (std::uint16_t scene_method : {0, 8, 12, 93}) {
        auto path = t.path() / ("m" + std::to_string(scene_method) + ".mvr");
        write_zip(path, {{"GeneralSceneDescription.xml", xml, scene_method},
                         {"S.gdtf", big, 0},
                         {"D.gdtf", big, 8},
                         {"B.gdtf", big, 12},
                         {"Z.gdtf", big, 93},
                         {"m.3ds", big + "m", scene_method}});
        // Removes the output of the previous round; otherwise files left from it could satisfy the
        // checks below. On the first round there is nothing to remove, which is no error.
        fs::remove_all(t.path() / "lib");
        fs::remove_all(t.path() / "3d files");
        Harness h;
        auto v = h.call("import_mvr", args(t, path.string())).value();
        ASSERT_EQ(v["success"], true) << scene_method;
        EXPECT_EQ(v["fixtureCount"], 1);
        for (const char* name : {"S.gdtf", "D.gdtf", "B.gdtf", "Z.gdtf"})
            EXPECT_EQ(read_file(t.path() / "lib/gdtf-files" / name), big) << name << " " << scene_method;
        // The extra letter makes the model differ from the fixture types, so a mix-up between
        // entries would be noticed.
        EXPECT_EQ(read_file(t.path() / "3d files/m.3ds"), big + "m");
    }
}

// An entry over its bound is left out and the import goes on, but a scene that cannot be read in
// full fails the whole import.
TEST(ImportMvr, OversizedEntriesAreRefusedNotInflated) {
    TempDir t;
    // Declared as 100 bytes, inflating to 8 MiB, against a bound of 1 MiB.
    std::string zeros(8u << 20, '\0');
    auto path = t.path() / "bomb.mvr";
    // Bomb.gdtf declares too little and is caught by what it really holds; Big.gdtf is over the
    // bound of 1 MiB by its 8 MiB of content. Fine.gdtf comes after both and must still be
    // extracted.
    write_zip(path, {{"GeneralSceneDescription.xml", kOneLayer},
                     {"Bomb.gdtf", zeros, 8, false, 100u},
                     {"Big.gdtf", zeros, 93},
                     {"Fine.gdtf", "ok"}});
    // The fields are filled by position: source, then the folders for fixture types, the copy and
    // models, then the bound for one entry. The null pointer stands where the command would supply
    // progress.
    mvr::ImportOptions options{path.string(), t.str("gdtf"), std::nullopt, std::nullopt, 1u << 20};
    auto r = mvr::import_mvr(options, nullptr);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(files_below(t.path() / "gdtf"), std::set<std::string>{"Fine.gdtf"});

    auto scene_bomb = t.path() / "scene-bomb.mvr";
    // The trailing spaces would be harmless XML; the mismatch with the declared 100 bytes is what
    // stops the import.
    write_zip(scene_bomb, {{"GeneralSceneDescription.xml", kOneLayer + std::string(4u << 20, ' '), 8, false, 100u}});
    options.file_path = scene_bomb.string();
    r = mvr::import_mvr(options, nullptr);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "Cannot read XML: invalid Zip archive: entry data is larger than its declared size");
}

// A file in the library must survive a write that breaks off, with its old content and no partial
// file beside it.
TEST(ImportMvr, AFailedWriteKeepsTheFileItReplaces) {
    TempDir t;
    auto path = t.path() / "show.mvr";
    write_zip(path, {{"GeneralSceneDescription.xml", kOneLayer}, {"Spot.gdtf", std::string(1u << 20, 'n'), 0}});
    write_file(t.path() / "gdtf/Spot.gdtf", "the library's copy");
    // A child whose file size limit stops the write half-way (as a full disk would).
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write returns an error instead, and the import has to handle it.
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB is far below the 1 MiB of Spot.gdtf, which is stored uncompressed, so the write
        // is cut off partway. The limit applies to the child; the parent goes on without it.
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        mvr::ImportOptions options{path.string(), t.str("gdtf"), std::nullopt, std::nullopt};
        auto r = mvr::import_mvr(options, nullptr);
        // _exit skips the destructors and exit handlers the child inherited. A normal return would
        // remove the temporary folder the parent still has to inspect and carry on with the test
        // run in a second process.
        _exit(r.success ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Tells a normal end from death by a signal; the exit code has a meaning only in the first
    // case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // a failed extraction does not fail the import
    EXPECT_EQ(read_file(t.path() / "gdtf/Spot.gdtf"), "the library's copy");
    // The exact listing also shows that no temporary file was left beside the old one.
    EXPECT_EQ(files_below(t.path() / "gdtf"), std::set<std::string>{"Spot.gdtf"});
}

// An archive whose central directory lists `names` times the one entry
// `shared` (one compressed stream for all), after the entry `first`.
std::vector<std::uint8_t> shared_stream_archive(const zipfix::Entry& first, const zipfix::Entry& shared,
                                                const std::vector<std::string>& names) {
    zipfix::Out o;
    // Offsets of the two local headers, noted before each is written; the central records need
    // them to point back.
    std::vector<std::uint32_t> at;
    for (const auto* e : {&first, &shared}) {
        at.push_back(static_cast<std::uint32_t>(o.b.size()));
        o.u32(0x04034b50).u16(20).u16(0).u16(e->method).u16(0).u16(0x21).u32(e->crc);
        o.u32(static_cast<std::uint32_t>(e->data.size())).u32(static_cast<std::uint32_t>(e->usize));
        o.u16(static_cast<std::uint16_t>(e->name.size())).u16(0).raw(e->name).raw(e->data);
    }
    // Taken when both entries are written and before the first central record, so it is the offset
    // where the directory starts.
    const auto cd = static_cast<std::uint32_t>(o.b.size());
    // Writes one central record. The name is passed separately from the entry, which lets many
    // names carry the same sizes, checksum and offset.
    auto record = [&](const zipfix::Entry& e, const std::string& name, std::uint32_t offset) {
        o.u32(0x02014b50).u16(0x0314).u16(20).u16(0).u16(e.method).u16(0).u16(0x21).u32(e.crc);
        o.u32(static_cast<std::uint32_t>(e.data.size())).u32(static_cast<std::uint32_t>(e.usize));
        o.u16(static_cast<std::uint16_t>(name.size())).u16(0).u16(0).u16(0).u16(0).u32(0).u32(offset).raw(name);
    };
    record(first, first.name, at[0]);
    // Each of these records points to at[1], the single local header of the shared entry, so a
    // further name costs one record and no data.
    for (const auto& n : names) record(shared, n, at[1]);
    // Has to be worked out before the end record is appended, or that record would be counted in
    // the directory's size.
    const auto size = static_cast<std::uint32_t>(o.b.size()) - cd;
    // One more than the names, for the entry `first`. The field has 16 bits, so the sum must stay
    // within 65535.
    const auto count = static_cast<std::uint16_t>(names.size() + 1);
    o.u32(0x06054b50).u16(0).u16(0).u16(count).u16(count).u32(size).u32(cd).u16(0);
    return o.b;
}

// Passes the length along, since archive bytes contain zeros that would otherwise end the string
// early.
void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
    write_file(p, std::string(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Many central records over one stream, each declaring 20 MiB: 1.25 GiB to
// write from an 8 MB file. Refused on the declared sizes before anything is
// written; the library's files stay as they were.
TEST(ImportMvr, TotalExtractedIsCappedBeforeAnythingIsWritten) {
    TempDir t;
    std::vector<std::string> names;
    // 64 names of 20 MiB each make 1280 MiB against a limit of 1024 MiB; the 52nd, at 1040 MiB, is
    // the first to pass it.
    for (int i = 0; i < 64; ++i) names.push_back("Fixture" + std::to_string(i) + ".gdtf");
    auto scene = zipfix::make_entry("GeneralSceneDescription.xml", 8, zipfix::bytes(kOneLayer));
    auto shared = zipfix::make_entry("Fixture0.gdtf", 93, zipfix::sample(20u << 20));
    write_bytes(t.path() / "shared.mvr", shared_stream_archive(scene, shared, names));
    // One of the 64 names, so the import would have replaced this file had it gone ahead.
    write_file(t.path() / "lib/gdtf-files/Fixture3.gdtf", "the library's copy");
    Harness h;
    auto v = h.call("import_mvr", args(t, t.str("shared.mvr"))).value();
    // Passing the total limit fails the import, unlike a single oversized entry, which is left
    // out.
    EXPECT_EQ(v["success"], false);
    EXPECT_EQ(v["error"],
              "Cannot extract files: the GDTF and model files are larger than the limit of 1073741824 bytes");
    EXPECT_EQ(files_below(t.path() / "lib"), std::set<std::string>{"gdtf-files/Fixture3.gdtf"});
    EXPECT_EQ(read_file(t.path() / "lib/gdtf-files/Fixture3.gdtf"), "the library's copy");
    EXPECT_EQ(files_below(t.path() / "shows"), std::set<std::string>{"MVR/shared.mvr"});  // the copy is kept

    // Models count too, against the total left after the GDTF files; the
    // GDTF files already staged are dropped with them.
    const std::string models = scene_xml(R"(<Layer uuid="L"><ChildList><SceneObject uuid="O"><Geometries>
        <Geometry3D fileName="a.glb"/><Geometry3D fileName="b.glb"/></Geometries></SceneObject></ChildList></Layer>)");
    // Spot.gdtf takes 300,000 of the 800,000 bytes and leaves 500,000. a.glb fits in that, b.glb
    // does not, and the total of 900,000 is refused.
    write_zip(t.path() / "models.mvr", {{"GeneralSceneDescription.xml", models},
                                        {"Spot.gdtf", std::string(300'000, 's'), 0},
                                        {"a.glb", std::string(300'000, 'a'), 0},
                                        {"b.glb", std::string(300'000, 'b'), 0}});
    // The last two fields are the bound for one entry and the total. A bound of 0 does not refuse
    // the entries of 300,000 bytes, as the second run shows.
    mvr::ImportOptions options{t.str("models.mvr"), t.str("g"), std::nullopt, t.str("m"), 0, 800'000};
    auto r = mvr::import_mvr(options, nullptr);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "Cannot extract files: the GDTF and model files are larger than the limit of 800000 bytes");
    EXPECT_TRUE(files_below(t.path() / "g").empty());
    EXPECT_TRUE(files_below(t.path() / "m").empty());
    // Exactly the sum of the three files: a total equal to the limit is allowed.
    options.max_extracted = 900'000;
    r = mvr::import_mvr(options, nullptr);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(files_below(t.path() / "g"), std::set<std::string>{"Spot.gdtf"});
    EXPECT_EQ(files_below(t.path() / "m"), (std::set<std::string>{"a.glb", "b.glb"}));  // no temporary file left
}

// Sixteen entries of 512 MiB each, a few kB of Zstandard: each is refused at
// its ratio, so nothing is inflated or written, and the scene still imports.
TEST(ImportMvr, BombEntriesArePassedOverUnwritten) {
    TempDir t;
    auto bomb = zipfix::bomb("x.gdtf", 93, 512u << 20);
    std::vector<zipfix::Entry> entries{zipfix::make_entry("GeneralSceneDescription.xml", 8, zipfix::bytes(kOneLayer))};
    // The entry is compressed once and copied, and each copy gets its own name, so no later one
    // replaces an earlier one.
    for (int i = 0; i < 16; ++i) {
        entries.push_back(bomb);
        entries.back().name = "Bomb" + std::to_string(i) + ".gdtf";
    }
    const auto archive = zipfix::build(entries);
    // Confirms that the archive really is small next to the 8 GiB its entries stand for.
    EXPECT_LT(archive.size(), 300'000u);
    write_bytes(t.path() / "bombs.mvr", archive);
    Harness h;
    auto v = h.call("import_mvr", args(t, t.str("bombs.mvr"))).value();
    // The declared sizes together are far over the limit for the total, yet the import succeeds:
    // refused entries do not count towards it.
    EXPECT_EQ(v["success"], true) << v.dump().substr(0, 300);
    EXPECT_TRUE(files_below(t.path() / "lib").empty());
    // Each one is named in the report, with the reason.
    std::set<std::string> named;
    // A warning has the form "GDTF file refused: Bomb0.gdtf: reason". The name is what lies
    // between the prefix and the next ": ", and at least one character must follow as the reason.
    for (const auto& w : v["warnings"]) {
        const std::string text = w.get<std::string>();
        const std::string prefix = "GDTF file refused: ";
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
        const auto colon = text.find(": ", prefix.size());
        ASSERT_NE(colon, std::string::npos) << text;
        EXPECT_GT(text.size(), colon + 2) << text;
        named.insert(text.substr(prefix.size(), colon - prefix.size()));
    }
    // The names are kept in a set, so 16 means sixteen different entries rather than one reported
    // repeatedly.
    EXPECT_EQ(named.size(), 16u) << v["warnings"].dump();
    EXPECT_EQ(named.count("Bomb0.gdtf") + named.count("Bomb15.gdtf"), 2u) << v["warnings"].dump();

    // The scene itself past its limit.
    write_bytes(t.path() / "scene.mvr",
                zipfix::build({zipfix::bomb("GeneralSceneDescription.xml", 93, 17u << 20, ' ')}));
    // 17 MiB against a limit of 16 MiB. The scene is needed, so being refused fails the import
    // instead of adding a warning.
    v = h.call("import_mvr", args(t, t.str("scene.mvr"))).value();
    EXPECT_EQ(v["error"], "Cannot read XML: unsupported Zip archive: entry is larger than the limit of 16777216 bytes");
}

// A scene of tiny elements: past the object limit it is refused whole, so a
// small compressed file cannot make an answer of gigabytes.
TEST(ImportMvr, ObjectsAreCapped) {
    TempDir t;
    // Builds a scene of exactly n objects. The loop starts at 1 because the layer is itself the
    // first object.
    auto scene_of = [](std::size_t n) {
        std::string layer = "<Layer uuid=\"L\"><ChildList>";
        for (std::size_t i = 1; i < n; ++i) layer += "<SceneObject uuid=\"o" + std::to_string(i) + "\"/>";
        return scene_xml(layer + "</ChildList></Layer>");
    };
    Harness h;
    // Tests both sides of the boundary: the limit itself is accepted, one object more is refused.
    for (std::size_t n : {mvr::kMaxSceneObjects, mvr::kMaxSceneObjects + 1}) {
        SCOPED_TRACE(n);
        write_zip(t.path() / "many.mvr", {{"GeneralSceneDescription.xml", scene_of(n)}});
        auto out = h.call("import_mvr", args(t, t.str("many.mvr"), false));
        auto v = out.value();
        if (n == mvr::kMaxSceneObjects) {
            EXPECT_EQ(v["success"], true);
            EXPECT_EQ(v["objects"].size(), n);
        } else {
            EXPECT_EQ(v["error"], "Cannot read XML: the scene holds more objects than the limit of 50000");
            // The refusal must not carry the objects read up to that point, so the answer stays
            // short.
            EXPECT_LT(out.json.size(), 1000u);
        }
    }
}

// Both kinds of slash separate components, while a trailing slash and "." are skipped. A name that
// ends in "..", is empty or contains a zero byte gives no file name; ".." earlier in the path does
// not matter, so x/../y gives y.
TEST(ImportMvr, NamesOfWrittenFiles) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"a/b/Spot.gdtf", "Spot.gdtf"},
        {"a\\b\\Spot.gdtf", "Spot.gdtf"},
        {"a/b/./", "b"},
        {"a/..", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
        {"//", std::nullopt},
        {"x/../y", "y"},
        {".3ds", ".3ds"},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(mvr::entry_last_component(name), expected) << name;
    // The copy keeps the name of the source. A path without a usable last component falls back to
    // show.mvr rather than giving nothing.
    EXPECT_EQ(mvr::copy_file_name("/home/u/Rig.mvr"), "Rig.mvr");
    EXPECT_EQ(mvr::copy_file_name("/"), "show.mvr");
    EXPECT_EQ(mvr::copy_file_name("shows/.."), "show.mvr");
}

TEST(ImportMvr, ImportsAtOnceKeepTheirOwnProgressAndResults) {
    // import_mvr runs on the worker pool, so two can overlap: each keeps its
    // own count, its own channel and its own files.
    TempDir t;
    // Writes an archive with `count` objects of one kind and returns its path. The name goes into
    // the uuids, the GDTFSpec and the fixture type's content, so a mix-up between two imports can
    // be seen in the results.
    auto show = [&](const std::string& name, const std::string& kind, int count) {
        std::string children;
        for (int i = 0; i < count; ++i)
            children += "<" + kind + " uuid=\"" + name + std::to_string(i) + "\"><GDTFSpec>" + name +
                        ".gdtf</GDTFSpec></" + kind + ">";
        write_zip(t.path() / (name + ".mvr"),
                  {{"GeneralSceneDescription.xml",
                    scene_xml("<Layer uuid=\"L" + name + "\"><ChildList>" + children + "</ChildList></Layer>")},
                   {name + ".gdtf", "bytes of " + name}});
        return t.str(name + ".mvr");
    };
    const std::string a = show("A", "Fixture", 80), b = show("B", "Truss", 130);
    // Replaces the channel that args() sets, so the messages of the two imports can be told apart.
    auto import_args = [&](const std::string& file, int channel) {
        auto j = args(t, file);
        j["onProgress"] = "__CHANNEL__:" + std::to_string(channel);
        return j;
    };
    // Alone first, for what each should give.
    Harness alone;
    // These runs write to the same folders as the later ones, so both the baseline and the
    // overlapping imports use the same arguments.
    const auto lone_a = alone.call("import_mvr", import_args(a, 1)).json;
    const auto lone_b = alone.call("import_mvr", import_args(b, 2)).json;
    auto messages_of = [](const Harness& h, std::uint64_t id) {
        std::vector<std::string> out;
        for (const auto& [channel, text] : h.channels->messages)
            if (channel == id) out.push_back(text);
        return out;
    };
    const auto progress_a = messages_of(alone, 1), progress_b = messages_of(alone, 2);
    // Checks the baseline itself, since comparing against a wrong or incomplete one would prove
    // nothing.
    ASSERT_EQ(progress_a.back(), R"({"stage":"parsing","completed":80,"total":80})");

    // Overlap depends on timing, so the pair is run several times. Each round has its own Harness,
    // which keeps the messages of earlier rounds out of the comparison.
    for (int round = 0; round < 5; ++round) {
        Harness h;
        std::vector<std::shared_ptr<RecordingResponder>> r;
        for (int i = 0; i < 2; ++i) r.push_back(std::make_shared<RecordingResponder>());
        // Both commands are dispatched before either is waited for; waiting in between would run
        // them one after the other.
        ASSERT_TRUE(dispatch_command(CommandCall{"import_mvr", import_args(a, 1), r[0], h.handles()}));
        ASSERT_TRUE(dispatch_command(CommandCall{"import_mvr", import_args(b, 2), r[1], h.handles()}));
        EXPECT_EQ(r[0]->wait().json, lone_a);
        EXPECT_EQ(r[1]->wait().json, lone_b);
        // Read after both answers have arrived. The messages of the two channels may be
        // interleaved, so each channel is compared on its own, in order.
        EXPECT_EQ(messages_of(h, 1), progress_a);
        EXPECT_EQ(messages_of(h, 2), progress_b);
    }
    // Both imports wrote to this folder in each round; the files must still be whole and belong to
    // the right archive.
    EXPECT_EQ(read_file(t.path() / "lib/gdtf-files/A.gdtf"), "bytes of A");
    EXPECT_EQ(read_file(t.path() / "lib/gdtf-files/B.gdtf"), "bytes of B");
}

}  // namespace
