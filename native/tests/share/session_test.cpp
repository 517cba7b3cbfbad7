// Log-in, log-out, the account test and the revision list against the
// stand-in service on loopback.
#include <regex>

#include "share_fixture.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;

namespace {

constexpr const char* kUnauthorised = "Non autoris\xC3\xA9. Veuillez vous connecter.";

TEST_F(ShareTest, LogInSendsOneCompactBodyAndKeepsTheSessionCookies) {
    QUARVINE_SKIP_WITHOUT(testdata_dir() / "gdtf-share");
    // Before any log-in the list goes out without cookies and is refused.
    auto refused = call("gdtf_get_list");
    ASSERT_TRUE(refused.ok) << refused.json;
    EXPECT_EQ(refused.json, std::string(R"({"result":false,"error":")") + kUnauthorised + "\"}");
    EXPECT_EQ(last_cookie("getList"), "");

    // Arguments in any order: the body has "password" first, no blanks.
    auto out = call("gdtf_login", {{"password", "s3cret"}, {"user", "alice"}});
    ASSERT_TRUE(out.ok) << out.json;
    EXPECT_EQ(out.json, R"({"result":true,"notice":"Welcome alice"})");  // the undeclared key is dropped
    auto sent = requests_to("login.php").back();
    EXPECT_EQ(sent["method"], "POST");
    EXPECT_EQ(sent["body"], R"({"password":"s3cret","user":"alice"})");
    EXPECT_EQ(sent["content_type"], "application/json");
    EXPECT_EQ(sent["accept"], "*/*");
    EXPECT_TRUE(sent["user_agent"].is_null());
    EXPECT_TRUE(sent["cookie"].is_null());

    // The list is the service's, in its order, with the fields in declaration order.
    auto list = call("gdtf_get_list");
    ASSERT_TRUE(list.ok) << list.json;
    EXPECT_EQ(cookie_set(last_cookie("getList")), (std::set<std::string>{"seen1=1", "session=tok1"}));
    auto sample = nlohmann::ordered_json::parse(read_file(testdata_dir() / "gdtf-share/getList-entries-sample.json"));
    EXPECT_EQ(list.json, R"({"result":true,"timestamp":1790000000,"list":)" + sample.dump() + "}");

    // A second log-in carries the first one's cookies; its own replace them by name.
    login();
    EXPECT_EQ(cookie_set(last_cookie("login.php")), (std::set<std::string>{"seen1=1", "session=tok1"}));
    ASSERT_TRUE(call("gdtf_get_list").ok);
    EXPECT_EQ(cookie_set(last_cookie("getList")), (std::set<std::string>{"seen1=1", "seen2=1", "session=tok2"}));
}

TEST_F(ShareTest, LogOutEmptiesTheSessionWithoutTellingTheService) {
    EXPECT_EQ(call("gdtf_logout").json, "null");  // nobody logged in
    login();
    auto out = call("gdtf_logout");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.json, "null");
    auto list = call("gdtf_get_list");
    ASSERT_TRUE(list.ok) << list.json;
    EXPECT_EQ(list.json, std::string(R"({"result":false,"error":")") + kUnauthorised + "\"}");
    EXPECT_EQ(last_cookie("getList"), "");
    EXPECT_EQ(requests_to("login.php").size(), 1u);  // log-out sent nothing
}

TEST_F(ShareTest, RefusedLogInStillKeepsItsCookie) {
    auto out = call("gdtf_login", {{"user", "alice"}, {"password", "wrong"}});
    ASSERT_TRUE(out.ok) << out.json;  // a 401 with a valid body resolves
    EXPECT_EQ(out.json, R"({"result":false,"error":"No valid user or password provided."})");
    call("gdtf_get_list");
    EXPECT_EQ(last_cookie("getList"), "seen1=1");
}

TEST_F(ShareTest, AccountTestNeitherReadsNorChangesTheSession) {
    login();
    for (const auto& [email, password, expected] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"alice", "s3cret", R"({"result":true,"notice":"Welcome alice"})"},
             {"bob", "other", R"({"result":false,"error":"No valid user or password provided."})"},
             {"", "", R"({"result":false,"error":"No valid user or password provided."})"}}) {
        auto out = call("test_gdtf_connection", {{"email", email}, {"password", password}});
        ASSERT_TRUE(out.ok) << out.json;
        EXPECT_EQ(out.json, expected);
        auto sent = requests_to("login.php").back();
        EXPECT_TRUE(sent["cookie"].is_null());
        EXPECT_EQ(sent["body"], json({{"password", password}, {"user", email}}).dump());
    }
    call("gdtf_get_list");
    EXPECT_EQ(cookie_set(last_cookie("getList")), (std::set<std::string>{"seen1=1", "session=tok1"}));
}

// Each row: a scenario (or a setting) and what both log-in commands answer.
TEST_F(ShareTest, LogInFailures) {
    struct Case {
        std::string scenario;
        std::string base;  // replaces the address when set
        bool ok;
        std::string login;  // exact answer, or the start of the rejection when `prefix`
        std::string test;
        bool prefix;
    };
    // A port nobody listens on: bind one, then close it.
    std::string closed;
    {
        StandIn gone;
        closed = gone.base();
    }
    const std::string login_url = "/apis/public/login.php";
    const std::vector<Case> cases = {
        {"login500", "", true, R"({"result":true,"notice":"despite the status"})",
         R"({"result":true,"notice":"despite the status"})", false},
        {"html", "", false,
         "Failed to parse login response: error decoding response body: expected value at line 1 column 1",
         "Failed to parse response: error decoding response body: expected value at line 1 column 1", false},
        {"", closed, false, "Login request failed: error sending request for url (" + closed + login_url + "): ",
         "Request failed: error sending request for url (" + closed + login_url + "): ", true},
        {"hang", "", false,
         "Login request failed: error sending request for url (" + address("hang", login_url) + "): ",
         "Request failed: error sending request for url (" + address("hang", login_url) + "): ", true},
        {"", "http://example.com", false,
         "Failed to build client: builder error: invalid share service address: only https is allowed (plain http "
         "only on a loopback address)",
         "Request failed: builder error: invalid share service address: only https is allowed (plain http only on a "
         "loopback address)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario + c.base);
        scenario(c.scenario);
        if (!c.base.empty()) {
            auto s = current();
            s.base_url = c.base;
            settings(s);
        }
        auto login = call("gdtf_login", {{"user", "alice"}, {"password", "s3cret"}});
        auto test = call("test_gdtf_connection", {{"email", "alice"}, {"password", "s3cret"}});
        for (auto [out, expected] : {std::pair{login, c.login}, std::pair{test, c.test}}) {
            ASSERT_EQ(out.ok, c.ok) << out.json;
            std::string text = c.ok ? out.json : out.error();
            if (c.prefix)
                EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
            else
                EXPECT_EQ(text, expected);
            EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        }
    }
}

TEST_F(ShareTest, LogInFollowsRedirectsOnlyWithinTheService) {
    // 307 within the service: the same POST goes to the new place.
    scenario("redir-same");
    auto out = call("gdtf_login", {{"user", "alice"}, {"password", "s3cret"}});
    ASSERT_TRUE(out.ok) << out.json;
    EXPECT_EQ(out.json, R"({"result":true,"notice":"Welcome alice"})");
    auto hops = server->requests();
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[1]["path"], "/ok/apis/public/login.php");
    EXPECT_EQ(hops[1]["method"], "POST");

    // 303: the follow-up is a GET without the body.
    scenario("redir-see-other");
    out = call("gdtf_login", {{"user", "alice"}, {"password", "s3cret"}});
    ASSERT_TRUE(out.ok) << out.json;
    EXPECT_EQ(out.json, R"({"result":false,"error":"No valid user or password provided."})");
    auto last = server->requests().back();
    EXPECT_EQ(last["method"], "GET");
    EXPECT_EQ(last["body"], "");

    // Away from the service (another host name for the same server): refused, nothing sent there.
    for (const auto& [command, user_key, prefix] : {std::tuple{"gdtf_login", "user", "Login request failed: "},
                                                    std::tuple{"test_gdtf_connection", "email", "Request failed: "}}) {
        scenario("redir-other");
        const auto before = server->requests().size();
        out = call(command, {{user_key, "alice"}, {"password", "s3cret"}});
        ASSERT_FALSE(out.ok) << out.json;
        EXPECT_EQ(out.error(), std::string(prefix) + "error following redirect for url (" +
                                   address("redir-other", "/apis/public/login.php") +
                                   "): refused a redirect away from the service's own address");
        EXPECT_EQ(server->requests().size(), before + 1);
    }
    for (auto& r : server->requests()) EXPECT_EQ(r["host"].get<std::string>().rfind("localhost", 0), std::string::npos);

    // A loop ends after ten redirects.
    scenario("redir-loop");
    const auto before = server->requests().size();
    out = call("gdtf_get_list");
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error(), "Get list request failed: error following redirect for url (" +
                               address("redir-loop", "/apis/public/getList.php") + "): too many redirects");
    EXPECT_EQ(server->requests().size(), before + 11);
}

TEST_F(ShareTest, ListRepliesAndFailures) {
    struct Case {
        std::string scenario;
        bool ok;
        std::string answer;  // exact, or a regular expression for rejections when `pattern`
        bool pattern;
    };
    const std::vector<Case> cases = {
        // 401 is answered without reading the body (this one never ends).
        {"list-stall401", true, std::string(R"({"result":false,"error":")") + kUnauthorised + "\"}", false},
        // Lenient readings: optional keys absent or null, undeclared keys, the array form, no timestamp.
        {"list-lenient", true,
         R"({"result":true,"list":[)"
         R"({"rid":1,"fixture":"Only required","manufacturer":"M","revision":"r","creationDate":null,"lastModified":null,"uploader":"User","rating":"N/A","version":"1.1","creator":null,"uuid":null,"filesize":null,"modes":null},)"
         R"({"rid":2,"fixture":"Nulls \"quoted\")"
         "\xC3\xA9\\t"
         R"(","manufacturer":"M","revision":"r","creationDate":null,"lastModified":null,"uploader":"Manuf.","rating":"4.5","version":"1.2","creator":null,"uuid":null,"filesize":null,"modes":null},)"
         R"({"rid":3,"fixture":"Array form","manufacturer":"M","revision":"r","creationDate":1,"lastModified":2,"uploader":"User","rating":"3","version":"1.2","creator":null,"uuid":null,"filesize":null,"modes":null},)"
         R"({"rid":4294967295,"fixture":"Modes","manufacturer":"M","revision":"r","creationDate":null,"lastModified":null,"uploader":"User","rating":"0","version":"1.2","creator":null,"uuid":null,"filesize":18446744073709551615,)"
         R"("modes":[{"name":"Standard","dmxfootprint":null},{"name":"Packed","dmxfootprint":12},{"name":"Full ","dmxfootprint":512}]}]})",
         false},
        {"list-badrating", false,
         "Failed to parse list response: invalid type: floating point `4.5`, expected a string at line 1 column \\d+",
         true},
        {"list-404html", false, "Failed to parse list response: expected value at line 1 column 1", false},
        {"hang", false,
         "Get list request failed: error sending request for url \\(" + address("hang", "/apis/public/getList.php") +
             "\\): .+",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        scenario(c.scenario);
        auto out = call("gdtf_get_list");
        ASSERT_EQ(out.ok, c.ok) << out.json;
        const std::string text = c.ok ? out.json : out.error();
        if (c.pattern)
            EXPECT_TRUE(std::regex_match(text, std::regex(c.answer))) << text;
        else
            EXPECT_EQ(text, c.answer);
        // Whatever happened, the session is free again.
        EXPECT_EQ(session().queued(), 0u);
    }
}

TEST_F(ShareTest, FullSizeList) {
    // The stand-in builds the 17,000 revisions before its first byte, which
    // on a loaded machine takes longer than the short stall limit.
    auto s = current();
    s.stall_timeout = std::chrono::seconds(30);
    settings(s);
    scenario("list-big");
    auto out = call("gdtf_get_list");
    ASSERT_TRUE(out.ok) << out.json.substr(0, 200);
    auto v = out.value();
    ASSERT_EQ(v["list"].size(), 17000u);
    EXPECT_EQ(v["list"].front()["rid"], 100000);
    EXPECT_EQ(v["list"].back()["rid"], 116999);
    EXPECT_EQ(v["list"][16999]["modes"].size(), v["list"][4]["modes"].size());
}

}  // namespace
