// export_mvr on synthetic shows of 5,000 and 20,000 fixtures (with trusses,
// 50 fixture types of 1 MB each, stored ZIP archives as real GDTF files are,
// and 200 small models that deflate well), measured against a floor in the
// same run: reading every file to embed and writing their bytes after the
// scene's text, through a temporary file flushed and renamed into place, the
// least any export does. Rounds interleave the sides (export 5k, floor 5k,
// export 20k, floor 20k); each figure is the median of the rounds, each
// ratio the median of the rounds' ratios. Peak heap of one export besides.
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "mvr/export_mvr.hpp"
#include "mvr/scene_writer.hpp"
#include "mvr/show_data.hpp"
#include "zip/zip.hpp"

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
using Clock = std::chrono::steady_clock;

constexpr int kTypes = 50;
constexpr std::size_t kTypeSize = 1 << 20;
constexpr int kModels = 200;
constexpr std::size_t kModelSize = 20 << 10;
constexpr int kRounds = 7;

std::string uuid(int kind, int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-0000-4000-8000-%012d", kind, n);
    return buf;
}

// Ten layers of trusses carrying eight fixtures each, the rest in one more
// layer, as the page sends a rigged plan.
std::string synthetic_show(int fixtures) {
    const int trusses = fixtures / 10;
    std::string s = R"({"name":"Bench","positions":[)";
    for (int i = 0; i < 20; ++i)
        s += std::string(i ? "," : "") + R"({"uuid":")" + uuid(7, i) + R"(","name":"Pos )" + std::to_string(i) + "\"}";
    s += R"(],"objects":[)";
    int fixture = 0;
    auto fixture_json = [&](int n) {
        return R"({"type":"MVRFixture","uuid":")" + uuid(1, n) + R"(","name":"Spot )" + std::to_string(n) +
               R"(","matrix":"{1,0,0}{0,1,0}{0,0,1}{)" + std::to_string(n * 250) +
               R"(,0,6000}","classing":null,"children":[],"gdtfSpec":"Fixture )" + std::to_string(n % kTypes) +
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
        for (int t = 0; t < trusses / 10; ++t) {
            int n = layer * (trusses / 10) + t;
            s += std::string(t ? "," : "") + R"({"type":"MVRTruss","uuid":")" + uuid(2, n) + R"(","name":"Truss )" +
                 std::to_string(n) +
                 R"(","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,6000}","length":3,"geometries":[{"fileName":"model )" +
                 std::to_string(n % kModels) + R"(.3ds","matrix":"{1,0,0}{0,1,0}{0,0,1}{0,0,0}"}],"children":[)";
            for (int k = 0; k < 8 && fixture < fixtures; ++k) s += std::string(k ? "," : "") + fixture_json(fixture++);
            s += "]}";
        }
        s += "]}";
    }
    s += R"(,{"type":"MVRLayer","uuid":")" + uuid(3, 99) + R"(","name":"Loose","matrix":"","children":[)";
    for (int k = 0; fixture < fixtures; ++k) s += std::string(k ? "," : "") + fixture_json(fixture++);
    s += "]}]}";
    return s;
}

struct Files {
    fs::path root = fs::temp_directory_path() / ("quarvine-bench-export-" + std::to_string(::getpid()));
    std::vector<mvr::EmbedEntry> list;
    Files() {
        fs::create_directories(root);
        std::mt19937 rng(7);
        // A fixture type is a ZIP archive of compressed parts: its bytes do
        // not deflate again.
        std::vector<std::uint8_t> noise(kTypeSize);
        for (int i = 0; i < kTypes; ++i) {
            for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
            auto archive = zip::Writer::in_memory();
            (void)archive.add("models/body.glb", noise, 0, 0644, zip::Method::stored);
            (void)archive.finish();
            auto bytes = archive.take_bytes();
            auto path = root / ("Fixture " + std::to_string(i) + ".gdtf");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            list.push_back(mvr::EmbedEntry{path.string(), path.filename().string()});
        }
        // Models: vertex lists, which deflate to about a third.
        std::string model(kModelSize, '\0');
        for (int i = 0; i < kModels; ++i) {
            for (auto& c : model) c = static_cast<char>('0' + rng() % 10);
            auto path = root / ("model " + std::to_string(i) + ".3ds");
            std::ofstream(path, std::ios::binary) << model;
            list.push_back(mvr::EmbedEntry{path.string(), path.filename().string()});
        }
    }
    ~Files() { fs::remove_all(root); }
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The floor: every file read once and written after the scene's text to one
// file, flushed and renamed into place.
double floor_ms(const std::string& scene, const Files& files, const fs::path& out) {
    auto start = Clock::now();
    auto temp = files::TempFile::create_beside(out, 0644);
    if (!temp) return -1;
    (void)temp->write(scene.data(), scene.size());
    for (const auto& f : files.list) {
        auto content = files::read_bytes(f.source_path);
        (void)temp->write(content.bytes.data(), content.bytes.size());
    }
    (void)temp->flush_data();
    (void)temp->rename_into_place();
    return ms_since(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Side {
    int fixtures;
    std::string show;
    std::string scene;
    std::vector<double> export_ms, floor_ms, ratios;
    double archive_mb = 0;
    double peak_mb = 0;
    bool ok = true;
};

}  // namespace

int main() {
    Files files;
    std::vector<Side> sides;
    for (int n : {5000, 20000}) {
        Side s{n, synthetic_show(n), {}, {}, {}, {}};
        auto show = mvr::read_show_data(s.show);
        if (!show) {
            std::printf("show data: %s\n", show.error().c_str());
            return 1;
        }
        s.scene = mvr::write_scene_description(*show);
        sides.push_back(std::move(s));
    }
    const fs::path out = files.root / "bench.mvr";
    const fs::path floor_out = files.root / "floor.bin";
    for (int round = 0; round < kRounds; ++round) {
        for (auto& s : sides) {
            const std::size_t base = g_live.load();
            g_peak = base;
            auto start = Clock::now();
            auto r = mvr::export_mvr(s.show, out.string(), files.list);
            s.export_ms.push_back(ms_since(start));
            s.peak_mb = std::max(s.peak_mb, double(g_peak.load() - base) / (1 << 20));
            s.ok = s.ok && r.success && r.missing_gdtf.empty();
            s.archive_mb = double(fs::file_size(out)) / (1 << 20);
            s.floor_ms.push_back(floor_ms(s.scene, files, floor_out));
            s.ratios.push_back(s.export_ms.back() / s.floor_ms.back());
        }
    }
    std::printf("export_mvr against its floor (reading every file and writing it once), median of %d rounds\n",
                kRounds);
    std::printf("%-10s %10s %10s %10s %8s %12s %10s\n", "fixtures", "archive MB", "export ms", "floor ms", "ratio",
                "peak heap MB", "");
    for (const auto& s : sides)
        std::printf("%-10d %10.1f %10.1f %10.1f %8.2f %12.1f %10s\n", s.fixtures, s.archive_mb, median(s.export_ms),
                    median(s.floor_ms), median(s.ratios), s.peak_mb, s.ok ? "" : "(failed)");
    std::vector<double> growth;
    for (int i = 0; i < kRounds; ++i) growth.push_back(sides[1].export_ms[i] / sides[0].export_ms[i]);
    std::printf("growth 5,000 -> 20,000 fixtures: %.2fx for 4x the fixtures (median of the rounds' ratios)\n",
                median(growth));
    return 0;
}
