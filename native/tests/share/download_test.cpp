// Downloads and the session lock against the stand-in service on loopback.
#include <regex>

#include "share_fixture.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUnauthorised = "Non autoris\xC3\xA9. Veuillez vous connecter.";
const std::string kEmptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');

std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Each row downloads one revision over an existing file. A success replaces
// it; every other outcome leaves it as it was and nothing else beside it.
TEST_F(ShareTest, DownloadOutcomes) {
    struct Case {
        std::uint32_t rid;
        bool ok;
        std::string answer;   // resolved JSON ({path} stands for the target) or the rejection
        std::string written;  // the file's content after a success
        // A short stall limit for the row whose body stalls (the rest keep
        // the fixture's limits). Its head must come first, so it is not tiny.
        std::chrono::seconds stall{0};
    };
    constexpr std::chrono::seconds kStall{5};
    const std::string json_error = "Failed to parse error response: missing field `error` at line 1 column 16";
    const std::string not_zip =
        R"({"result":false,"error":"The service's reply is no GDTF file (not a ZIP archive); nothing was downloaded."})";
    const std::vector<Case> cases = {
        {42, true, R"({"result":true,"filePath":"{path}"})", kEmptyZip + "42"},
        {0, true, R"({"result":true,"filePath":"{path}"})", kEmptyZip + "0"},
        {4294967295u, true, R"({"result":true,"filePath":"{path}"})", kEmptyZip + "4294967295"},
        // A JSON content type marks an error reply, in exactly that case and only in visible ASCII.
        {7001, true, R"({"result":false,"error":"Revision locked."})", ""},
        // Otherwise the body is taken for the file, and a GDTF file is a ZIP archive.
        {7002, true, not_zip, ""},
        {7003, true, not_zip, ""},
        {7004, false, json_error, ""},
        {7010, true, R"({"result":false,"error":"Bad gateway"})", ""},
        // An empty body, two bytes, a log-in page: no archive, nothing written.
        {7005, true, not_zip, ""},
        {7013, true, not_zip, ""},
        {7012, true, not_zip, ""},
        // Larger than any fixture file, by its own word: not read at all.
        {7015, false,
         "Failed to download file: request or response body error for url (" +
             address("", "/apis/public/downloadFile.php?rid=7015") +
             "): reply larger than the limit of 268435456 bytes",
         ""},
        // A server error page is not written as a fixture file.
        {7006, true, R"({"result":false,"error":"The service answered with HTTP status 500; nothing was downloaded."})",
         ""},
        // 404 is answered from the status alone (this body never ends).
        {7007, true, R"({"result":false,"error":"Fichier introuvable."})", ""},
        {9999, true, R"({"result":false,"error":"Fichier introuvable."})", ""},
        // The body stalls half-way: a time-out, and nothing half-written.
        {7009, false,
         "Failed to download file: request or response body error for url (" +
             address("", "/apis/public/downloadFile.php?rid=7009") + "): operation timed out: no data received for 5 s",
         "", kStall},
    };
    login();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rid);
        TempDir dir;
        const std::string target = dir.str("fixture.gdtf");
        write_file(target, "old");
        stall_limit(c.stall.count() ? c.stall : kPatientStall);
        auto out = call("gdtf_download_file", {{"rid", c.rid}, {"outputPath", target}});
        ASSERT_EQ(out.ok, c.ok) << out.json;
        EXPECT_EQ(requests_to("downloadFile").back()["path"],
                  "/apis/public/downloadFile.php?rid=" + std::to_string(c.rid));
        if (!c.ok) {
            EXPECT_EQ(out.error(), c.answer);
        } else {
            auto expected = std::regex_replace(c.answer, std::regex("\\{path\\}"), target);
            EXPECT_EQ(out.json, expected);
        }
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"fixture.gdtf"});
        const bool replaced = c.ok && out.value()["result"] == true;
        EXPECT_EQ(read_file(target), replaced ? c.written : "old");
        EXPECT_EQ(session().queued(), 0u);
    }
}

TEST_F(ShareTest, DownloadWritesTheRealFile) {
    const fs::path source = testdata_dir() / "gdtf/mvrgdtf__Robe_Lighting@Robin_Spiider.gdtf";
    QUARVINE_SKIP_WITHOUT(source);
    login();
    TempDir dir;
    const std::string target = dir.str("Robin Spiider.gdtf");
    auto out = call("gdtf_download_file", {{"rid", 142835}, {"outputPath", target}});
    ASSERT_TRUE(out.ok) << out.json;
    EXPECT_EQ(out.value(), json({{"result", true}, {"filePath", target}}));
    EXPECT_EQ(read_file(target), read_file(source));
    EXPECT_EQ(last_cookie("downloadFile").find("session=tok1") != std::string::npos, true);
}

TEST_F(ShareTest, DownloadTargets) {
    login();
    TempDir dir;
    // No outputPath (absent or null) would name fixture_{rid}.gdtf in the current folder, a relative
    // path and no place of the data folder: refused before the service is asked, nothing written.
    const auto cwd = fs::current_path();
    fs::current_path(dir.path());
    const auto asked = requests_to("downloadFile").size();
    auto absent = call("gdtf_download_file", {{"rid", 42}});
    auto null = call("gdtf_download_file", {{"rid", 0}, {"outputPath", nullptr}});
    fs::current_path(cwd);
    EXPECT_EQ(absent.error(), "Failed to write file: forbidden path: fixture_42.gdtf");
    EXPECT_EQ(null.error(), "Failed to write file: forbidden path: fixture_0.gdtf");
    EXPECT_EQ(requests_to("downloadFile").size(), asked);
    EXPECT_TRUE(folder_names(dir.path()).empty());

    // A folder that does not exist is not created.
    auto missing = call("gdtf_download_file", {{"rid", 42}, {"outputPath", dir.str("no/such/x.gdtf")}});
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.error(), "Failed to write file: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

TEST_F(ShareTest, DownloadRefusals) {
    // Without a session the service refuses; nothing is written.
    TempDir dir;
    auto out = call("gdtf_download_file", {{"rid", 42}, {"outputPath", dir.str("x.gdtf")}});
    ASSERT_TRUE(out.ok) << out.json;
    EXPECT_EQ(out.json, std::string(R"({"result":false,"error":")") + kUnauthorised + "\"}");
    EXPECT_TRUE(folder_names(dir.path()).empty());

    // rid outside u32, or not an integer: refused before any request.
    for (const json& rid : {json(-1), json(1.5), json("12"), json(4294967296ull)}) {
        auto bad = call("gdtf_download_file", {{"rid", rid}});
        ASSERT_FALSE(bad.ok);
        EXPECT_EQ(bad.error().rfind("invalid args `rid` for command `gdtf_download_file`: invalid ", 0), 0u)
            << bad.error();
    }
    EXPECT_EQ(requests_to("downloadFile").size(), 1u);

    // A service that never answers: the time-out frees the session.
    scenario("hang");
    stall_limit(kShortStall);
    auto hung = call("gdtf_download_file", {{"rid", 42}, {"outputPath", dir.str("x.gdtf")}});
    ASSERT_FALSE(hung.ok);
    EXPECT_EQ(hung.error(), "Download request failed: error sending request for url (" +
                                address("hang", "/apis/public/downloadFile.php?rid=42") +
                                "): operation timed out: no data received for 2 s");
    EXPECT_EQ(session().queued(), 0u);
    EXPECT_EQ(call("gdtf_logout").json, "null");
}

TEST_F(ShareTest, DownloadsStartedTogetherRunOneAfterTheOther) {
    // The list the stand-in serves is made from the shared sample entries.
    QUARVINE_SKIP_WITHOUT(testdata_dir() / "gdtf-share/getList-entries-sample.json");
    login();
    TempDir dir;
    // Each reply takes a while, so two exchanges at once would overlap.
    auto a = start("gdtf_download_file", {{"rid", 7011}, {"outputPath", dir.str("a.gdtf")}});
    auto b = start("gdtf_download_file", {{"rid", 7011}, {"outputPath", dir.str("b.gdtf")}});
    auto c = start("gdtf_get_list");
    for (auto& r : {a, b, c}) ASSERT_TRUE(r->wait().ok);
    std::vector<std::string> sequence;
    for (auto& e : server->events())
        if (e["path"].get<std::string>().find("login") == std::string::npos)
            sequence.push_back(e["event"].get<std::string>());
    EXPECT_EQ(sequence, (std::vector<std::string>{"start", "end", "start", "end", "start", "end"}));
}

TEST_F(ShareTest, LogOutDuringADownloadWaitsForIt) {
    login();
    TempDir dir;
    auto download = start("gdtf_download_file", {{"rid", 7008}, {"outputPath", dir.str("x.gdtf")}});
    ASSERT_TRUE(server->wait_for([](const json& e) { return e["path"] == "/apis/public/downloadFile.php?rid=7008"; }));
    auto logout = start("gdtf_logout");
    // The log-out queues behind the download; nothing answers until the reply is in.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         session().queued() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(session().queued(), 2u);
    EXPECT_FALSE(logout->done());
    server->open_gate();
    // By the time the log-out is through, the download's file is written.
    auto l = logout->wait();
    EXPECT_EQ(l.json, "null");
    EXPECT_EQ(read_file(dir.str("x.gdtf")), kEmptyZip + "gated");
    auto d = download->wait();
    ASSERT_TRUE(d.ok) << d.json;
    EXPECT_EQ(d.value()["result"], true);
    // The download went out with the old cookies; the list after it with none.
    EXPECT_EQ(cookie_set(last_cookie("downloadFile")), (std::set<std::string>{"seen1=1", "session=tok1"}));
    call("gdtf_get_list");
    EXPECT_EQ(last_cookie("getList"), "");
}

TEST_F(ShareTest, AccountTestRunsAtOnceDuringADownload) {
    login();
    TempDir dir;
    auto download = start("gdtf_download_file", {{"rid", 7008}, {"outputPath", dir.str("x.gdtf")}});
    ASSERT_TRUE(server->wait_for([](const json& e) { return e["path"] == "/apis/public/downloadFile.php?rid=7008"; }));
    auto test = call("test_gdtf_connection", {{"email", "alice"}, {"password", "s3cret"}});
    EXPECT_EQ(test.json, R"({"result":true,"notice":"Welcome alice"})");
    EXPECT_FALSE(download->done());  // still held at the gate
    server->open_gate();
    ASSERT_TRUE(download->wait().ok);
    call("gdtf_get_list");
    EXPECT_EQ(cookie_set(last_cookie("getList")), (std::set<std::string>{"seen1=1", "session=tok1"}));
}

}  // namespace
