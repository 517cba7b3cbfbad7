// gdtf_get_list fetching and reading a 17,000-entry list from the stand-in
// service on loopback: time per call (request, reading, writing the answer)
// and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/commands.hpp"
#include "call/call.hpp"
#include "stand_in.hpp"

namespace {

using namespace quarvine;

class SizeResponder final : public Responder {
public:
    std::size_t bytes = 0;
    bool ok = false;
    void resolve(std::string json) override {
        ok = true;
        bytes = json.size();
    }
    void reject(std::string json) override { bytes = json.size(); }
};

long peak_rss_kb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

long current_rss_kb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_GetList17000(benchmark::State& state) {
    ::setenv("no_proxy", "127.0.0.1", 1);
    testing::StandIn server;
    ::setenv("QUARVINE_SHARE_BASE_URL", (server.base() + "/list-big").c_str(), 1);
    ShellHandles handles{nullptr, app::make_managed_state(), nullptr, nullptr};  // no runtime: runs inline
    auto once = [&] {
        auto r = std::make_shared<SizeResponder>();
        app::dispatch_command(CommandCall{"gdtf_get_list", InvokePayload(nlohmann::json::object()), r, handles});
        return r;
    };
    const long before = current_rss_kb();
    once();  // the stand-in builds its list on the first request
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto r = once();
        if (!r->ok) {
            state.SkipWithError("gdtf_get_list was rejected");
            break;
        }
        bytes = r->bytes;
    }
    state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
    // The peak is the process's high-water mark; the difference to the
    // resident size before the first call is what one call needs.
    state.counters["rss_before_MB"] = static_cast<double>(before) / 1024.0;
}
BENCHMARK(BM_GetList17000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
