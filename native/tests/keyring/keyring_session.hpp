// A private session bus with an unlocked keyring daemon for one test program
// (keyring_session.sh inside dbus-run-session, with a scratch HOME), or the
// reason why there can be none on this machine.
#pragma once

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Starts a throwaway D-Bus session with a keyring daemon for tests, and offers run to call shell
// tools and collect their output. The KeyringSession constructor does all the work: it checks the
// tools, makes a scratch home, spawns the session script and waits for the bus address on its
// output. Callers look at skip_reason first and use bus_address only when that is empty. The
// session lives as long as the object, because the object holds the script's standard input open.
extern char** environ;

namespace quarvine::testing {

inline bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs(path);
    std::size_t start = 0;
    // The bound includes dirs.size() so that an empty last entry is tried too. For
    // "/bin:/usr/bin", 13 characters long, start goes 0, 5, 14 and the loop ends.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

class KeyringSession {
public:
    KeyringSession() {
        // Checked before anything is created, so a missing tool leaves no directory or process
        // behind.
        for (const char* tool : {"dbus-run-session", "dbus-send", "gnome-keyring-daemon", "secret-tool"})
            if (!on_path(tool)) {
                skip_reason_ = std::string(tool) + " is not installed (Debian: gnome-keyring, dbus, libsecret-tools)";
                return;
            }
        std::random_device rd;
        home_ = std::filesystem::temp_directory_path() /
                ("quarvine-keyring-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(home_);

        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            skip_reason_ = "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // If the child kept the write end of its own input, it would never see end of file when
        // the parent closes hold_.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);

        // The daemon keeps its keyrings under HOME: never the real one.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string kv(*e);
            // Dropped and not just overridden, as a second HOME entry would leave it to each
            // program which one counts. dbus-run-session sets the bus address itself.
            if (kv.rfind("HOME=", 0) == 0 || kv.rfind("XDG_DATA_HOME=", 0) == 0 ||
                kv.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
                continue;
            env.push_back(kv);
        }
        env.push_back("HOME=" + home_.string());
        env.push_back("XDG_DATA_HOME=" + (home_ / ".local/share").string());
        std::vector<char*> envp;
        // The pointers lead into the strings of env, so nothing may be added to env after this.
        for (auto& kv : env) envp.push_back(kv.data());
        envp.push_back(nullptr);

        std::vector<std::string> args = {"dbus-run-session", "--", "sh", QUARVINE_KEYRING_SESSION_SCRIPT};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawnp(&pid_, "dbus-run-session", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        hold_ = in[1];
        if (rc != 0) {
            ::close(out[0]);
            // The pid is unspecified after a failed spawn; -1 keeps the destructor from waiting
            // for it.
            pid_ = -1;
            skip_reason_ = "could not start dbus-run-session";
            return;
        }
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        // The 30 seconds apply to each wait, not to the whole start. If the session exits early,
        // read returns 0, which works only because the parent has closed its copy of out[1].
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30'000) > 0) {
            char buf[256];
            auto n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        if (auto nl = line.find('\n'); nl != std::string::npos) line.resize(nl);
        if (line.empty()) {
            skip_reason_ = "the keyring daemon did not come up on its session bus";
            return;
        }
        address_ = line;
    }

    ~KeyringSession() {
        // This has to come before waitpid, which would otherwise wait for a script that is still
        // waiting for its input to end.
        if (hold_ >= 0) ::close(hold_);  // ends the session script, the bus and the daemon
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        // With an error code remove_all reports failure without throwing from the destructor.
        std::error_code ec;
        if (!home_.empty()) std::filesystem::remove_all(home_, ec);
    }

    // A copy would close the same descriptor and wait for the same process a second time.
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // Empty when the session is up.
    const std::string& skip_reason() const { return skip_reason_; }
    const std::string& bus_address() const { return address_; }

private:
    std::filesystem::path home_;
    std::string address_, skip_reason_;
    pid_t pid_ = -1;
    int hold_ = -1;
};

// Runs a shell command line and returns its standard output and exit status.
struct Ran {
    std::string out;
    int status = -1;
};

inline Ran run(const std::string& command) {
    Ran r;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return r;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
    int status = ::pclose(f);
    // An exit code of 3 gives 3; a shell ended by a signal gives -1, the same as when popen fails.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace quarvine::testing
