// Prints, for every GDTF file of the corpus and for a synthetic 15 MB
// description.xml, the time and peak heap of parse_gdtf_file (the archive
// opened, description.xml inflated and read, the summary written), and beside
// it the time and peak heap that libxml2 takes to build a DOM of the same
// description.xml held in memory: the floor. The two run in turns, each on a
// thread (and so a heap) of its own, with the allocator set as the
// application sets it, and the ratio is the median of the rounds' ratios.
// Heap figures count what is allocated during one call (operator new for our
// code, libxml2's allocator hooks for libxml2), in a run of its own: the
// timed rounds count nothing.
//
//   bench_parse_gdtf [corpus folder]   (default: the test corpus; the
//                                       QUARVINE_TESTDATA environment setting
//                                       overrides it)
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "common/allocator.hpp"
#include "gdtf/parse_command.hpp"
#include "lane.hpp"
#include "zip/zip.hpp"

namespace fs = std::filesystem;

// ---- heap accounting -------------------------------------------------------

namespace {
std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<bool> g_counting{false};

void note_alloc(void* p) {
    if (!p || !g_counting.load(std::memory_order_relaxed)) return;
    std::size_t now = g_current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void note_free(void* p) {
    if (p && g_counting.load(std::memory_order_relaxed)) g_current.fetch_sub(malloc_usable_size(p));
}

void* counted_malloc(std::size_t n) {
    void* p = std::malloc(n);
    note_alloc(p);
    return p;
}
void counted_free(void* p) {
    note_free(p);
    std::free(p);
}
void* counted_realloc(void* p, std::size_t n) {
    note_free(p);
    void* q = std::realloc(p, n);
    note_alloc(q ? q : (n == 0 ? nullptr : p));
    return q;
}
char* counted_strdup(const char* s) {
    auto n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(counted_malloc(n));
    if (p) std::memcpy(p, s, n);
    return p;
}

// Peak heap growth while `f` runs, in bytes.
// A block allocated before counting started and freed during it would be
// taken off a count it was never added to: the count starts at a margin.
template <class F>
std::size_t peak_during(F&& f) {
    constexpr std::size_t kMargin = std::size_t{1} << 40;
    g_current.store(kMargin);
    g_peak.store(kMargin);
    g_counting.store(true);
    f();
    g_counting.store(false);
    return g_peak.load() - kMargin;
}
}  // namespace

void* operator new(std::size_t n) {
    void* p = counted_malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

// ---- inputs ----------------------------------------------------------------

namespace {

fs::path corpus_dir(int argc, char** argv) {
    if (argc > 1) return argv[1];
    if (const char* env = std::getenv("QUARVINE_TESTDATA")) return fs::path(env) / "gdtf";
    return fs::path(QUARVINE_TESTDATA) / "gdtf";
}

// A description of about `target` bytes shaped like a large real one: a
// multi-instance geometry tree and many modes whose channels carry logical
// channels and channel functions (the bulk of real files, skipped unread).
std::string synthetic_description(std::size_t target) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\">\n"
        "<FixtureType Name=\"Synthetic\" ShortName=\"Syn\" LongName=\"Synthetic fixture\" "
        "Manufacturer=\"Bench &amp; Co\" Description=\"\" FixtureTypeID=\"00000000-0000-4000-8000-0000000000aa\">\n"
        "<AttributeDefinitions><Attributes>";
    for (int i = 0; i < 200; ++i)
        s += "<Attribute Name=\"Attr" + std::to_string(i) + "\" Pretty=\"A" + std::to_string(i) +
             "\" Feature=\"Control.Control\" PhysicalUnit=\"None\"/>\n";
    s += "</Attributes></AttributeDefinitions>\n<Wheels>";
    for (int w = 0; w < 8; ++w) {
        s += "<Wheel Name=\"Wheel " + std::to_string(w) + "\">";
        for (int k = 0; k < 20; ++k)
            s += "<Slot Name=\"Slot " + std::to_string(k) + "\" Color=\"0.3127,0.3290,100.0\"/>";
        s += "</Wheel>\n";
    }
    s += "</Wheels>\n<Models><Model Name=\"Base\" Length=\"0.5\" Width=\"0.4\" Height=\"0.3\" PrimitiveType=\"Base\"/>"
         "<Model Name=\"Pixel\" Length=\"0.05\" Width=\"0.05\" Height=\"0.01\" File=\"pixel\"/></Models>\n"
         "<Geometries><Geometry Name=\"Base\" Model=\"Base\" Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}\">\n";
    for (int i = 0; i < 100; ++i)
        s += "  <GeometryReference Name=\"Pixel " + std::to_string(i) +
             "\" Geometry=\"Pixel\" "
             "Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}\"><Break DMXBreak=\"1\" DMXOffset=\"" +
             std::to_string(10 + i * 4) + "\"/></GeometryReference>\n";
    s += "</Geometry><Geometry Name=\"Pixel\" Model=\"Pixel\"><Beam Name=\"Beam\" BeamType=\"Wash\"/></Geometry>"
         "</Geometries>\n<DMXModes>\n";
    for (int mode = 0; s.size() < target; ++mode) {
        s += "<DMXMode Name=\"Mode " + std::to_string(mode) + "\" Geometry=\"Base\"><DMXChannels>\n";
        for (int c = 0; c < 400 && s.size() < target; ++c) {
            bool pixel = c % 4 == 0;
            s += "<DMXChannel DMXBreak=\"1\" Offset=\"" + std::to_string(pixel ? 1 + c % 4 : c + 1) + "\" Geometry=\"" +
                 (pixel ? "Pixel" : "Base") +
                 "\" Highlight=\"None\">"
                 "<LogicalChannel Attribute=\"Attr" +
                 std::to_string(c % 200) + "\" Snap=\"No\" Master=\"None\">";
            for (int f = 0; f < 3; ++f)
                s += "<ChannelFunction Name=\"F" + std::to_string(f) + "\" Attribute=\"Attr" + std::to_string(c % 200) +
                     "\" DMXFrom=\"" + std::to_string(f * 85) +
                     "/1\" PhysicalFrom=\"0.000000\" PhysicalTo=\"1.000000\">"
                     "<ChannelSet Name=\"Open\" DMXFrom=\"0/1\"/><ChannelSet Name=\"Closed\" DMXFrom=\"128/1\"/>"
                     "</ChannelFunction>";
            s += "</LogicalChannel></DMXChannel>\n";
        }
        s += "</DMXChannels><Relations/><FTMacros/></DMXMode>\n";
    }
    s += "</DMXModes>\n<PhysicalDescriptions><Properties><Weight Value=\"12.5\"/><LegHeight Value=\"0.1\"/>"
         "</Properties></PhysicalDescriptions>\n</FixtureType>\n</GDTF>\n";
    return s;
}

std::string read_description(const fs::path& gdtf) {
    auto archive = quarvine::zip::Archive::open_file(gdtf);
    if (!archive) return {};
    auto data = archive->read("description.xml");
    if (!data) return {};
    return std::string(data->begin(), data->end());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
    double ours_ms = 0, dom_ms = 0, ratio = 0;
};

// The two sides' threads, for the whole run.
struct Lanes {
    quarvine::bench::Lane ours, dom;
};

Row row(Lanes& lanes, const std::string& name, int rounds, const std::string& gdtf_path) {
    const std::string description = read_description(gdtf_path);
    std::string ours_note, dom_note;
    const auto ours = [&] {
        auto r = quarvine::gdtf::parse_gdtf_file(gdtf_path);
        ours_note = r ? "ok" : r.error().substr(0, 40);
    };
    const auto dom = [&] {
        xmlDocPtr doc = xmlReadMemory(description.data(), static_cast<int>(description.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        dom_note = doc ? "ok" : "not well-formed";
        xmlFreeDoc(doc);
    };
    std::size_t ours_peak = 0, dom_peak = 0;
    lanes.ours.ms_of([&] { ours_peak = peak_during(ours); });
    lanes.dom.ms_of([&] { dom_peak = peak_during(dom); });
    std::vector<double> a, b, ratios;
    for (int i = 0; i < rounds; ++i) {
        a.push_back(lanes.ours.ms_of(ours));
        b.push_back(lanes.dom.ms_of(dom));
        ratios.push_back(a.back() / b.back());
    }
    Row r{median(a), median(b), median(ratios)};
    std::printf("%-72s %10.1f %10.3f %10.1f   %10.3f %10.1f %8.3fx   %s / %s\n", name.c_str(),
                description.size() / 1024.0, r.ours_ms, ours_peak / 1024.0, r.dom_ms, dom_peak / 1024.0, r.ratio,
                ours_note.c_str(), dom_note.c_str());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // As the application does before any thread starts: large blocks are mapped afresh each time.
    quarvine::common::keep_heap_lean();
    xmlMemSetup(counted_free, counted_malloc, counted_realloc, counted_strdup);
    xmlInitParser();
    Lanes lanes;

    std::printf("%-72s %10s %10s %10s   %10s %10s %9s\n", "file", "xml KiB", "parse ms", "peak KiB", "libxml2 ms",
                "peak KiB", "ratio");
    fs::path dir = corpus_dir(argc, argv);
    if (fs::is_directory(dir)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".gdtf") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        // Over the files that parse, the ratio of the summed times: the
        // larger descriptions weigh as much as they cost.
        double ours = 0, dom = 0;
        for (const auto& f : files) {
            Row r = row(lanes, f.filename().string(), 31, f.string());
            if (r.dom_ms > 0.01) {
                ours += r.ours_ms;
                dom += r.dom_ms;
            }
        }
        if (dom > 0)
            std::printf("%-72s %10s %10.3f %10s   %10.3f %10s %8.3fx\n", "corpus, summed", "", ours, "", dom, "",
                        ours / dom);
    } else {
        std::printf("(corpus folder %s absent: only the synthetic file)\n", dir.c_str());
    }

    // The synthetic description, stored in a real archive on disk.
    // Within the largest description the reader takes.
    std::string description = synthetic_description(15u * 1024 * 1024);
    fs::path archive = fs::temp_directory_path() / ("quarvine-bench-" + std::to_string(::getpid()) + ".gdtf");
    {
        auto w = quarvine::zip::Writer::create(archive);
        if (!w) {
            std::fprintf(stderr, "cannot write %s: %s\n", archive.c_str(), w.error().c_str());
            return 1;
        }
        std::vector<std::uint8_t> bytes(description.begin(), description.end());
        if (!w->add("description.xml", bytes, std::time(nullptr)) || !w->finish()) {
            std::fprintf(stderr, "cannot write %s\n", archive.c_str());
            return 1;
        }
    }
    description.clear();
    description.shrink_to_fit();
    row(lanes, "synthetic description.xml (15 MiB)", 5, archive.string());
    fs::remove(archive);
    xmlCleanupParser();
    return 0;
}
