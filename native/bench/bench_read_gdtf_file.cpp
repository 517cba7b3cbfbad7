// read_gdtf_file answering a 10 MB archive entry (DEFLATE): time per call
// through the dispatcher (open, inflate, CRC check, JSON array of numbers)
// and peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <random>

#include "app/commands.hpp"
#include "call/call.hpp"
#include "zip/zip.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarvine;

constexpr std::size_t kEntrySize = 10 * 1000 * 1000;

class NullResponder final : public Responder {
public:
    std::size_t bytes = 0;
    // Stays false until a call is resolved, which lets the benchmark tell an answer from a
    // rejection.
    bool ok = false;
    void resolve(std::string json) override {
        bytes = json.size();
        ok = true;
    }
    void reject(std::string json) override { bytes = json.size(); }
};

struct Fixture {
    // The process id keeps simultaneous runs from sharing one folder, which the first to exit
    // would delete.
    fs::path root = fs::temp_directory_path() / ("quarvine-bench-gdtf-" + std::to_string(::getpid()));
    std::string archive = (root / "fixture.gdtf").string();
    Fixture() {
        fs::create_directories(root);
        // Mesh-like content: compressible, but not trivially.
        std::vector<std::uint8_t> data(kEntrySize);
        std::mt19937 rng(1);
        // In each block of 16 bytes the first 10 repeat the block number's low byte and the last 6
        // are random: byte 37 (37 % 16 = 5) is 37 / 16 = 2, byte 42 (42 % 16 = 10) is random.
        // About 3.75 MB thus stays incompressible.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = (i % 16 < 10) ? static_cast<std::uint8_t>(i / 16) : static_cast<std::uint8_t>(rng());
        auto w = zip::Writer::create(archive);
        w->add("description.xml", std::vector<std::uint8_t>{'<', 'G', '/', '>'}, 0);
        w->add("models/gltf/Body.glb", data, 0);
        w->finish();
    }
    ~Fixture() { fs::remove_all(root); }
};

long peak_rss_kb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

void BM_ReadGdtfFile10MB(benchmark::State& state) {
    static Fixture fixture;
    auto responder = std::make_shared<NullResponder>();
    nlohmann::json args = {{"gdtfPath", fixture.archive}, {"filePath", "models/gltf/Body.glb"}};
    for (auto _ : state) {
        app::dispatch_command(CommandCall{"read_gdtf_file", args, responder, {}});
        benchmark::DoNotOptimize(responder->bytes);
    }
    // A rejection's short text would otherwise pass for a very fast read.
    if (!responder->ok) state.SkipWithError("read_gdtf_file rejected the call");
    // The rate is in inflated bytes, whatever the entry takes up in the archive.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEntrySize));
    state.counters["answer_MB"] = static_cast<double>(responder->bytes) / 1e6;
    // Kilobytes over 1024 give MiB, while answer_MB divides by a million, so the two units differ
    // by about 5 percent.
    state.counters["peak_RSS_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
}
BENCHMARK(BM_ReadGdtfFile10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
