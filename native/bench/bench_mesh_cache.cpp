// read_cached_mesh answering a 10 MB entry: MB of payload per second through
// the dispatcher (the answer is a JSON array of numbers) and peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/commands.hpp"
#include "call/call.hpp"
#include "local/local.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarvine;

class NullResponder final : public Responder {
public:
    // Length of the last answer; a rejection stores its size here too, so a tiny answer_MB points
    // to a rejected read.
    std::size_t bytes = 0;
    void resolve(std::string json) override { bytes = json.size(); }
    void reject(std::string json) override { bytes = json.size(); }
};

struct Fixture {
    fs::path root = fs::temp_directory_path() / "quarvine-bench-mesh";
    std::string source = (root / "model.glb").string();
    Fixture() {
        fs::create_directories(root);
        std::ofstream(source) << "model";
        std::vector<std::uint8_t> data(10 * 1000 * 1000);
        // The fixed seed gives the same bytes on each run, so the JSON length, which depends on
        // each number's digits, stays comparable.
        std::mt19937 rng(1);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        local::write_cached_mesh(root.string(), source, "bench", data);
    }
    ~Fixture() { fs::remove_all(root); }
};

// Linux reports ru_maxrss in kilobytes, as a high-water mark that never falls: the fixture's 10 MB
// buffer counts towards it as well.
long peak_rss_kb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

void BM_ReadCachedMesh10MB(benchmark::State& state) {
    // Google Benchmark may enter this function several times while it settles the iteration count;
    // static keeps the entry from being written again.
    static Fixture fixture;
    auto responder = std::make_shared<NullResponder>();
    nlohmann::json args = {{"dataDir", fixture.root.string()}, {"sourcePath", fixture.source}, {"cacheKey", "bench"}};
    for (auto _ : state) {
        app::dispatch_command(CommandCall{"read_cached_mesh", args, responder, {}});
        benchmark::DoNotOptimize(responder->bytes);
    }
    // Counts the stored bytes, not the longer JSON text, so the factor must equal the size of the
    // fixture's data.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 10 * 1000 * 1000);
    state.counters["answer_MB"] = static_cast<double>(responder->bytes) / 1e6;
    state.counters["peak_RSS_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
}
BENCHMARK(BM_ReadCachedMesh10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
