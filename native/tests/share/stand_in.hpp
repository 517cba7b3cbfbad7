// Starts the stand-in share service (stand_in.py) on 127.0.0.1 for one test
// and reads back what it received.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#include "shared_files.hpp"

namespace quarvine::testing {

// One object is one running service: the constructor returns only once the child process has
// reported its port, and the destructor ends the child and deletes its files. Each instance has a
// temporary directory of its own, so the log starts empty for every test.
class StandIn {
public:
    StandIn() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("quarvine-stand-in-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_ / "control");
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end. The parent closes its own copy
        // after the spawn, so a child that dies early shows up as end of file instead of a
        // 20-second wait.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string log = log_path().string(), control = (dir_ / "control").string();
        std::vector<std::string> args = {"python3",    QUARVINE_SHARE_STAND_IN, "--log",     log,
                                         "--testdata", testdata_dir().string(), "--control", control};
        std::vector<char*> argv;
        // These pointers refer into the strings of `args`, so `args` must stay unchanged until
        // posix_spawnp has returned.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("could not start python3");
        }
        // The first line on its output is the port.
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        // The line may arrive in pieces, so reading goes on until a newline, end of file, an error
        // or a silence. The 20,000 ms bound each poll, not the whole loop.
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20'000) > 0) {
            char buf[64];
            auto n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        // atoi stops at the newline and gives 0 for text without a leading number, so the one
        // check below covers a timeout, an early exit and unexpected output alike.
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) throw std::runtime_error("the stand-in service did not start");
    }

    ~StandIn() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting reaps the child and makes sure it has ended before its directory is removed.
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // A copy would signal the same process and delete the same directory a second time.
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    int port() const { return port_; }
    // There is no trailing slash: callers append a scenario or path that begins with "/".
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::filesystem::path log_path() const { return dir_ / "requests.jsonl"; }

    // Every logged event so far ("start" with the request's details, "end").
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(log_path());
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    // The "start" events: one per request received.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        for (auto& e : events())
            if (e["event"] == "start") out.push_back(e);
        return out;
    }

    // Waits (up to 30 s) until some event satisfies `pred`.
    bool wait_for(const std::function<bool(const nlohmann::json&)>& pred) const {
        // The whole log is read again each round, so an event logged before the call also counts.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            for (auto& e : events())
                if (pred(e)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Lets the gated download (rid 7008) answer.
    void open_gate() const { std::ofstream(dir_ / "control" / "open") << "1"; }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quarvine::testing
