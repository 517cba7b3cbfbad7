// The client against a service that misbehaves on purpose: replies that
// never end, a log-in page for a file, and a service that echoes the
// password back.
#include <cctype>
#include <functional>

#include "share/commands.hpp"
#include "share_fixture.hpp"

using namespace quarvine;
using namespace quarvine::testing;
namespace fs = std::filesystem;

namespace {

// Replies that never end are cut at their limit, held in memory (list,
// log-in) or on disk (download) no further, and leave no file behind.
TEST_F(ShareTest, EndlessRepliesStopAtTheirLimits) {
    auto s = current();
    s.max_reply = 4096;
    s.max_list = 300'000;
    s.max_download = 1u << 20;
    s.base_url = server->base() + "/endless";
    settings(s);
    const auto cut = [&](const std::string& path, std::uint64_t limit) {
        return "request or response body error for url (" + address("endless", path) +
               "): reply larger than the limit of " + std::to_string(limit) + " bytes";
    };
    auto list = call("gdtf_get_list");
    ASSERT_FALSE(list.ok);
    EXPECT_EQ(list.error(), "Failed to parse list response: " + cut("/apis/public/getList.php", 300'000));
    auto login = call("gdtf_login", {{"user", "alice"}, {"password", "s3cret"}});
    ASSERT_FALSE(login.ok);
    EXPECT_EQ(login.error(), "Failed to parse login response: " + cut("/apis/public/login.php", 4096));
    auto account = call("test_gdtf_connection", {{"email", "alice"}, {"password", "s3cret"}});
    ASSERT_FALSE(account.ok);
    EXPECT_EQ(account.error(), "Failed to parse response: " + cut("/apis/public/login.php", 4096));

    TempDir dir;
    auto download = call("gdtf_download_file", {{"rid", 42}, {"outputPath", dir.str("x.gdtf")}});
    ASSERT_FALSE(download.ok);
    EXPECT_EQ(download.error(), "Failed to download file: " + cut("/apis/public/downloadFile.php?rid=42", 1u << 20));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(session().queued(), 0u);
}

// The same for the real service's never-ending file, at the default limit:
// the file arrives at the temporary file, never in memory whole.
TEST_F(ShareTest, EndlessDownloadAtTheDefaultLimit) {
    login();
    TempDir dir;
    auto out = call("gdtf_download_file", {{"rid", 7014}, {"outputPath", dir.str("x.gdtf")}});
    ASSERT_FALSE(out.ok);
    EXPECT_NE(out.error().find("reply larger than the limit of 268435456 bytes"), std::string::npos) << out.error();
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A service that echoes the request body back, in a field of the wrong type
// (the reader's text quotes it), in the reply's own texts, or turned (in
// capitals, percent-encoded, as HTML, with its characters past ASCII
// escaped): neither the answer nor the rejection holds the password, in any
// case or escaping.
TEST_F(ShareTest, AnEchoedPasswordNeverLeavesTheClient) {
    const std::string password = "p\u00e4\"w\\d s3cret";
    // Pieces of the password in each form it could take; looked for without regard to ASCII case.
    const std::vector<std::string> pieces = {"s3cret",  "\u00e4", "\u00c4", "%c3%a4", "%c3%84",
                                             "&quot;w", "\\\"w",  "\\w\\d", "\"w\\d"};
    const auto lower = [](std::string t) {
        for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    struct Case {
        std::string scenario, command;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"echo", "gdtf_login", false},       {"echo", "test_gdtf_connection", false},
        {"echo-fields", "gdtf_login", true}, {"echo-fields", "test_gdtf_connection", true},
        {"echo-turned", "gdtf_login", true}, {"echo-turned", "test_gdtf_connection", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario + " " + c.command);
        scenario(c.scenario);
        nlohmann::json args = c.command == "gdtf_login" ? nlohmann::json{{"user", "alice"}, {"password", password}}
                                                        : nlohmann::json{{"email", "alice"}, {"password", password}};
        auto out = call(c.command, args);
        ASSERT_EQ(out.ok, c.ok) << out.json;
        // What came back says what it was, with the secret masked.
        EXPECT_NE(out.json.find(std::string(share::kMasked)), std::string::npos) << out.json;
        EXPECT_NE(out.json.find("alice"), std::string::npos) << out.json;
        // The answer's JSON escapes its texts once more: they are looked at as written and as read.
        std::string seen = out.json;
        const std::function<void(const nlohmann::json&)> texts = [&](const nlohmann::json& v) {
            if (v.is_string()) seen += " " + v.get<std::string>();
            if (v.is_structured())
                for (const auto& item : v) texts(item);
        };
        texts(nlohmann::json::parse(out.json));
        seen = lower(seen);
        for (const auto& p : pieces) EXPECT_EQ(seen.find(lower(p)), std::string::npos) << p << " in " << out.json;
        EXPECT_EQ(seen.find("\xc3\xa4"), std::string::npos) << out.json;
        EXPECT_EQ(seen.find("\xc3\x84"), std::string::npos) << out.json;
        if (!c.ok) {
            EXPECT_NE(out.error().find("invalid type: string"), std::string::npos) << out.error();
        }
    }
}

TEST(MaskSecret, EveryFormOfTheSecret) {
    const std::string secret = "a\"b\\c";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain a\"b\\c here", "plain ******** here"},
        {R"(json "a\"b\\c")", R"(json "********")"},
        {R"(twice {\"password\":\"a\\\"b\\\\c\"})", R"(twice {\"password\":\"********\"})"},
        {"none of it: a\"b", "none of it: a\"b"},
        {"a\"b\\ca\"b\\c", "****************"},
        // Turned by the service that echoed it.
        {"capitals A\"B\\C.", "capitals ********."},
        {R"(capitals in json "A\"B\\C")", R"(capitals in json "********")"},
        {"percent a%22b%5Cc!", "percent ********!"},
        {"percent in capitals A%22B%5cC!", "percent in capitals ********!"},
        {"html a&quot;b\\c, a&#34;b\\c, a&#x22;b\\c", "html ********, ********, ********"},
        {R"(escaped \u0061\u0022b\u005cc)", "escaped ********"},
        {"no letter of it: ab\\c", "no letter of it: ab\\c"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(share::mask_secret(text, secret), masked) << text;
    EXPECT_EQ(share::mask_secret("kept", ""), "kept");
    // Past ASCII, the case of every script; a multi-byte character percent-encoded byte by byte.
    EXPECT_EQ(share::mask_secret("R\u00c9SUM\u00c9 / r%C3%A9sum%C3%A9 / r\\u00e9sum\\u00e9", "r\u00e9sum\u00e9"),
              "******** / ******** / ********");
    EXPECT_EQ(share::mask_secret("\u0416\u0416 \u0436\u0436", "\u0436\u0436"), "******** ********");
}

}  // namespace
