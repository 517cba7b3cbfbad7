// import_mvr through the dispatcher: time per import and the peak memory of
// one import, for a synthetic rig (5,000 fixtures over 50 GDTF files, 500
// scene objects with models) and for the largest real MVR file at hand.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/commands.hpp"
#include "call/call.hpp"
#include "zip/zip.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarvine;

class NullResponder final : public Responder {
public:
    std::size_t bytes = 0;
    void resolve(std::string json) override { bytes = json.size(); }
    void reject(std::string json) override { bytes = json.size(); }
};

class CountingChannels final : public ChannelSink {
public:
    std::size_t messages = 0;
    void send(std::uint64_t, std::string) override { ++messages; }
};

std::vector<std::uint8_t> noise(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> out(size);
    std::mt19937 rng(seed);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng() % 16);  // compressible, not trivially
    return out;
}

std::string synthetic_scene() {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\">"
        "<UserData/><Scene><AUXData>";
    for (int p = 0; p < 20; ++p)
        s += "<Position uuid=\"00000000-0000-4000-8000-0000000p" + std::to_string(1000 + p) + "\" name=\"Pipe " +
             std::to_string(p) + "\"/>";
    s += "<Symdef uuid=\"sym-truss\" name=\"Truss 3m\"><ChildList>";
    for (int k = 0; k < 4; ++k)
        s += "<Geometry3D fileName=\"model_" + std::to_string(k) + ".glb\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{" +
             std::to_string(k * 750) + ",0,0}</Matrix></Geometry3D>";
    s += "</ChildList></Symdef></AUXData><Layers>";
    for (int layer = 0; layer < 10; ++layer) {
        s += "<Layer uuid=\"layer-" + std::to_string(layer) + "\" name=\"Layer " + std::to_string(layer) +
             "\"><ChildList>";
        for (int i = 0; i < 500; ++i) {
            int n = layer * 500 + i;
            s += "<Fixture uuid=\"fixture-" + std::to_string(n) + "\" name=\"Spot " + std::to_string(n) + "\">";
            s += "<Matrix>{1.000000,0.000000,0.000000}{0.000000,1.000000,0.000000}{0.000000,0.000000,1.000000}{" +
                 std::to_string(n * 10) + ".500000,2000.000000,6000.000000}</Matrix>";
            s += "<GDTFSpec>Maker@Type" + std::to_string(n % 50) + ".gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode>";
            s += "<Position>00000000-0000-4000-8000-0000000p" + std::to_string(1000 + n % 20) + "</Position>";
            s += "<Addresses><Address break=\"0\">" + std::to_string(n * 20 + 1) + "</Address></Addresses>";
            s += "<FixtureID>" + std::to_string(n + 1) + "</FixtureID><FixtureIDNumeric>" + std::to_string(n + 1) +
                 "</FixtureIDNumeric><Color>0.312712,0.329008,100.000000</Color></Fixture>";
        }
        for (int i = 0; i < 50; ++i) {
            int n = layer * 50 + i;
            s += "<SceneObject uuid=\"object-" + std::to_string(n) + "\" name=\"Object " + std::to_string(n) + "\">";
            s += "<Matrix>{1,0,0}{0,1,0}{0,0,1}{" + std::to_string(n * 100) + ",0,0}</Matrix><Geometries>";
            if (n % 2)
                s += "<Symbol uuid=\"inst-" + std::to_string(n) + "\" symdef=\"sym-truss\"/>";
            else
                s += "<Geometry3D fileName=\"model_" + std::to_string(n % 100) + ".glb\"/>";
            s += "</Geometries></SceneObject>";
        }
        s += "</ChildList></Layer>";
    }
    s += "</Layers></Scene></GeneralSceneDescription>\n";
    return s;
}

struct Synthetic {
    fs::path root = fs::temp_directory_path() / "quarvine-bench-import-mvr";
    fs::path file = root / "synthetic.mvr";
    Synthetic() {
        fs::remove_all(root);
        fs::create_directories(root);
        auto writer = zip::Writer::create(file);
        if (!writer) throw std::runtime_error(writer.error());
        auto scene = synthetic_scene();
        std::time_t now = std::time(nullptr);
        (void)writer->add("GeneralSceneDescription.xml",
                          std::span(reinterpret_cast<const std::uint8_t*>(scene.data()), scene.size()), now);
        for (int g = 0; g < 50; ++g) {
            auto data = noise(200 * 1024, static_cast<unsigned>(g));
            (void)writer->add("Maker@Type" + std::to_string(g) + ".gdtf", data, now);
        }
        for (int m = 0; m < 100; ++m) {
            auto data = noise(50 * 1024, static_cast<unsigned>(1000 + m));
            (void)writer->add("model_" + std::to_string(m) + ".glb", data, now);
        }
        auto done = writer->finish();
        if (!done) throw std::runtime_error(done.error());
    }
    ~Synthetic() { fs::remove_all(root); }
};

// The peak resident size since the last reset (Linux: clear_refs 5).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
double current_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void run_import(benchmark::State& state, const fs::path& file, const fs::path& out) {
    auto responder = std::make_shared<NullResponder>();
    auto channels = std::make_shared<CountingChannels>();
    nlohmann::json args = {{"filePath", file.string()},
                           {"gdtfOutputDir", (out / "gdtf-files").string()},
                           {"mvrOutputDir", (out / "MVR").string()},
                           {"modelsOutputDir", (out / "3d files").string()},
                           {"onProgress", "__CHANNEL__:1"}};
    double peak = 0, base = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        malloc_trim(0);  // so memory kept from the last round does not hide this one's
        base = current_mb();
        reset_peak();
        state.ResumeTiming();
        app::dispatch_command(
            CommandCall{"import_mvr", args, responder, ShellHandles{nullptr, nullptr, channels, nullptr}});
        peak = std::max(peak, peak_mb() - base);
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
    state.counters["answer_MB"] = static_cast<double>(responder->bytes) / 1e6;
    state.counters["peak_extra_RSS_MB"] = peak;
    state.counters["progress_msgs"] = static_cast<double>(channels->messages) / static_cast<double>(state.iterations());
    fs::remove_all(out);
}

void BM_ImportSyntheticRig(benchmark::State& state) {
    static Synthetic rig;
    run_import(state, rig.file, rig.root / "out");
}
BENCHMARK(BM_ImportSyntheticRig)->Unit(benchmark::kMillisecond);

void BM_ImportLargestCorpusFile(benchmark::State& state) {
    fs::path dir = fs::path(QUARVINE_TESTDATA) / "mvr";
    fs::path largest;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".mvr" && (largest.empty() || e.file_size() > fs::file_size(largest)))
            largest = e.path();
    if (largest.empty()) {
        state.SkipWithError("no MVR test files");
        return;
    }
    state.SetLabel(largest.filename().string());
    run_import(state, largest, fs::temp_directory_path() / "quarvine-bench-import-corpus");
}
BENCHMARK(BM_ImportLargestCorpusFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
