// import_mvr through the dispatcher, measured against `unzip -o` of the same
// archive into an empty folder in the same run (the floor: reading and
// writing every member once), and against itself as the scene grows.
// Prints a table; each figure is the median of several runs.
//
//   show-like        896 members, about 2.7 MB: 45 GDTF files and 850 small
//                    models under 1,000 objects, the shape of a real show
//   5,000 fixtures   5,000 fixtures, 500 scene objects, 2,000 model files
//   corpus           the largest real MVR file at hand (skipped when absent)
//   growth           5,000 and 20,000 fixtures without model files: how the
//                    scene reading alone scales
#include <libxml/parser.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "call/call.hpp"
#include "call/thread_pool.hpp"
#include "common/allocator.hpp"
#include "mvr/scene_reader.hpp"
#include "shell/path_scope.hpp"
#include "zip/zip.hpp"

namespace {

// Where the imports may read and write, stated as quarvine-invoke states it:
// the temporary folder, the shared test files and the folders named on the
// command line (set in main).
std::shared_ptr<const quarvine::PathScope> g_paths;

namespace fs = std::filesystem;
using namespace quarvine;
using Clock = std::chrono::steady_clock;

class NullResponder final : public Responder {
public:
    std::size_t bytes = 0;
    bool ok = false;
    void resolve(std::string json) override {
        bytes = json.size();
        ok = json.find("\"success\":true") != std::string::npos;
    }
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

struct Rig {
    int fixtures = 0;
    int scene_objects = 0;
    int models = 0;       // model files in the archive
    int gdtf_files = 50;  // GDTF files in the archive
    std::size_t model_size = 50 * 1024;
    std::size_t gdtf_size = 200 * 1024;
};

std::string scene_text(const Rig& rig) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\">"
        "<UserData/><Scene><AUXData>";
    for (int p = 0; p < 20; ++p)
        s += "<Position uuid=\"00000000-0000-4000-8000-0000000p" + std::to_string(1000 + p) + "\" name=\"Pipe " +
             std::to_string(p) + "\"/>";
    s += "</AUXData><Layers>";
    const int layers = 10;
    for (int layer = 0; layer < layers; ++layer) {
        s += "<Layer uuid=\"layer-" + std::to_string(layer) + "\" name=\"Layer " + std::to_string(layer) +
             "\"><ChildList>";
        for (int i = layer; i < rig.fixtures; i += layers) {
            s += "<Fixture uuid=\"fixture-" + std::to_string(i) + "\" name=\"Spot " + std::to_string(i) + "\">";
            s += "<Matrix>{1.000000,0.000000,0.000000}{0.000000,1.000000,0.000000}{0.000000,0.000000,1.000000}{" +
                 std::to_string(i * 10) + ".500000,2000.000000,6000.000000}</Matrix>";
            s += "<GDTFSpec>Maker@Type" + std::to_string(i % std::max(1, rig.gdtf_files)) +
                 ".gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode>";
            s += "<Position>00000000-0000-4000-8000-0000000p" + std::to_string(1000 + i % 20) + "</Position>";
            s += "<Addresses><Address break=\"0\">" + std::to_string(i * 20 + 1) + "</Address></Addresses>";
            s += "<FixtureID>" + std::to_string(i + 1) + "</FixtureID><FixtureIDNumeric>" + std::to_string(i + 1) +
                 "</FixtureIDNumeric><Color>0.312712,0.329008,100.000000</Color></Fixture>";
        }
        for (int i = layer; i < rig.scene_objects; i += layers) {
            s += "<SceneObject uuid=\"object-" + std::to_string(i) + "\" name=\"Object " + std::to_string(i) + "\">";
            s += "<Matrix>{1,0,0}{0,1,0}{0,0,1}{" + std::to_string(i * 100) + ",0,0}</Matrix><Geometries>";
            // Every model file is used; objects share them round robin.
            for (int m = i; m < std::max(rig.models, i + 1) && rig.models > 0; m += rig.scene_objects)
                s += "<Geometry3D fileName=\"model_" + std::to_string(m % rig.models) + ".glb\"/>";
            s += "</Geometries></SceneObject>";
        }
        s += "</ChildList></Layer>";
    }
    s += "</Layers></Scene></GeneralSceneDescription>\n";
    return s;
}

fs::path make_archive(const Rig& rig, const fs::path& file) {
    auto writer = zip::Writer::create(file);
    if (!writer) throw std::runtime_error(writer.error());
    auto scene = scene_text(rig);
    std::time_t now = std::time(nullptr);
    (void)writer->add("GeneralSceneDescription.xml",
                      std::span(reinterpret_cast<const std::uint8_t*>(scene.data()), scene.size()), now);
    for (int g = 0; g < rig.gdtf_files; ++g)
        (void)writer->add("Maker@Type" + std::to_string(g) + ".gdtf", noise(rig.gdtf_size, static_cast<unsigned>(g)),
                          now);
    for (int m = 0; m < rig.models; ++m)
        (void)writer->add(
            "model_" + std::to_string(m) + ".glb",
            noise(rig.model_size + static_cast<std::size_t>(m % 7) * 256, static_cast<unsigned>(1000 + m)), now);
    auto done = writer->finish();
    if (!done) throw std::runtime_error(done.error());
    return file;
}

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

struct ImportFigures {
    double ms = 0;
    double peak_extra_mb = 0;
    double answer_mb = 0;
    bool ok = false;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each run starts with empty output folders, as a first import does.
ImportFigures time_import(const fs::path& file, const fs::path& out, int runs) {
    nlohmann::json args = {{"filePath", file.string()},
                           {"gdtfOutputDir", (out / "gdtf-files").string()},
                           {"mvrOutputDir", (out / "MVR").string()},
                           {"modelsOutputDir", (out / "3d files").string()},
                           {"onProgress", "__CHANNEL__:1"}};
    ImportFigures f;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        fs::remove_all(out);
        malloc_trim(0);
        const double base = current_mb();
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
        auto responder = std::make_shared<NullResponder>();
        auto channels = std::make_shared<CountingChannels>();
        auto start = Clock::now();
        app::dispatch_command(
            CommandCall{"import_mvr", args, responder, ShellHandles{nullptr, nullptr, channels, nullptr, g_paths}});
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        f.peak_extra_mb = std::max(f.peak_extra_mb, peak_mb() - base);
        f.answer_mb = static_cast<double>(responder->bytes) / 1e6;
        f.ok = responder->ok;
    }
    fs::remove_all(out);
    f.ms = median(times);
    return f;
}

double time_unzip(const fs::path& file, const fs::path& out, int runs) {
    std::vector<double> times;
    const std::string command = "unzip -qo '" + file.string() + "' -d '" + out.string() + "' > /dev/null 2>&1";
    for (int i = 0; i < runs; ++i) {
        fs::remove_all(out);
        fs::create_directories(out);
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return -1;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    fs::remove_all(out);
    return median(times);
}

std::size_t members(const fs::path& file) {
    auto a = zip::Archive::open_file(file);
    return a ? a->size() : 0;
}

// Leaves `mb` megabytes of another program's data unwritten on the disk of
// `dir` (written, never flushed), as a busy machine has.
void leave_unwritten_data(const fs::path& dir, int mb) {
    std::ofstream out(dir / "other-program.bin", std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20, 'x');
    for (int i = 0; i < mb; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// The import and `unzip -o` in turns (so a change in the machine's load
// falls on both sides of each pair); the ratio is the median of the pairs'.
// With `other_mb`, each run follows that much of another program's unwritten
// data: the import flushes only its own files, so it should not pay for them.
void row_against_unzip(const std::string& label, const fs::path& file, const fs::path& work, int runs,
                       int other_mb = 0) {
    std::vector<double> unzip_ms, import_ms, ratios;
    ImportFigures f;
    for (int i = 0; i < runs; ++i) {
        if (other_mb) leave_unwritten_data(work, other_mb);
        unzip_ms.push_back(time_unzip(file, work / "unzip", 1));
        if (other_mb) leave_unwritten_data(work, other_mb);
        ImportFigures one = time_import(file, work / "import", 1);
        import_ms.push_back(one.ms);
        ratios.push_back(one.ms / unzip_ms.back());
        f.peak_extra_mb = std::max(f.peak_extra_mb, one.peak_extra_mb);
        f.answer_mb = one.answer_mb;
        f.ok = one.ok;
    }
    if (other_mb) fs::remove(work / "other-program.bin");
    std::printf("%-34s %8zu %8.2f %10.1f %10.1f %7.2fx %9.1f %9.2f %s\n", label.c_str(), members(file),
                static_cast<double>(fs::file_size(file)) / 1e6, median(unzip_ms), median(import_ms), median(ratios),
                f.peak_extra_mb, f.answer_mb, f.ok ? "" : "(import failed)");
}

fs::path largest_corpus_file() {
    fs::path largest;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(QUARVINE_TESTDATA) / "mvr", ec))
        if (e.path().extension() == ".mvr" && (largest.empty() || e.file_size() > fs::file_size(largest)))
            largest = e.path();
    return largest;
}

// The scene text of an archive, read with our archive reader.
std::string scene_of(const fs::path& file) {
    auto archive = zip::Archive::open_file(file);
    if (!archive) return {};
    auto data = archive->read("GeneralSceneDescription.xml");
    return data ? std::string(data->begin(), data->end()) : std::string();
}

double ms_of(const std::function<void()>& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Scene reading without files: import_mvr with no output folders (the file
// opened, the scene read out of the archive, counted and read, the records
// written as the answer) against its floor, the same scene read out of the
// archive and built into a libxml2 DOM; and the scene reader alone against
// the DOM alone, on the text in memory. The sides run in turns, and each
// ratio is the median of the rounds' ratios.
void row_scene_against_dom(const std::string& label, const fs::path& file, int runs) {
    const std::string text = scene_of(file);
    nlohmann::json args = {{"filePath", file.string()}, {"onProgress", "__CHANNEL__:1"}};
    auto channels = std::make_shared<CountingChannels>();
    const auto dom = [](const std::string& xml) {
        xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlFreeDoc(doc);
    };
    std::vector<double> imp, floor, reader, dom_ms, r_import, r_reader;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        imp.push_back(ms_of([&] {
            auto responder = std::make_shared<NullResponder>();
            app::dispatch_command(
                CommandCall{"import_mvr", args, responder, ShellHandles{nullptr, nullptr, channels, nullptr, g_paths}});
            ok = ok && responder->ok;
        }));
        floor.push_back(ms_of([&] { dom(scene_of(file)); }));
        reader.push_back(ms_of([&] {
            mvr::ImportProgressContext ctx;
            const auto counts = mvr::count_scene(text);
            ctx.total = counts.counted;
            auto read = mvr::read_scene_description(text, ctx, counts.objects);
            (void)read;
        }));
        dom_ms.push_back(ms_of([&] { dom(text); }));
        r_import.push_back(imp.back() / floor.back());
        r_reader.push_back(reader.back() / dom_ms.back());
    }
    std::printf("%-34s %8.2f %10.2f %10.2f %7.2fx %10.2f %10.2f %7.2fx %s\n", label.c_str(),
                static_cast<double>(text.size()) / 1e6, median(imp), median(floor), median(r_import), median(reader),
                median(dom_ms), median(r_reader), ok ? "" : "(import failed)");
}

// Heap bytes in use (every arena, and the blocks mapped on their own).
double in_use_mb() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1e6;
}

// Ten imports of `file` in this process, on a worker pool as the application
// runs them, with nothing given back between them: the peak resident size
// (never reset) after the 1st and the 10th, and what the allocator holds.
// When the heap in use returns to where it was while the resident size stays
// up, the growth is freed memory the allocator's arenas keep, not a leak.
int repeated_imports(const fs::path& file, const fs::path& out) {
    nlohmann::json args = {{"filePath", file.string()},
                           {"gdtfOutputDir", (out / "gdtf-files").string()},
                           {"mvrOutputDir", (out / "MVR").string()},
                           {"modelsOutputDir", (out / "3d files").string()},
                           {"onProgress", "__CHANNEL__:1"}};
    common::keep_heap_lean();  // as the application starts
    auto pool = std::make_shared<ThreadPool>();
    auto channels = std::make_shared<CountingChannels>();
    const double base_rss = current_mb(), base_used = in_use_mb();
    std::vector<double> peaks, used;
    bool ok = true;
    for (int i = 0; i < 10; ++i) {
        fs::remove_all(out);
        auto responder = std::make_shared<NullResponder>();
        app::dispatch_command(
            CommandCall{"import_mvr", args, responder, ShellHandles{nullptr, nullptr, channels, pool, g_paths}});
        pool->wait_idle();
        ok = ok && responder->ok;
        peaks.push_back(peak_mb());
        used.push_back(in_use_mb());
    }
    fs::remove_all(out);
    const double rss = current_mb();
    malloc_trim(0);
    std::printf(
        "\nten imports of rig5k in one process (worker pool, nothing given back between): resident %.1f MB before; "
        "peak %.1f MB after the 1st, %.1f MB after the 10th; heap in use %.1f MB before, %.1f MB after the 1st, "
        "%.1f MB after the 10th; resident after the 10th %.1f MB, %.1f MB once the allocator returns its free "
        "memory%s\n",
        base_rss, peaks.front(), peaks.back(), base_used, used.front(), used.back(), rss, current_mb(),
        ok ? "" : " (an import failed)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    common::keep_heap_lean();  // as the application starts
    std::vector<fs::path> allowed = {fs::temp_directory_path(), fs::path(QUARVINE_TESTDATA)};
    for (int i = 2; i < argc; ++i) allowed.push_back(fs::absolute(argv[i]).parent_path());
    auto authority = shell::folder_authority(allowed);
    if (!authority) {
        std::fprintf(stderr, "bench_import_mvr: %s\n", authority.error().c_str());
        return 2;
    }
    g_paths = shell::authority_path_scope(*authority);
    if (argc == 4 && std::string(argv[1]) == "--repeated") return repeated_imports(argv[2], argv[3]);
    const fs::path work = fs::temp_directory_path() / ("quarvine-bench-import-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const int runs = 7;

    Rig show_like;  // 896 members, about 2.7 MB
    show_like.fixtures = 600;
    show_like.scene_objects = 400;
    show_like.models = 850;
    show_like.model_size = 3000;
    show_like.gdtf_files = 45;
    show_like.gdtf_size = 24 * 1024;
    Rig rig5k;
    rig5k.fixtures = 5000;
    rig5k.scene_objects = 500;
    rig5k.models = 2000;
    rig5k.model_size = 8 * 1024;
    Rig bare5k, bare20k;  // the scene alone
    bare5k.fixtures = 5000;
    bare20k.fixtures = 20000;
    bare5k.gdtf_files = bare20k.gdtf_files = 50;
    bare5k.gdtf_size = bare20k.gdtf_size = 1024;

    std::printf("import_mvr against unzip -o of the same archive into an empty folder (median of %d paired runs)\n",
                runs);
    std::printf("%-34s %8s %8s %10s %10s %8s %9s %9s\n", "archive", "members", "MB", "unzip ms", "import ms", "ratio",
                "peak MB", "answer MB");
    row_against_unzip("show-like (896 members)", make_archive(show_like, work / "show-like.mvr"), work, runs);
    row_against_unzip("5,000 fixtures, 2,000 models", make_archive(rig5k, work / "rig5k.mvr"), work, runs);
    if (auto corpus = largest_corpus_file(); !corpus.empty())
        row_against_unzip("corpus: " + corpus.filename().string(), corpus, work, runs);
    else
        std::printf("%-34s skipped: no MVR test files at %s\n", "corpus", QUARVINE_TESTDATA "/mvr");

    std::printf("the same, each run after 300 MB of another program's unwritten data on the same disk\n");
    row_against_unzip("show-like (896 members)", work / "show-like.mvr", work, runs, 300);
    row_against_unzip("5,000 fixtures, 2,000 models", work / "rig5k.mvr", work, runs, 300);

    std::printf(
        "\nscene reading without files against the libxml2 DOM of the same scene (median of %d rounds' ratios)\n",
        runs * 3);
    std::printf("%-34s %8s %10s %10s %8s %10s %10s %8s\n", "scene", "XML MB", "import ms", "floor ms", "ratio",
                "reader ms", "DOM ms", "ratio");
    {
        std::error_code ec;
        std::vector<fs::path> corpus;
        for (const auto& e : fs::directory_iterator(fs::path(QUARVINE_TESTDATA) / "mvr", ec))
            if (e.path().extension() == ".mvr") corpus.push_back(e.path());
        std::sort(corpus.begin(), corpus.end());
        for (const auto& f : corpus) row_scene_against_dom("corpus: " + f.filename().string(), f, runs * 3);
        row_scene_against_dom("5,000 fixtures, 500 objects", work / "rig5k.mvr", runs * 3);
    }

    // Ten imports of one show in a fresh process of their own, on a worker
    // pool as the application runs them, nothing given back in between.
    {
        const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "' --repeated '" +
                                    (work / "rig5k.mvr").string() + "' '" + (work / "import").string() + "'";
        std::fflush(stdout);
        if (std::system(command.c_str()) != 0) std::printf("\nrepeated imports: the child process failed\n");
    }

    // The two sizes run in turns, so a change in the machine's load falls on
    // both sides of each pair; the growth is the median of the pairs' ratios.
    const fs::path file5 = make_archive(bare5k, work / "bare5k.mvr");
    const fs::path file20 = make_archive(bare20k, work / "bare20k.mvr");
    std::vector<double> t5, t20, ratios;
    for (int i = 0; i < runs; ++i) {
        t5.push_back(time_import(file5, work / "import", 1).ms);
        t20.push_back(time_import(file20, work / "import", 1).ms);
        ratios.push_back(t20.back() / t5.back());
    }
    std::printf(
        "\ngrowth with the scene (no model files): 5,000 fixtures %.1f ms, 20,000 fixtures %.1f ms: %.2fx "
        "for 4x the objects (median of %d paired runs)\n",
        median(t5), median(t20), median(ratios), runs);
    fs::remove_all(work);
    return 0;
}
