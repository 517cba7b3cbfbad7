/*
 * Checks how embedded web files are found and served: a request path is decoded and turned into a
 * key, the key finds a stored value, and the value is unpacked into a response with status, type
 * and headers. Expected bodies come from the fixture files on disk, so a match shows that storing
 * and unpacking lose nothing. Most tests share one provider over the fixture table; the test for
 * damaged data builds small tables of its own.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <set>

#include "harness.hpp"

namespace quarvine::generated {
// Only declared here; name, namespace and signature must match the definition it is linked with.
const shell::AssetTable& fixture_assets();
}

using namespace quarvine;
using namespace quarvine::shell;

namespace {

std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::string file(const std::string& rel) {
    return quarvine::testing::read_file(std::filesystem::path(QUARVINE_FIXTURE_WEB) / rel);
}

// Names are compared exactly, including case, and the first match wins. A missing header gives "",
// which the policy test relies on for files that are not pages.
std::string header(const HttpResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return {};
}

// Built on first use and then shared by the tests, which is fine because they only read from it.
const AssetProvider& fixture() {
    static const AssetProvider provider(generated::fixture_assets());
    return provider;
}

TEST(Assets, RequestsFindTheirFileOrFallBackToThePage) {
    struct Case {
        const char* request;
        const char* served;  // fixture file
        const char* type;
    };
    // An unknown path such as "/shows" gets the main page, but "/about" finds about.html and
    // "/docs/" finds its own index.html first. Lookup respects case, so "/INDEX.HTML" is served by
    // the fallback. An unknown extension is typed as text/html, while LICENSE, with no extension,
    // is application/octet-stream.
    const Case cases[] = {
        {"/", "index.html", "text/html"},
        {"", "index.html", "text/html"},
        {"/index.html", "index.html", "text/html"},
        {"/shows", "index.html", "text/html"},
        {"/shows/5f1c/", "index.html", "text/html"},
        {"/INDEX.HTML", "index.html", "text/html"},
        {"/about", "about.html", "text/html"},
        {"/docs/", "docs/index.html", "text/html"},
        {"/_app/immutable/entry/start.Ab12Cd34.js", "_app/immutable/entry/start.Ab12Cd34.js", "text/javascript"},
        {"/_app/immutable/chunks/Xy9_w-Q2.js", "_app/immutable/chunks/Xy9_w-Q2.js", "text/javascript"},
        {"/_app/./env.js", "_app/env.js", "text/javascript"},
        {"/_app/immutable/theme.css", "_app/immutable/theme.css", "text/css"},
        {"/_app/version.json", "_app/version.json", "application/json"},
        {"/icons/logo.svg", "icons/logo.svg", "image/svg+xml"},
        {"/favicon.png", "favicon.png", "image/png"},
        {"/quarvic/working%20transp.png", "quarvic/working transp.png", "image/png"},
        {"/notes.unknownext", "notes.unknownext", "text/html"},
        {"/LICENSE", "LICENSE", "application/octet-stream"},
        {"/_app/../index.html", "index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto r = serve_application_request(fixture(), c.request, "quarvine://localhost");
        EXPECT_EQ(r.status, 200) << c.request;
        EXPECT_EQ(text(r.body), file(c.served)) << c.request;
        EXPECT_EQ(r.content_type, c.type) << c.request;
    }
}

TEST(Assets, PagesCarryTheirSecurityPolicyWithTheirInlineScriptsHashed) {
    // The hash of the fixture page's one inline script, as the policy names it.
    const std::string script = "window.inline = 1;";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    // 32 digest bytes become 44 base64 characters plus a closing NUL, so 64 bytes are enough and
    // the buffer can be read as a C string.
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    const std::string hash = std::string("'sha256-") + reinterpret_cast<const char*>(encoded) + "'";

    // The second path has no file of its own, so it also shows that the fallback page carries the
    // policy.
    for (const char* page : {"/", "/shows/a%20b", "/index.html"}) {
        auto r = serve_application_request(fixture(), page, "quarvine://localhost");
        const std::string policy = header(r, "Content-Security-Policy");
        // The ";" right after the hash matters: it shows that the directive ends there, with no
        // further script source allowed.
        EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' " + hash + ";"), std::string::npos)
            << page << ": " << policy;
        // The opening quote is part of the search, so the permitted 'wasm-unsafe-eval' does not
        // match.
        EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("connect-src 'self' asset: http: https:;"), std::string::npos) << policy;
        EXPECT_NE(policy.find("object-src 'none'"), std::string::npos) << policy;
    }
    // Scripts, styles and pictures are no pages: they carry none.
    for (const char* other : {"/_app/version.json", "/favicon.png"})
        EXPECT_EQ(
            header(serve_application_request(fixture(), other, "quarvine://localhost"), "Content-Security-Policy"), "")
            << other;
}

TEST(Assets, IdenticalFilesShareOneStoredValue) {
    const AssetEntry *a = nullptr, *b = nullptr;
    for (const auto& e : generated::fixture_assets().entries) {
        if (e.key == "/favicon.png") a = &e;
        if (e.key == "/quarvic/neutral.png") b = &e;
    }
    ASSERT_TRUE(a && b);
    // Compares where the two values are stored, not their bytes: the table must keep a single copy
    // for both keys.
    EXPECT_EQ(a->stored, b->stored);
    EXPECT_EQ(fixture().get("/favicon.png"), fixture().get("/quarvic/neutral.png"));
}

TEST(Assets, KeysAreRequestPaths) {
    // A key gets one leading "/" and loses empty and "." segments, so "a//b/" becomes "/a/b". A
    // ".." segment is kept as it stands and not resolved against its parent.
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "/index.html"},
        {"/index.html", "/index.html"},
        {"_app/version.json", "/_app/version.json"},
        {"", "/"},
        {"/", "/"},
        {"a//b/", "/a/b"},
        {"./a/./b", "/a/b"},
        {"a/../b", "/a/../b"},
    };
    for (auto [path, key] : cases) EXPECT_EQ(asset_key(path), key) << path;
    EXPECT_FALSE(fixture().get("index.html"));  // keys carry their leading "/"
}

TEST(Assets, ScriptHashesAreTheDigestsOfTheServedScripts) {
    std::set<std::string> expected;
    for (const auto& [key, stored] : fixture().iter()) {
        if (!key.ends_with(".js")) continue;
        // The digest is taken over the unpacked bytes, not over `stored`, because a browser hashes
        // the script it receives.
        auto bytes = fixture().get(key);
        ASSERT_TRUE(bytes);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(bytes->data(), bytes->size(), digest);
        unsigned char b64[64];
        // The returned length, 44 here, leaves out the closing NUL, so the string is built from
        // exactly the encoded characters.
        int n = EVP_EncodeBlock(b64, digest, sizeof digest);
        expected.insert("'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'");
    }
    auto hashes = fixture().page_script_hashes("/index.html");
    std::set<std::string> actual(hashes.begin(), hashes.end());
    // The count is tied to the fixture folder: adding or removing a script with distinct content
    // means changing this number.
    EXPECT_EQ(actual.size(), 3u);
    EXPECT_EQ(actual, expected);
    // 8 characters for the opening quote and "sha256-", 44 of base64 and 1 closing quote make 53.
    for (const auto& h : actual) EXPECT_EQ(h.size(), 53u);
}

TEST(Assets, DamagedOrMissingPagesFailAsTheProtocolSays) {
    static const std::uint8_t garbage[] = {0x1b, 0xff, 0x00, 0x42, 0x13};
    // Borrows the good page's stored bytes from the fixture table, so that the table below pairs
    // one readable entry with a damaged one.
    std::span<const std::uint8_t> index_stored;
    for (const auto& [key, stored] : fixture().iter())
        if (key == "/index.html") index_stored = stored;
    ASSERT_FALSE(index_stored.empty());

    // A damaged stored value reads as absent, so the request falls back to the page.
    const AssetEntry damaged[] = {
        {"/broken.js", garbage, sizeof garbage, 100},
        {"/index.html", index_stored.data(), index_stored.size(), 0},
    };
    const AssetTable with_page_table{damaged, {}};
    AssetProvider with_page(with_page_table);
    EXPECT_FALSE(with_page.get("/broken.js"));
    auto r = serve_application_request(with_page, "/broken.js", "quarvine://localhost");
    // The page's entry ends in 0 where the damaged one has 100, yet the page is served whole, so
    // that number does not limit the output.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(r.body), file("index.html"));

    // Without a page to fall back to: status 500, the text, the origin allowed.
    const AssetEntry only_broken[] = {{"/index.html", garbage, sizeof garbage, 10}};
    const AssetTable without_page_table{only_broken, {}};
    AssetProvider without_page(without_page_table);
    // The page itself is the damaged entry here, so the fallback fails as well. The message names
    // the decoded path without its leading "/".
    r = serve_application_request(without_page, "/shows/a%20b", "quarvine://localhost");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(text(r.body), "asset not found: shows/a b");
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "quarvine://localhost");
    // A request for the root is reported under the name of the page it stands for.
    r = serve_application_request(without_page, "/", "quarvine://localhost");
    EXPECT_EQ(text(r.body), "asset not found: index.html");
}

TEST(Assets, PercentDecodingReplacesInvalidUtf8) {
    EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
    EXPECT_EQ(percent_decode("%C3%A9t%C3%A9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(percent_decode("x%FFy"), "x\xEF\xBF\xBDy");
    // A three-byte character cut short after two bytes gives one replacement character, not one
    // for each byte.
    EXPECT_EQ(percent_decode("%E2%82"), "\xEF\xBF\xBD");
    // A "%" without two hex digits after it is ordinary text and stays as written.
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%zz"), "%zz");
}

TEST(Assets, LocalFileUrlsEncodeThePath) {
    // Even "/" is escaped, so the whole path forms a single URL segment, and the escaped "#"
    // cannot start a fragment.
    EXPECT_EQ(convert_file_src("/home/u/My Models/a+b#1.glb"),
              "asset://localhost/%2Fhome%2Fu%2FMy%20Models%2Fa%2Bb%231.glb");
}

}  // namespace
