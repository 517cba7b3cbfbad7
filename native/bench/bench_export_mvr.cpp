// export_mvr on a synthetic show of 5,000 fixtures and 500 trusses with 50
// embedded files of 1 MB: time per export and peak heap held during it,
// plus the reading and the scene writing on their own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>

#include "mvr/export_mvr.hpp"
#include "mvr/scene_writer.hpp"
#include "mvr/show_data.hpp"

// Heap accounting for this program: the live bytes and their peak, so the
// figure is the export's own high-water mark rather than the process's.
namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted_alloc(std::size_t n) {
    void* p = std::malloc(n + sizeof(std::max_align_t));
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    std::size_t live = g_live.fetch_add(n, std::memory_order_relaxed) + n;
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(p) + sizeof(std::max_align_t);
}

void counted_free(void* p) {
    if (!p) return;
    void* base = static_cast<char*>(p) - sizeof(std::max_align_t);
    g_live.fetch_sub(*static_cast<std::size_t*>(base), std::memory_order_relaxed);
    std::free(base);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

namespace fs = std::filesystem;
using namespace quarvine;

constexpr int kFixtures = 5000;
constexpr int kTrusses = 500;
constexpr int kFiles = 50;
constexpr std::size_t kFileSize = 1 << 20;

std::string uuid(int kind, int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-0000-4000-8000-%012d", kind, n);
    return buf;
}

// Ten layers; trusses carry their share of the fixtures as children, the
// rest hang in the layers directly, as the page sends a rigged plan.
std::string synthetic_show() {
    std::string s = R"({"name":"Bench","positions":[)";
    for (int i = 0; i < 20; ++i)
        s += std::string(i ? "," : "") + R"({"uuid":")" + uuid(7, i) + R"(","name":"Pos )" + std::to_string(i) + "\"}";
    s += R"(],"objects":[)";
    int fixture = 0;
    auto fixture_json = [&](int n) {
        return R"({"type":"MVRFixture","uuid":")" + uuid(1, n) + R"(","name":"Spot )" + std::to_string(n) +
               R"(","matrix":"{1,0,0}{0,1,0}{0,0,1}{)" + std::to_string(n * 250) +
               R"(,0,6000}","classing":null,"children":[],"gdtfSpec":"Fixture )" + std::to_string(n % kFiles) +
               R"(.gdtf","gdtfMode":"Standard","fixtureID":")" + std::to_string(n + 1) + R"(","fixtureIDNumeric":)" +
               std::to_string(n + 1) + R"(,"addresses":[{"universe":)" + std::to_string(n / 20 + 1) + R"(,"address":)" +
               std::to_string((n % 20) * 24 + 1) +
               R"(,"breakId":0}],"layerColor":null,"length":null,"unitNumber":1,"focus":null,"mvrPosition":")" +
               uuid(7, n % 20) +
               R"(","color":{"x":0.3127,"y":0.329,"Y":100},"dmxInvertPan":false,"dmxInvertTilt":false,"function":"Key","customId":null,"multipatch":null,"castShadow":true})";
    };
    for (int layer = 0; layer < 10; ++layer) {
        s += std::string(layer ? "," : "") + R"({"type":"MVRLayer","uuid":")" + uuid(3, layer) + R"(","name":"Layer )" +
             std::to_string(layer) + R"(","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}","layerColor":"#ff8800","children":[)";
        for (int t = 0; t < kTrusses / 10; ++t) {
            int n = layer * (kTrusses / 10) + t;
            s +=
                std::string(t ? "," : "") + R"({"type":"MVRTruss","uuid":")" + uuid(2, n) + R"(","name":"Truss )" +
                std::to_string(n) +
                R"(","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,6000}","length":3,"geometries":[{"fileName":"truss3m.glb","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}"}],"children":[)";
            for (int k = 0; k < 8; ++k) s += std::string(k ? "," : "") + fixture_json(fixture++);
            s += "]}";
        }
        s += "]}";
    }
    // The remaining fixtures hang in one more layer of their own.
    s += R"(,{"type":"MVRLayer","uuid":")" + uuid(3, 99) + R"(","name":"Loose","matrix":"","children":[)";
    for (int k = 0; fixture < kFixtures; ++k) s += std::string(k ? "," : "") + fixture_json(fixture++);
    s += "]}]}";
    return s;
}

struct Scene {
    fs::path root = fs::temp_directory_path() / "quarvine-bench-export";
    std::string show = synthetic_show();
    std::vector<mvr::EmbedEntry> files;
    Scene() {
        fs::create_directories(root);
        std::mt19937 rng(7);
        std::string data(kFileSize, '\0');
        for (int i = 0; i < kFiles; ++i) {
            // Archives inside archives: the bytes do not compress.
            for (auto& c : data) c = static_cast<char>(rng());
            auto path = root / ("Fixture " + std::to_string(i) + ".gdtf");
            std::ofstream(path, std::ios::binary) << data;
            files.push_back(mvr::EmbedEntry{path.string(), path.filename().string()});
        }
    }
    ~Scene() { fs::remove_all(root); }
};

Scene& scene() {
    static Scene s;
    return s;
}

void report_peak(benchmark::State& state, std::size_t base) {
    state.counters["peak_heap_MB"] = double(g_peak.load() - base) / (1 << 20);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["max_rss_MB"] = double(ru.ru_maxrss) / 1024;
}

void BM_ReadShowData(benchmark::State& state) {
    const auto& s = scene();
    std::size_t base = g_live.load();
    g_peak = base;
    for (auto _ : state) {
        auto show = mvr::read_show_data(s.show);
        if (!show) state.SkipWithError(show.error().c_str());
        benchmark::DoNotOptimize(show);
    }
    state.counters["show_json_MB"] = double(s.show.size()) / (1 << 20);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.show.size()));
    report_peak(state, base);
}

void BM_WriteSceneDescription(benchmark::State& state) {
    auto show = mvr::read_show_data(scene().show);
    std::size_t xml = 0;
    for (auto _ : state) {
        auto text = mvr::write_scene_description(*show);
        xml = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["scene_xml_MB"] = double(xml) / (1 << 20);
}

void BM_ExportMvr(benchmark::State& state) {
    const auto& s = scene();
    const std::string out = (s.root / "bench.mvr").string();
    std::size_t base = g_live.load();
    g_peak = base;
    for (auto _ : state) {
        auto r = mvr::export_mvr(s.show, out, s.files);
        if (!r.success || !r.missing_gdtf.empty()) state.SkipWithError(r.error.value_or("files left out").c_str());
    }
    state.counters["archive_MB"] = double(fs::file_size(out)) / (1 << 20);
    report_peak(state, base);
}

}  // namespace

BENCHMARK(BM_ReadShowData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSceneDescription)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportMvr)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
