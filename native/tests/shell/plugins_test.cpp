/*
 * Sends the fs, dialog and opener plugins real calls and reads back answers, files and logs, and
 * asks the asset handlers for files directly. A fixture object supplies a temporary home, a
 * scripted answer file for dialogs and a log of what was opened. The same authority decides what
 * the asset handlers may serve, and a dialog pick or allow_file can widen the scope during a test.
 * The steps inside a test build on each other: later expectations depend on files, picks or
 * scripted answers left by earlier ones, so reordering calls changes what they should return.
 */
#include <sys/stat.h>

#include <fstream>

#include "bridge_fixture.hpp"
#include "shell/assets.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string body(const shell::HttpResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// The name is matched exactly, including case, and the first match wins. An absent header gives an
// empty string, so it can't be told from a header with an empty value.
std::string header(const shell::HttpResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return {};
}

// Expects one complete JSON value per line. A file that can't be opened gives an empty list, while
// a blank or malformed line makes the parse throw and fails the test.
std::vector<Json> lines(const fs::path& p) {
    std::vector<Json> out;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) out.push_back(Json::parse(l));
    return out;
}

TEST(FsPlugin, FileOperationsInsideTheHomeFolder) {
    BridgeFixture f;
    const auto dir = f.home / "QUARVINE_data" / "shows" / "json";
    const auto file = dir / "Été 1.json";
    // Both flags are needed: a call that was never answered must not pass for a successful one.
    auto ok = [](const Answer& a) { return a.answered && a.ok; };

    EXPECT_TRUE(ok(f.call("plugin:fs|mkdir", {{"path", dir.string()}, {"options", {{"recursive", true}}}})));
    // Without `recursive` an existing folder is an error, so this second call also proves that the
    // first one made the folder.
    auto again = f.call("plugin:fs|mkdir", {{"path", dir.string()}, {"options", Json::object()}});
    EXPECT_EQ(again.error(), "failed to create directory " + dir.string() + ": File exists (os error 17)");

    // Bytes travel as the body, the path and options as headers.
    auto wrote =
        f.send(f.message("plugin:fs|write_file", bytes("{\"a\": 1}\n"),
                         {{"path", "%2F" + shell::convert_file_src(file.string()).substr(21)}, {"options", "{}"}}));
    ASSERT_TRUE(ok(wrote)) << wrote.value.dump();
    EXPECT_EQ(read_file(file), "{\"a\": 1}\n");
    auto appended = f.send(
        f.message("plugin:fs|write_text_file", bytes("more"),
                  {{"path", shell::convert_file_src(file.string()).substr(18)}, {"options", R"({"append":true})"}}));
    ASSERT_TRUE(ok(appended)) << appended.value.dump();
    EXPECT_EQ(read_file(file), "{\"a\": 1}\nmore");

    EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", file.string()}, {"options", Json::object()}}).value,
              "{\"a\": 1}\nmore");
    // The same file is named relative to a base folder this time, so a true answer shows that the
    // path was joined to the base before the lookup.
    auto relative =
        f.call("plugin:fs|exists", {{"path", "QUARVINE_data/shows/json/Été 1.json"}, {"options", {{"baseDir", 21}}}});
    EXPECT_EQ(relative.value, true);
    EXPECT_EQ(f.call("plugin:fs|read_dir", {{"path", dir.string()}, {"options", Json::object()}}).value,
              Json::parse(R"([{"name":"Été 1.json","isDirectory":false,"isFile":true,"isSymlink":false}])"));
    auto info = f.call("plugin:fs|stat", {{"path", file.string()}, {"options", Json::object()}}).value;
    // The first write left 9 bytes, the newline included, and the append added the 4 of `more`.
    EXPECT_EQ(info["size"], 13);
    EXPECT_EQ(info["isFile"], true);
    EXPECT_TRUE(info["mtime"].is_number());

    // A copy takes a regular file only: a FIFO would never end.
    const auto copy = dir / "copy.json", pipe = dir / "pipe.json";
    EXPECT_TRUE(ok(f.call("plugin:fs|copy_file", {{"fromPath", file.string()}, {"toPath", copy.string()}})));
    EXPECT_EQ(read_file(copy), "{\"a\": 1}\nmore");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(f.call("plugin:fs|copy_file", {{"fromPath", pipe.string()}, {"toPath", copy.string()}}).error(),
              "failed to copy " + pipe.string() + " to " + copy.string() + ": not a regular file");
    // The refused copy named an existing target, so the old content shows that the source was
    // checked before the target was truncated.
    EXPECT_EQ(read_file(copy), "{\"a\": 1}\nmore");
    fs::remove(copy);
    fs::remove(pipe);

    EXPECT_TRUE(ok(f.call("plugin:fs|remove", {{"path", file.string()}, {"options", Json::object()}})));
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", file.string()}, {"options", Json::object()}}).value, false);
    // Leaving out `options` is accepted: the call gets as far as the missing file. A missing
    // `path`, below, is an argument error instead, and its text names the command without the
    // plugin prefix.
    EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", file.string()}}).error(),
              "failed to read file " + file.string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(f.call("plugin:fs|exists", Json::object()).error(),
              "invalid args `path` for command `exists`: command exists missing required key path");
}

// A write replaces the file whole (through a temporary file: see
// app/lost_work_test.cpp): a link stays a link and the file it leads to gets
// the new content with the old permissions; what opening for writing would
// refuse is refused with the same texts, and nothing is written.
TEST(FsPlugin, AWriteReplacesTheFileALinkLeadsToAndKeepsItsMode) {
    BridgeFixture f;
    const auto dir = f.home / "QUARVINE_data" / "shows";
    const auto file = dir / "a.json", link = dir / "link.json", absent = dir / "absent.json";
    write_file(file, "old");
    ::chmod(file.c_str(), 0600);
    // The link's target is relative, so it is resolved against the link's own folder and not the
    // working directory of the test.
    fs::create_symlink("a.json", link);
    // The options go in as JSON text because they travel in a header, next to a raw body.
    auto write = [&](const fs::path& p, std::string options) {
        return f.send(f.message("plugin:fs|write_file", bytes("new"), {{"path", p.string()}, {"options", options}}));
    };
    ASSERT_TRUE(write(link, "{}").ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(file), "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that stat puts in the same field and keeps the permission,
    // setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Puts the old text back so that a write which slipped through any of the refusals below would
    // show at the check that follows them.
    write_file(file, "old");
    EXPECT_EQ(write(file, R"({"createNew":true})").error(),
              "failed to open file " + file.string() + ": File exists (os error 17)");
    EXPECT_EQ(write(absent, R"({"create":false})").error(),
              "failed to open file " + absent.string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(write(dir, "{}").error(), "failed to open file " + dir.string() + ": Is a directory (os error 21)");
    EXPECT_EQ(read_file(file), "old");
    EXPECT_FALSE(fs::exists(absent));
    ASSERT_TRUE(write(absent, R"({"createNew":true})").ok);
    EXPECT_EQ(read_file(absent), "new");
    // Refused and successful writes alike must leave no temporary file behind in the folder.
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(FsPlugin, PathsOutsideTheScopesAreForbiddenUntilPicked) {
    BridgeFixture f;
    const auto outside = f.dir.path() / "elsewhere" / "show.json";
    fs::create_directories(outside.parent_path());
    write_file(outside, "{}");
    // The link lies inside the home folder but leads out of it, so a check on the spelling of the
    // path alone would let it through.
    fs::create_symlink(outside.parent_path(), f.home / "link-out");
    const std::string through_link = (f.home / "link-out" / "show.json").string();
    const std::string dotted = (f.home / ".." / "elsewhere" / "show.json").string();
    // Four spellings that must fail: the plain absolute path, one through the link, one climbing
    // out with `..`, and a relative one without a base folder. The error repeats the path as the
    // caller wrote it, not its resolved form.
    for (const auto& p : {outside.string(), through_link, dotted, std::string("relative/show.json")}) {
        EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", p}}).error(), "forbidden path: " + p);
        // Even the existence check is refused, so the answer doesn't tell whether a forbidden file
        // is there.
        EXPECT_EQ(f.call("plugin:fs|exists", {{"path", p}}).error(), "forbidden path: " + p);
    }
    write_file(f.answers, Json({{"open", {outside.string()}}}).dump());
    EXPECT_EQ(f.call("plugin:dialog|open", {{"options", Json::object()}}).value, outside.string());
    EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", outside.string()}}).value, "{}");
    // The link spelling was refused before the pick and is admitted after it, because it resolves
    // to the picked file.
    EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", through_link}}).value, "{}");
    // A pick admits that file, not its neighbours.
    const auto neighbour = (outside.parent_path() / "other.json").string();
    EXPECT_EQ(f.call("plugin:fs|exists", {{"path", neighbour}}).error(), "forbidden path: " + neighbour);
}

TEST(DialogPlugin, AnswersAndWhatWasAsked) {
    BridgeFixture f;
    // Each dialog kind has its own list of answers, used up in order: the first `open` gets the
    // two paths and the second gets null.
    write_file(f.answers, Json({{"open", {Json::array({"/m/a.obj", "/m/b.obj"}), nullptr}},
                                {"save", {"/s/show.json"}},
                                {"confirm", {true}},
                                {"ask", {false}}})
                              .dump());
    EXPECT_EQ(f.call("plugin:dialog|open", {{"options", {{"multiple", true}, {"title", "Models"}}}}).value,
              Json::array({"/m/a.obj", "/m/b.obj"}));
    EXPECT_EQ(f.call("plugin:dialog|open", {{"options", Json::object()}}).value, nullptr);
    EXPECT_EQ(
        f.call("plugin:dialog|save",
               {{"options",
                 {{"defaultPath", "/s/My Show.json"}, {"filters", {{{"name", "Show"}, {"extensions", {"json"}}}}}}}})
            .value,
        "/s/show.json");
    EXPECT_EQ(f.call("plugin:dialog|confirm", {{"message", "Delete?"}, {"title", "Shows"}}).value, true);
    EXPECT_EQ(f.call("plugin:dialog|ask", {{"message", "Sure?"}}).value, false);
    // No answer is scripted for `message`; it resolves to null once the request has been noted.
    EXPECT_EQ(f.call("plugin:dialog|message", {{"message", "Saved"}, {"kind", "info"}}).value, nullptr);
    EXPECT_EQ(f.call("plugin:dialog|confirm", Json::object()).error(),
              "invalid args `message` for command `confirm`: command confirm missing required key message");

    auto asked = Json::parse(read_file(f.answers))["requests"];
    // Seven calls were made but six are recorded, since the `confirm` without a message was
    // rejected before it became a request. The indexes below follow call order: 0 and 1 are the
    // opens, 2 the save, 3 the confirm.
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked[0]["title"], "Models");
    EXPECT_EQ(asked[0]["multiple"], true);
    EXPECT_EQ(asked[2]["defaultPath"], "/s/My Show.json");
    EXPECT_EQ(asked[2]["filters"], Json::parse(R"([{"name":"Show","extensions":["json"]}])"));
    EXPECT_EQ(asked[3]["message"], "Delete?");
}

TEST(OpenerPlugin, OpensOnlyWhatTheScopeAdmits) {
    BridgeFixture f;
    // The data folder sits one level below home, so the test shows that it is admitted there while
    // home itself, tried in the last case, is not.
    const auto exports = f.home / "somewhere" / "QUARVINE_data" / "exports";
    fs::create_directories(exports);
    struct Case {
        Json args;
        const char* cmd;
        std::string error;  // empty: opened
    };
    // Each refusal differs from an admitted case in one respect: the scheme, a named program to
    // open with, or the folder.
    const Case cases[] = {
        {{{"url", "https://example.org/a/b?c=1"}}, "open_url", ""},
        {{{"url", "mailto:someone@example.org"}}, "open_url", ""},
        {{{"url", "ftp://example.org/x"}}, "open_url", "Not allowed to open url ftp://example.org/x"},
        {{{"url", "https://example.org"}, {"with", "firefox"}},
         "open_url",
         "Not allowed to open url https://example.org with firefox"},
        {{{"path", exports.string()}}, "open_path", ""},
        {{{"path", f.home.string()}}, "open_path", "Not allowed to open path " + f.home.string()},
    };
    for (const auto& c : cases) {
        auto a = f.call(std::string("plugin:opener|") + c.cmd, c.args);
        if (c.error.empty())
            EXPECT_TRUE(a.ok) << a.value.dump();
        else
            EXPECT_EQ(a.error(), c.error);
    }
    // Three entries for six cases: a refused call must not reach the opener at all, and the order
    // is that of the table. A call without `with` is logged with an explicit null.
    EXPECT_EQ(lines(f.opener_log), (std::vector<Json>{{{"url", "https://example.org/a/b?c=1"}, {"with", nullptr}},
                                                      {{"url", "mailto:someone@example.org"}, {"with", nullptr}},
                                                      {{"path", exports.string()}, {"with", nullptr}}}));
}

TEST(AssetProtocol, ServesFilesInsideTheScopeOnly) {
    BridgeFixture f;
    const auto model = f.home / "3d files" / "truss.obj";
    const auto png = f.home / "3d files" / "wheel";
    const auto outside = f.dir.path() / "outside" / "secret.obj";
    fs::create_directories(model.parent_path());
    fs::create_directories(outside.parent_path());
    write_file(model, "v 0 0 0\n");
    // The file has no extension, so the image type expected below can come only from these leading
    // signature bytes.
    write_file(png, std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    write_file(outside, "v 9 9 9\n");
    fs::create_symlink(outside, f.home / "3d files" / "escape.obj");
    auto get = [&](const std::string& path) {
        return shell::serve_local_file(*f.authority, "/" + shell::convert_file_src(path).substr(18),
                                       "quarvine://localhost");
    };
    auto r = get(model.string());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body(r), "v 0 0 0\n");
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "quarvine://localhost");
    EXPECT_EQ(get(png.string()).content_type, "image/png");
    r = shell::serve_local_file(*f.authority, model.string(), "quarvine://localhost");  // unencoded form
    EXPECT_EQ(r.status, 200);
    // A direct path, a link inside the scope that leads out, and a climb with `..` all end at the
    // same outside file.
    for (const auto& refused : {outside.string(), (f.home / "3d files" / "escape.obj").string(),
                                (f.home / ".." / "outside" / "secret.obj").string()}) {
        r = get(refused);
        EXPECT_EQ(r.status, 403) << refused;
        EXPECT_TRUE(r.body.empty());
        // The header is needed on refusals too, because a browser hides the status of a
        // cross-origin response that lacks it.
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "quarvine://localhost");
    }
    // A missing file inside the scope is told apart from a forbidden one: 404, not 403.
    EXPECT_EQ(get((f.home / "missing.obj").string()).status, 404);
    // The authority is consulted on each request, so the file refused above is served as soon as
    // it is allowed.
    f.authority->allow_file(outside);
    EXPECT_EQ(body(get(outside.string())), "v 9 9 9\n");

    // By the whole URL: the host convert_file_src writes, and no other.
    const std::string url = shell::convert_file_src(model.string());
    for (const auto& [u, status] : std::vector<std::pair<std::string, int>>{
             {url, 200},
             {url + "?v=2#top", 200},
             {"asset://evil" + url.substr(17), 403},
             {"asset://localhost.evil" + url.substr(17), 403},
             {"asset://localhost:8080" + url.substr(17), 403},
             {"asset://" + url.substr(17), 403},
         }) {
        auto served = shell::serve_asset_request(*f.authority, u, "quarvine://localhost");
        EXPECT_EQ(served.status, status) << u;
        if (status == 403) {
            EXPECT_TRUE(served.body.empty()) << u;
        }
    }
    // A FIFO in the scope is refused at once, not waited on.
    const auto pipe = f.home / "3d files" / "pipe.obj";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(get(pipe.string()).status, 500);
}

}  // namespace
