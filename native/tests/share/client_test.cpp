// The share client's parts without a service: records, the service address
// rule, the content-type rule and the order of the session lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "share/http.hpp"
#include "share/records.hpp"
#include "share/settings.hpp"
#include "share/state.hpp"

using namespace quarvine::share;

namespace {

struct ReadCase {
    const char* body;
    const char* result;  // the record written back, or the reader's message
};

template <class Read>
void check_reads(const std::vector<ReadCase>& cases, Read read) {
    for (const auto& c : cases) {
        auto r = read(c.body);
        const std::string got = r ? write_json(*r) : r.error();
        EXPECT_EQ(got, c.result) << c.body;
    }
}

TEST(ShareRecords, LogInReplies) {
    check_reads(
        {
            {R"({"result":true})", R"({"result":true})"},
            {R"({"result":false,"notice":null,"error":"Refused","extra":1})", R"({"result":false,"error":"Refused"})"},
            {" \r\n\t{\"error\":\"tab\\tand \\u00e9\\u0001\\u007f\",\"result\":false} \n",
             "{\"result\":false,\"error\":\"tab\\tand \xC3\xA9\\u0001\x7F\"}"},
            {R"({"notice":"x"})", "missing field `result` at line 1 column 14"},
            {R"({"result":true,"result":true})", "duplicate field `result` at line 1 column 23"},
            {R"({"result":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 16"},
            {R"([true,null,"no"])", R"({"result":true,"error":"no"})"},
            {R"([true])", "invalid length 1, expected struct GdtfLoginResponse with 3 elements at line 1 column 6"},
            {R"(5)", "invalid type: integer `5`, expected struct GdtfLoginResponse at line 1 column 1"},
            {"", "EOF while parsing a value at line 1 column 0"},
            {R"({"result":true} x)", "trailing characters at line 1 column 17"},
            {"<!DOCTYPE html>", "expected value at line 1 column 1"},
        },
        read_login_response);
}

TEST(ShareRecords, ListReplies) {
    const std::string rev =
        R"("fixture":"F","manufacturer":"M","revision":"R","uploader":"User","rating":"4.5","version":"1.2")";
    const std::string nulls =
        R"("creationDate":null,"lastModified":null,"uploader":"User","rating":"4.5","version":"1.2","creator":null,"uuid":null,"filesize":null,"modes":null)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"result":true})", R"({"result":true})"},
        {R"({"result":true,"list":[],"timestamp":null})", R"({"result":true,"list":[]})"},
        {R"({"result":false,"error":"Unauthorized."})", R"({"result":false,"error":"Unauthorized."})"},
        {R"({"result":true,"list":[{"rid":7,)" + rev + "}]}",
         R"({"result":true,"list":[{"rid":7,"fixture":"F","manufacturer":"M","revision":"R",)" + nulls + "}]}"},
        {R"({"result":true,"list":[[7,"F","M","R",null,null,"User","4.5","1.2"]]})",
         R"({"result":true,"list":[{"rid":7,"fixture":"F","manufacturer":"M","revision":"R",)" + nulls + "}]}"},
        {R"({"result":true,"list":[[7,"F","M","R"]]})",
         "invalid length 6, expected struct GdtfRevision with 13 elements at line 1 column 38"},
        {R"({"result":true,"list":[{"rid":"123",)" + rev + "}]}",
         "invalid type: string \"123\", expected u32 at line 1 column 35"},
        {R"({"result":true,"list":[{"rid":4294967296,)" + rev + "}]}",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 40"},
        {R"({"result":true,"list":[{"rid":1,"filesize":-1,)" + rev + "}]}",
         "invalid value: integer `-1`, expected u64 at line 1 column 45"},
        {R"({"result":true,"list":[{"rid":1,"rating":4.5,)" + rev + "}]}",
         "invalid type: floating point `4.5`, expected a string at line 1 column 44"},
        {R"({"result":true,"list":[{"rid":1,"fixture":null}]})",
         "invalid type: null, expected a string at line 1 column 46"},
        {R"({"result":true,"list":[{"rid":1,"rid":1,)" + rev + "}]}", "duplicate field `rid` at line 1 column 37"},
        {R"({"result":true,"list":{}})", "invalid type: map, expected a sequence at line 1 column 22"},
        {R"({"result":true,"list":[1]})",
         "invalid type: integer `1`, expected struct GdtfRevision at line 1 column 24"},
        {R"({"result":true,"list":[{"rid":1,)" + rev + R"(,"modes":[{"dmxfootprint":4}]}]})",
         "missing field `name` at line 1 column 156"},
        {R"({"result":true,"list":[{"rid":1,)" + rev + R"(,"modes":[{"name":"A","dmxfootprint":4294967296}]}]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 175"},
        {R"({"result":true,"timestamp":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 30"},
    };
    for (const auto& [body, expected] : cases) {
        auto r = read_list_response(body);
        EXPECT_EQ(r ? write_json(*r) : r.error(), expected) << body;
    }
}

TEST(ShareRecords, ErrorRepliesAndResults) {
    auto ok = read_error_response(R"({"error":"Not found","code":404})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->error, "Not found");
    auto missing = read_error_response(R"({"message":"x"})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `error` at line 1 column 15");

    EXPECT_EQ(write_json(DownloadResult{true, "a \"b\".gdtf", std::nullopt}),
              R"({"result":true,"filePath":"a \"b\".gdtf"})");
    EXPECT_EQ(write_json(DownloadResult{false, std::nullopt, "x"}), R"({"result":false,"error":"x"})");
    EXPECT_EQ(login_body("u\"1", "p\\w\n"), R"({"password":"p\\w\n","user":"u\"1"})");
}

TEST(ShareSettings, ServiceAddress) {
    struct Case {
        const char* url;
        const char* error;  // nullptr: accepted; "": refused by the URL parser
    };
    const std::vector<Case> cases = {
        {"https://gdtf-share.com", nullptr},
        {"https://gdtf-share.com/", nullptr},
        {"http://127.0.0.1:8080", nullptr},
        {"http://127.5.0.1", nullptr},
        {"http://localhost:1/prefix", nullptr},
        {"http://[::1]:9", nullptr},
        {"http://gdtf-share.com", "only https is allowed (plain http only on a loopback address)"},
        {"http://127.0.0.1.example.com", "only https is allowed (plain http only on a loopback address)"},
        {"ftp://127.0.0.1", "only https is allowed (plain http only on a loopback address)"},
        {"https://user:secret@gdtf-share.com", "it must not carry a user name or password"},
        {"https://gdtf-share.com?x=1", "it must not carry a query or fragment"},
        {"gdtf-share.com", ""},
        {"https://", ""},
    };
    for (const auto& c : cases) {
        auto r = check_base_url(c.url);
        if (c.error && !*c.error) {
            ASSERT_FALSE(r) << c.url;
            EXPECT_EQ(r.error().rfind("invalid share service address: ", 0), 0u) << r.error();
        } else if (!c.error) {
            ASSERT_TRUE(r) << c.url << ": " << r.error();
            EXPECT_NE(r->base.back(), '/');
        } else {
            ASSERT_FALSE(r) << c.url;
            EXPECT_EQ(r.error(), std::string("invalid share service address: ") + c.error);
            EXPECT_EQ(r.error().find("secret"), std::string::npos);
        }
    }
    EXPECT_EQ(check_base_url("https://gdtf-share.com/")->base, "https://gdtf-share.com");
}

TEST(ShareSettings, LogInRedirectsStayOnTheServicesOrigin) {
    auto service = *check_base_url("https://gdtf-share.com");
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://gdtf-share.com/apis/public/login.php", true},
        {"https://GDTF-SHARE.com:443/other?x=1", true},
        {"http://gdtf-share.com/apis/public/login.php", false},  // leaves https
        {"https://gdtf-share.com:8443/apis", false},             // another port
        {"https://evil.example/apis/public/login.php", false},   // another host
        {"https://gdtf-share.com.evil.example/", false},
        {"https://user:pw@gdtf-share.com/", false},
        {"not a url", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(same_origin(service, url), allowed) << url;
}

TEST(ShareHttp, JsonContentTypeRule) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"text/plain, application/json", true},
        {"application/json\tx", true},
        {"APPLICATION/JSON", false},
        {"application/json; charset=\xE9", false},
        {"application/json\x7F", false},
        {"", false},
        {std::nullopt, false},
        {"application/octet-stream", false},
    };
    for (const auto& [value, marks] : cases) EXPECT_EQ(is_json_content_type(value), marks) << value.value_or("(none)");
}

TEST(ShareState, LockServesWaitersInTheOrderTheyAsked) {
    FifoMutex<std::vector<int>> lock({});
    std::vector<std::thread> waiters;
    {
        auto held = lock.lock();
        for (int i = 0; i < 8; ++i) {
            waiters.emplace_back([&lock, i] { lock.lock()->push_back(i); });
            // The next waiter asks only once this one is queued.
            while (lock.queued() < static_cast<std::uint64_t>(i + 2)) std::this_thread::yield();
        }
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(*lock.lock(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(lock.queued(), 0u);
}

TEST(ShareState, NewStatesHaveTheirOwnStores) {
    auto a = new_gdtf_state(), b = new_gdtf_state();
    ASSERT_TRUE(a.cookie_jar && b.cookie_jar);
    EXPECT_NE(a.cookie_jar->handle(), b.cookie_jar->handle());
}

}  // namespace
