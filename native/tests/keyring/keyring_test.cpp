/*
 * Drives the share password commands through the harness and checks each effect from two sides:
 * the command's own answer, and what secret-tool, a separate program, finds in the store. One
 * session serves the whole suite, and its bus address goes into the environment before the first
 * test runs. The store is shared as well, so each test writes the entry it needs before it relies
 * on one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "harness.hpp"
#include "keyring/keyring.hpp"
#include "keyring_session.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;

namespace {

class Keyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new KeyringSession();
        // The last argument overwrites an inherited address, so this process and the programs it
        // starts look for the keyring on the session's bus.
        if (session->skip_reason().empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", session->bus_address().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override {
        // Skipping here keeps the test body from running, while TearDown still runs.
        if (!session->skip_reason().empty()) GTEST_SKIP() << session->skip_reason();
    }
    // The calls ran on the harness's pool: let it release them before it goes.
    void TearDown() override { h.pool->wait_idle(); }

    // What another program sees in the store, through secret-tool.
    static Ran lookup() { return run("secret-tool lookup service gdtf-share 2>/dev/null"); }
    // Standard error is merged in, so text printed on either stream is searched; lookup drops it
    // so that its output can be compared with the password alone.
    static Ran search() { return run("secret-tool search --all service gdtf-share 2>&1"); }

    static KeyringSession* session;
    Harness h;
};

KeyringSession* Keyring::session = nullptr;

// Counts the lines that start with '['. The loop finds those after a line break and the last term
// adds one at the very start: "[a]\nx\n[b]" gives 1 + 1 = 2.
int count_items(const std::string& search_output) {
    int n = 0;
    for (std::size_t at = search_output.find("\n["); at != std::string::npos; at = search_output.find("\n[", at + 1))
        ++n;
    return n + (search_output.rfind('[', 0) == 0 ? 1 : 0);
}

TEST_F(Keyring, StoresReadsAndReplacesOneEntry) {
    // Texts another program must read back byte for byte.
    for (const std::string password : {"s3cret", "pässwörd ✓ with  spaces ", "\"quoted\" \\ back\nslash"}) {
        auto written = h.call("write_share_password", {{"password", password}});
        ASSERT_TRUE(written.ok) << written.json;
        EXPECT_EQ(written.json, "null");
        auto read = h.call("read_share_password");
        ASSERT_TRUE(read.ok) << read.json;
        EXPECT_EQ(read.value(), password);
        auto seen = lookup();
        EXPECT_EQ(seen.status, 0);
        EXPECT_EQ(seen.out, password);
    }
    auto listed = search();
    // Three passwords were written in turn, so a single item shows that each write replaced the
    // one before.
    EXPECT_EQ(count_items(listed.out), 1) << listed.out;
    EXPECT_NE(listed.out.find("\nschema = com.talvo.quarv.SharePassword\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("label = Quarvine: GDTF Share password"), std::string::npos) << listed.out;
}

TEST_F(Keyring, AnEmptyPasswordRemovesTheEntry) {
    ASSERT_TRUE(h.call("write_share_password", {{"password", "to be removed"}}).ok);
    ASSERT_EQ(lookup().status, 0);
    for (int i = 0; i < 2; ++i) {  // the second time there is nothing left to remove
        auto removed = h.call("write_share_password", {{"password", ""}});
        ASSERT_TRUE(removed.ok) << removed.json;
        // secret-tool exits with 1 when no entry matches.
        EXPECT_EQ(lookup().status, 1);
        auto read = h.call("read_share_password");
        ASSERT_TRUE(read.ok) << read.json;
        // A missing entry reads as an empty string, not as an error.
        EXPECT_EQ(read.value(), "");
    }
}

TEST_F(Keyring, RefusesWhatItCannotStoreFaithfully) {
    ASSERT_TRUE(h.call("write_share_password", {{"password", "kept"}}).ok);
    // The explicit length 7 keeps the bytes after the NUL; built from the bare literal, the string
    // would end at "abc".
    auto cut = h.call("write_share_password", {{"password", std::string("abc\0def", 7)}});
    ASSERT_FALSE(cut.ok);
    EXPECT_EQ(cut.error(), "Failed to store the password in the keyring: the password holds a NUL character");
    auto typed = h.call("write_share_password", {{"password", 5}});
    ASSERT_FALSE(typed.ok);
    EXPECT_EQ(typed.error(),
              "invalid args `password` for command `write_share_password`: invalid type: integer `5`, expected a "
              "string");
    // Neither refused write may have touched the entry stored at the start.
    EXPECT_EQ(lookup().out, "kept");
}

}  // namespace
