// quarvine-invoke [--allow DIR]... NAME ARGS: calls dispatch_command as the
// page's bridge does and prints {"ok":VALUE}, {"err":VALUE} or "not found".
// ARGS is the JSON argument object itself, @FILE (read from that file) or -
// (standard input): a real show's export input is far larger than one
// command-line argument may be. Channel messages go to standard error as JSON
// lines. The commands act only on paths inside the folders the caller allows,
// as the window's commands act only inside the data folder and what the user
// picked: each --allow DIR, and each folder of QUARVINE_INVOKE_ALLOW (a list
// separated by ":"); with none, every path is refused.
// quarvine-invoke --list: every command name, one a line, in table order.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "app/commands.hpp"
#include "call/call.hpp"
#include "call/thread_pool.hpp"
#include "shell/path_scope.hpp"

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
    "usage: quarvine-invoke [--allow DIR]... NAME JSON-ARGS|@FILE|-\n"
    "       quarvine-invoke --list\n"
    "Paths the commands are given must lie inside an allowed folder (links resolved): each --allow DIR\n"
    "and each folder of QUARVINE_INVOKE_ALLOW (separated by \":\"). With none, every path is refused.\n";

// The folders of QUARVINE_INVOKE_ALLOW.
std::vector<std::filesystem::path> allowed_from_environment() {
    std::vector<std::filesystem::path> out;
    const char* list = std::getenv("QUARVINE_INVOKE_ALLOW");
    if (list == nullptr) return out;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto item = rest.substr(0, colon);
        if (!item.empty()) out.emplace_back(std::string(item));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--list") {
        for (const auto& name : app::command_names()) std::cout << name << '\n';
        return 0;
    }
    auto allowed = allowed_from_environment();
    int at = 1;
    while (at + 1 < argc && std::string_view(argv[at]) == "--allow") {
        allowed.emplace_back(argv[at + 1]);
        at += 2;
    }
    if (argc - at != 2) {
        std::cerr << kUsage;
        return 2;
    }
    const char* name = argv[at];
    const char* arg = argv[at + 1];
    auto text = argument_text(arg);
    if (!text) {
        std::cerr << "quarvine-invoke: cannot read " << (arg + 1) << "\n";
        return 2;
    }
    auto authority = shell::folder_authority(allowed);
    if (!authority) {
        std::cerr << "quarvine-invoke: " << authority.error() << "\n";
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
                         pool, shell::authority_path_scope(*authority)};
    // allow_data_folder widens the tool's scope as it widens the window's.
    handles.state->manage(*authority);
    CommandCall call{name, std::move(args), responder, handles};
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
