#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.hpp"

using namespace quarvine;
using namespace quarvine::testing;

namespace {

// No Secret Service answers: the session bus address names a socket that is
// not there (set before anything in this program talks to a bus).
class NoKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.str("no-bus")).c_str(), 1);
    }
    // The calls ran on the harness's pool: let it release them before it goes.
    void TearDown() override { h.pool->wait_idle(); }
    static inline TempDir dir;
    Harness h;
};

TEST_F(NoKeyring, EveryCallSaysSoAndNeverShowsThePassword) {
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* prefix;
    };
    const std::vector<Case> cases = {
        {"read_share_password", nlohmann::json::object(), "Failed to read the password from the keyring: "},
        {"write_share_password", {{"password", "hunter2-secret"}}, "Failed to store the password in the keyring: "},
        {"write_share_password", {{"password", ""}}, "Failed to remove the password from the keyring: "},
    };
    for (const auto& c : cases) {
        auto out = h.call(c.command, c.args);
        ASSERT_FALSE(out.ok) << c.command << " " << out.json;
        EXPECT_EQ(out.error().rfind(c.prefix, 0), 0u) << out.error();
        EXPECT_GT(out.error().size(), std::string(c.prefix).size()) << "the store's reason follows the colon";
        EXPECT_EQ(out.error().find("hunter2"), std::string::npos);
    }
}

}  // namespace
