// A bridge wired to the real permission authority and plugins, with the
// event loop and the page replaced by recorders, for driving calls the way
// the page makes them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <string_view>
#include <thread>

#include "call/thread_pool.hpp"
#include "harness.hpp"
#include "json/json.hpp"
#include "shell/bridge.hpp"
#include "shell/path_scope.hpp"
#include "shell/plugins/plugins.hpp"

namespace quarvine::testing {

class QueueThread final : public shell::MainThread {
public:
    void post(std::function<void()> task) override {
        std::lock_guard lock(m_);
        q_.push_back(std::move(task));
    }
    // Runs the first queued task; false when there was none.
    bool run_one() {
        std::function<void()> t;
        {
            std::lock_guard lock(m_);
            if (q_.empty()) return false;
            t = std::move(q_.front());
            q_.pop_front();
        }
        t();
        return true;
    }
    // Runs what is queued, including what those tasks queue.
    void run_all() {
        for (;;) {
            std::function<void()> t;
            {
                std::lock_guard lock(m_);
                if (q_.empty()) return;
                t = std::move(q_.front());
                q_.pop_front();
            }
            t();
        }
    }

private:
    std::mutex m_;
    std::deque<std::function<void()>> q_;
};

// One script the bridge ran in the page: __run(id, json).
struct PageCall {
    std::uint64_t id;
    std::string json;
};

// The inside of a double-quoted script string, as the bridge writes it.
inline std::string unescape_script_string(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 'u' && s.substr(i, 5) == "u2028")
            out += "\xE2\x80\xA8", i += 4;
        else if (c == 'u' && s.substr(i, 5) == "u2029")
            out += "\xE2\x80\xA9", i += 4;
        else
            out += c;
    }
    return out;
}

// Runs nothing: records each answer and channel message the bridge hands
// over, joining an answer sent in pieces once its last piece arrived.
class RecordingPage final : public shell::PageScripts {
public:
    void evaluate(std::string script, std::function<void(std::optional<std::string>)> on_done) override {
        scripts.push_back(script);
        // Read by hand: std::regex recurses per character and overflows the
        // stack on scripts of a few hundred KiB.
        std::string_view rest = script;
        auto take = [&](std::string_view word) {
            if (!rest.starts_with(word)) return false;
            rest.remove_prefix(word.size());
            return true;
        };
        auto id = [&] {
            std::size_t n = 0;
            while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
            EXPECT_GT(n, 0u) << script.substr(0, 200);
            auto v = std::stoull(std::string(rest.substr(0, n)));
            rest.remove_prefix(n);
            return v;
        };
        const std::string_view object = "window.__QUARVINE_INTERNALS__.";
        ASSERT_TRUE(take(object)) << script.substr(0, 200);
        if (take("__dropPieces(")) {
            pieces.erase(id());
            ASSERT_TRUE(take(");") && take(object)) << script.substr(0, 200);
        }
        if (take("__piece(")) {
            auto pid = id();
            ASSERT_TRUE(take(",\""));
            bool last = rest.ends_with("\",true);");
            ASSERT_TRUE(last || rest.ends_with("\",false);")) << script.substr(script.size() - 50);
            rest.remove_suffix(last ? 8 : 9);
            pieces[pid] += unescape_script_string(rest);
            if (last) {
                calls.push_back({pid, std::move(pieces[pid])});
                pieces.erase(pid);
            }
        } else {
            ASSERT_TRUE(take("__run(")) << script.substr(0, 200);
            auto rid = id();
            ASSERT_TRUE(take(",") && rest.ends_with(");")) << script.substr(0, 200);
            rest.remove_suffix(2);
            std::string json(rest);
            if (json.starts_with("JSON.parse(\"")) json = unescape_script_string(rest.substr(12, rest.size() - 14));
            calls.push_back({rid, std::move(json)});
        }
        std::optional<std::string> error;
        if (fail_next > 0) {
            --fail_next;
            error = "SyntaxError: Unexpected token";
        }
        if (hold)
            held.push_back([on_done = std::move(on_done), error] { on_done(error); });
        else
            on_done(error);
    }
    // Reports back on the oldest script still held.
    void release_one() {
        auto done = std::move(held.front());
        held.pop_front();
        done();
    }
    std::uint64_t page_load() const override { return load; }
    std::vector<PageCall> calls;
    std::vector<std::string> scripts;             // every script, as run
    std::map<std::uint64_t, std::string> pieces;  // answers still arriving
    int fail_next = 0;
    bool hold = false;  // scripts run, but report back only when released
    std::deque<std::function<void()>> held;
    std::uint64_t load = 0;  // which document the page shows
};

struct Answer {
    bool answered = false;
    bool ok = false;
    nlohmann::json value;
    std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

struct BridgeFixture {
    TempDir dir;
    std::filesystem::path home = dir.path() / "home";
    std::filesystem::path answers = dir.path() / "answers.json";
    std::filesystem::path opener_log = dir.path() / "opener.log";
    std::shared_ptr<QueueThread> main = std::make_shared<QueueThread>();
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
    std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(2);
    std::shared_ptr<ThreadPool> file_worker = std::make_shared<ThreadPool>(1);
    std::shared_ptr<acl::Authority> authority;
    std::unique_ptr<shell::Bridge> bridge;
    std::uint64_t next_id = 100;
    const std::string key = "the-key";

    explicit BridgeFixture(shell::AppCommandHandler handler = nullptr) {
        std::filesystem::create_directories(home);
        write_file(answers, "{}");
        acl::Options options;
        acl::BaseFolders folders;
        folders.set("$HOME", home);
        options.folders = folders;
        auto built = acl::Authority::build(std::move(options));
        EXPECT_TRUE(built) << built.error();
        authority = std::make_shared<acl::Authority>(std::move(*built));
        // The home folder here stands for the data folder the page allows at start: the built-in
        // permissions no longer admit the home folder itself.
        authority->allow_directory(std::filesystem::canonical(home), true);
        shell::PluginEnv env{main, shell::make_scripted_dialogs(answers), shell::make_logging_opener(opener_log),
                             authority, file_worker};
        std::vector<std::shared_ptr<shell::Plugin>> plugins;
        for (auto factory :
             {shell::dialog_plugin(), shell::fs_plugin(), shell::opener_plugin(), shell::path_plugin()}) {
            auto p = factory(env);
            EXPECT_TRUE(p) << p.error();
            plugins.push_back(*p);
        }
        if (!handler) handler = [](CommandCall&& c) { return dispatch_command(std::move(c)); };
        shell::BridgeOptions o{key,
                               "quarvine://localhost",
                               authority,
                               plugins,
                               handler,
                               ShellHandles{std::make_shared<TestApp>(), make_managed_state(), nullptr, pool,
                                            shell::authority_path_scope(authority)}};
        bridge = std::make_unique<shell::Bridge>(std::move(o), main, page);
    }

    shell::IpcMessage message(std::string cmd, std::variant<std::string, std::vector<std::uint8_t>> body,
                              std::map<std::string, std::string> headers = {}) {
        shell::IpcMessage m;
        m.key = key;
        m.command = std::move(cmd);
        m.callback = next_id++;
        m.error = next_id++;
        m.body = std::move(body);
        m.headers = std::move(headers);
        m.source = {"main", "main", "quarvine://localhost/"};
        return m;
    }

    // Sends one message and waits for its answer.
    Answer send(shell::IpcMessage m) {
        auto ok = m.callback, err = m.error;
        bridge->receive(std::move(m));
        // A bound for a call that never answers, not a time limit for the ones that do.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (std::chrono::steady_clock::now() < deadline) {
            main->run_all();
            for (const auto& c : page->calls) {
                if (c.id != ok && c.id != err) continue;
                return Answer{true, c.id == ok, nlohmann::json::parse(c.json)};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Answer{};
    }

    Answer call(std::string cmd, const nlohmann::json& args = nlohmann::json::object()) {
        return send(message(std::move(cmd), args.dump()));
    }
};

}  // namespace quarvine::testing
