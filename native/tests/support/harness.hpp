// Drives dispatch_command without a window: a call is a name, a JSON
// argument object and a responder that records the answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "call/call.hpp"
#include "call/thread_pool.hpp"
#include "shared_files.hpp"
#include "shell/path_scope.hpp"

namespace quarvine::testing {

using app::command_names;
using app::dispatch_command;
using app::make_managed_state;

struct Outcome {
    bool found = true;
    bool ok = false;
    std::string json;  // the resolved value or the rejection value, as JSON text
    nlohmann::json value() const { return nlohmann::json::parse(json); }
    std::string error() const { return nlohmann::json::parse(json).get<std::string>(); }
};

class RecordingResponder final : public Responder {
public:
    void resolve(std::string json) override { set(true, std::move(json)); }
    void reject(std::string json) override { set(false, std::move(json)); }
    // The bound only keeps a hung call from hanging the suite: far beyond
    // what any call takes on a loaded machine.
    Outcome wait(std::chrono::seconds limit = std::chrono::minutes(10)) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, limit, [this] { return done_; });
        Outcome o;
        o.ok = ok_;
        o.json = done_ ? json_ : "\"no answer\"";
        ++reads_;
        return o;
    }
    int answers() const { return answers_; }

private:
    void set(bool ok, std::string json) {
        std::lock_guard lock(m_);
        ok_ = ok;
        json_ = std::move(json);
        done_ = true;
        ++answers_;
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false, ok_ = false;
    std::string json_;
    int answers_ = 0, reads_ = 0;
};

class RecordingChannels final : public ChannelSink {
public:
    void send(std::uint64_t id, std::string json) override {
        std::lock_guard lock(m_);
        messages.emplace_back(id, std::move(json));
    }
    std::vector<std::pair<std::uint64_t, std::string>> messages;

private:
    std::mutex m_;
};

class TestApp final : public AppHandle {
public:
    std::optional<std::filesystem::path> resource;
    std::optional<std::string> picked;
    std::optional<std::filesystem::path> resource_dir() const override { return resource; }
    void pick_folder(std::function<void(std::optional<std::string>)> done) override { done(picked); }
};

// The folders a harness's calls may name: every test folder (TempDir) and
// the shared test files, or exactly the folders a test names.
std::shared_ptr<acl::Authority> scope_of(const std::vector<std::filesystem::path>& folders);
std::vector<std::filesystem::path> test_folders();

struct Harness {
    std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
    std::shared_ptr<RecordingChannels> channels = std::make_shared<RecordingChannels>();
    std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(4);
    std::shared_ptr<ManagedState> state = make_managed_state();
    // allow_data_folder widens it, as in the window.
    std::shared_ptr<acl::Authority> authority = scope_of(test_folders());

    Harness() { state->manage(authority); }
    explicit Harness(const std::vector<std::filesystem::path>& allowed) : authority(scope_of(allowed)) {
        state->manage(authority);
    }

    ShellHandles handles() const {
        return ShellHandles{app, state, channels, pool, shell::authority_path_scope(authority)};
    }

    // Sends one call and waits for its answer.
    Outcome call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        return call_payload(name, InvokePayload(std::move(args)));
    }
    Outcome call_payload(const std::string& name, InvokePayload payload) {
        auto responder = std::make_shared<RecordingResponder>();
        if (!dispatch_command(CommandCall{name, std::move(payload), responder, handles()})) {
            Outcome o;
            o.found = false;
            return o;
        }
        return responder->wait();
    }
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ =
            std::filesystem::temp_directory_path() / ("quarvine-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str(const std::string& rel = "") const { return rel.empty() ? path_.string() : (path_ / rel).string(); }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

}  // namespace quarvine::testing
