// A harness whose share client talks to a fresh stand-in service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "harness.hpp"
#include "share/settings.hpp"
#include "share/state.hpp"
#include "stand_in.hpp"

namespace quarvine::testing {

// A call started without waiting for it.
class PendingCall final : public Responder {
public:
    void resolve(std::string json) override { finish(true, std::move(json)); }
    void reject(std::string json) override { finish(false, std::move(json)); }
    bool done() {
        std::lock_guard lock(m_);
        return done_;
    }
    // The client's own limits end every call; this bound only keeps a hung
    // test from hanging the suite, so it is far beyond any loaded machine.
    Outcome wait() {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::minutes(10), [this] { return done_; });
        Outcome o;
        o.ok = ok_;
        o.json = done_ ? json_ : "\"no answer\"";
        return o;
    }

private:
    void finish(bool ok, std::string json) {
        std::lock_guard lock(m_);
        ok_ = ok;
        json_ = std::move(json);
        done_ = true;
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false, ok_ = false;
    std::string json_;
};

class ShareTest : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kPatientStall{120};
    // Where the service never answers at all, any limit gives the same answer.
    static constexpr std::chrono::seconds kShortStall{2};

    void SetUp() override {
        // Nothing between the client and the loopback stand-in.
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        server = std::make_unique<StandIn>();
        ::setenv(share::kBaseUrlVariable, server->base().c_str(), 1);
        harness = std::make_unique<Harness>();
        // Limits no loaded machine reaches, so that only the cases about a
        // stalled service (which set a short stall limit of their own) ever
        // time out, and no answer depends on how fast the machine is.
        auto s = *harness->state->get<share::ShareSettings>();
        s.connect_timeout = std::chrono::seconds(60);
        s.stall_timeout = kPatientStall;
        s.total_timeout = std::chrono::seconds(300);
        settings(s);
    }
    // SetUp may have stopped half-way (the stand-in did not start).
    void TearDown() override {
        if (harness) harness->pool->wait_idle();
        harness.reset();
        server.reset();
        ::unsetenv(share::kBaseUrlVariable);
    }
    // A short stall limit for the cases about a service that stops sending.
    void stall_limit(std::chrono::seconds limit) {
        auto s = current();
        s.stall_timeout = limit;
        settings(s);
    }

    share::ShareSettings current() const { return *harness->state->get<share::ShareSettings>(); }
    void settings(const share::ShareSettings& s) { harness->state->manage(std::make_shared<share::ShareSettings>(s)); }
    // Points the client at one of the stand-in's scenarios ("" is the normal service).
    void scenario(const std::string& name) {
        auto s = current();
        s.base_url = server->base() + (name.empty() ? "" : "/" + name);
        settings(s);
    }
    std::string address(const std::string& scenario_name, const std::string& path) const {
        return server->base() + (scenario_name.empty() ? "" : "/" + scenario_name) + path;
    }

    // The harness's handles, but the tasks do not own the pool: a task that
    // ends after the test must not be the one to destroy it (on its own thread).
    ShellHandles handles() const {
        auto h = harness->handles();
        h.runtime = std::shared_ptr<TaskRuntime>(std::shared_ptr<TaskRuntime>(), harness->pool.get());
        return h;
    }
    Outcome call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return start(name, std::move(args))->wait();
    }
    // Starts a call without waiting for it.
    std::shared_ptr<PendingCall> start(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto r = std::make_shared<PendingCall>();
        EXPECT_TRUE(dispatch_command(CommandCall{name, InvokePayload(std::move(args)), r, handles()}));
        return r;
    }
    void login() {
        auto out = call("gdtf_login", {{"user", "alice"}, {"password", "s3cret"}});
        ASSERT_TRUE(out.ok) << out.json;
        ASSERT_EQ(out.json, R"({"result":true,"notice":"Welcome alice"})");
    }
    share::GdtfStateMutex& session() { return *harness->state->get<share::GdtfStateMutex>(); }

    // The requests the stand-in received for one endpoint, in order.
    std::vector<nlohmann::json> requests_to(const std::string& endpoint) const {
        std::vector<nlohmann::json> out;
        for (auto& r : server->requests())
            if (r["path"].get<std::string>().find(endpoint) != std::string::npos) out.push_back(r);
        return out;
    }
    // The Cookie header of the last request to `endpoint` ("" when none).
    std::string last_cookie(const std::string& endpoint) const {
        auto rs = requests_to(endpoint);
        if (rs.empty() || rs.back()["cookie"].is_null()) return "";
        return rs.back()["cookie"].get<std::string>();
    }

    std::unique_ptr<StandIn> server;
    std::unique_ptr<Harness> harness;
};

// Cookie header values compared as sets ("a=1; b=2").
inline std::set<std::string> cookie_set(const std::string& header) {
    std::set<std::string> out;
    std::size_t pos = 0;
    while (pos < header.size()) {
        auto end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        auto part = header.substr(pos, end - pos);
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        if (!part.empty()) out.insert(part);
        pos = end + 1;
    }
    return out;
}

}  // namespace quarvine::testing
