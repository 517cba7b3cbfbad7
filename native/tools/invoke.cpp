// quarvine-invoke NAME ARGS: calls dispatch_command as the page's bridge does
// and prints {"ok":VALUE}, {"err":VALUE} or "not found". ARGS is the JSON
// argument object itself, @FILE (read from that file) or - (standard input):
// a real show's export input is far larger than one command-line argument
// may be. Channel messages go to standard error as JSON lines.
// quarvine-invoke --list: every command name, one a line, in table order.
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "app/commands.hpp"
#include "call/call.hpp"
#include "call/thread_pool.hpp"

namespace {

using namespace quarvine;

class PrintResponder final : public Responder {
public:
    void resolve(std::string json) override { done("{\"ok\":" + json + "}"); }
    void reject(std::string json) override { done("{\"err\":" + json + "}"); }
    std::string wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return line_.has_value(); });
        return *line_;
    }

private:
    void done(std::string line) {
        std::lock_guard lock(m_);
        line_ = std::move(line);
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<std::string> line_;
};

class StderrChannels final : public ChannelSink {
public:
    void send(std::uint64_t, std::string json) override {
        std::lock_guard lock(m_);
        std::cerr << json << std::endl;
    }

private:
    std::mutex m_;
};

class ToolApp final : public AppHandle {
public:
    std::optional<std::filesystem::path> resource_dir() const override {
        // The tool sits below the build folder that holds "resources/".
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::nullopt;
        for (auto dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
            if (std::filesystem::is_directory(dir / "resources", ec)) return dir;
            if (dir == dir.root_path()) break;
        }
        return exe.parent_path();
    }
    // No window here: the folder chooser always answers "cancelled".
    void pick_folder(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
};

// The argument text: inline, from a file (@FILE) or from standard input (-).
std::optional<std::string> argument_text(std::string_view arg) {
    if (arg == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    if (arg.starts_with('@')) {
        std::ifstream in(std::string(arg.substr(1)), std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    return std::string(arg);
}

constexpr const char* kUsage =
    "usage: quarvine-invoke NAME JSON-ARGS|@FILE|-\n"
    "       quarvine-invoke --list\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--list") {
        for (const auto& name : app::command_names()) std::cout << name << '\n';
        return 0;
    }
    if (argc != 3) {
        std::cerr << kUsage;
        return 2;
    }
    auto text = argument_text(argv[2]);
    if (!text) {
        std::cerr << "quarvine-invoke: cannot read " << (argv[2] + 1) << "\n";
        return 2;
    }
    nlohmann::json args = nlohmann::json::parse(*text, nullptr, false);
    if (args.is_discarded()) {
        std::cerr << "quarvine-invoke: the arguments are not JSON\n";
        return 2;
    }
    auto pool = std::make_shared<ThreadPool>();
    auto responder = std::make_shared<PrintResponder>();
    ShellHandles handles{std::make_shared<ToolApp>(), app::make_managed_state(), std::make_shared<StderrChannels>(),
                         pool};
    CommandCall call{argv[1], std::move(args), responder, handles};
    if (!app::dispatch_command(std::move(call))) {
        std::cout << "not found" << std::endl;
        return 1;
    }
    std::cout << responder->wait() << std::endl;
    // A worker lets go of its call, and of the pool with it, only after the
    // answer: wait for that, or the last hold on the pool could end on a
    // worker, which cannot join itself.
    pool->wait_idle();
    return 0;
}
