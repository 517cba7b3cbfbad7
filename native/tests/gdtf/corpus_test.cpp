// Real GDTF files made by other tools: every file parses or fails with one of
// the command's texts, and what the summaries say agrees with the files.
// Skipped, saying so, when the corpus folder is absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "gdtf/description.hpp"
#include "gdtf/footprint.hpp"
#include "harness.hpp"
#include "zip/zip.hpp"

namespace fs = std::filesystem;
namespace gdtf = quarvine::gdtf;
namespace zip = quarvine::zip;
using quarvine::testing::Harness;

namespace {

fs::path corpus_dir() { return quarvine::testing::testdata_dir() / "gdtf"; }

// A macro, so that the skip acts in the body of the test itself. Each test puts it first, because
// listing an absent folder would throw.
#define REQUIRE_CORPUS() QUARVINE_SKIP_WITHOUT(corpus_dir())

fs::path corpus_file(const std::string& name) { return corpus_dir() / name; }

// On failure only error is filled and fixture stays null, so check ok before looking into fixture.
struct Parsed {
    bool ok = false;
    std::string error;
    nlohmann::json fixture;  // the summary's fixtureType
};

// Runs the real command through the harness, so the tests see what the page would get, failures
// included.
Parsed parse(Harness& h, const fs::path& path) {
    auto out = h.call("parse_gdtf_file", {{"path", path.string()}});
    Parsed p;
    p.ok = out.ok;
    if (!out.ok) {
        p.error = out.error();
        return p;
    }
    // The answer's "data" is a string that itself holds JSON, which is why it is parsed a second
    // time here.
    p.fixture = nlohmann::json::parse(out.value()["data"].get<std::string>())["fixtureType"];
    return p;
}

// The records of a corpus file, read through the project's archive reader.
gdtf::FixtureType records(const fs::path& path) {
    // This path goes round the command, which gives the tests a second view of the file to hold
    // the summary against. Pass only files that parse() accepted: the checks here are EXPECTs,
    // which don't stop the function, and the lines after them use the results. ASSERT is not
    // possible in a function that returns a value.
    auto archive = zip::Archive::open_file(path);
    EXPECT_TRUE(archive.ok());
    auto data = archive->read("description.xml");
    EXPECT_TRUE(data.ok());
    auto ft = gdtf::read_fixture_description(std::string(data->begin(), data->end()));
    EXPECT_TRUE(ft.ok()) << ft.error();
    // A description that can't be read has already failed the test above; the empty record lets
    // the caller go on to its own checks.
    return ft ? std::move(*ft) : gdtf::FixtureType{};
}

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(corpus_dir()))
        if (e.path().extension() == ".gdtf") files.push_back(e.path());
    // The order of a directory listing is unspecified; sorting makes each run visit the files
    // alike.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Corpus, EveryFileParsesOrFailsWithACommandText) {
    REQUIRE_CORPUS();
    Harness h;
    // One text for each stage, from opening the file to parsing its XML. An error that begins with
    // none of them fails the test.
    const std::vector<std::string> prefixes = {
        "Failed to open GDTF file: ", "Failed to read GDTF archive: ", "description.xml not found in GDTF file",
        "Failed to read description.xml: ", "Failed to parse GDTF XML: "};
    int parsed = 0;
    for (const auto& path : corpus_files()) {
        SCOPED_TRACE(path.filename().string());
        auto p = parse(h, path);
        std::string name = path.filename().string();
        // Must get as far as the XML parser: a failure at an earlier stage would be the wrong
        // answer for this file.
        if (name == "libmvr__XMLBroken.gdtf") {
            EXPECT_TRUE(!p.ok && p.error.starts_with("Failed to parse GDTF XML: ")) << p.error;
            continue;
        }
        if (name.ends_with(".empty.gdtf")) {
            EXPECT_EQ(p.error, "description.xml not found in GDTF file");
            continue;
        }
        if (!p.ok) {
            bool known = false;
            for (const auto& prefix : prefixes) known |= p.error.starts_with(prefix);
            EXPECT_TRUE(known) << p.error;
            continue;
        }
        ++parsed;
        // Counts the keys of the summary object, so a field added to or dropped from fixtureType
        // has to be changed here as well.
        EXPECT_EQ(p.fixture.size(), 12u);
        EXPECT_FALSE(p.fixture["name"].get<std::string>().empty());
    }
    // Without this floor the loop would pass even if every file failed with a known text.
    EXPECT_GE(parsed, 14);
}

TEST(Corpus, ModesModelsAndWheelsAgreeWithTheFiles) {
    REQUIRE_CORPUS();
    Harness h;
    for (const auto& path : corpus_files()) {
        auto p = parse(h, path);
        // Files that fail are judged by the test above; here there is no summary to compare.
        if (!p.ok) continue;
        SCOPED_TRACE(path.filename().string());
        auto ft = records(path);
        auto archive = zip::Archive::open_file(path);

        // A mode whose channels carry offsets occupies addresses.
        const auto& modes = p.fixture["dmxModes"]["dmxModes"];
        // The summary nests the list in an object of the same name, hence the doubled key. A file
        // without modes counts as 0. This is an ASSERT because the loop uses one index for both
        // lists.
        ASSERT_EQ(modes.size(), ft.dmx_modes ? ft.dmx_modes->mode.size() : 0u);
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const auto& mode = ft.dmx_modes->mode[i];
            // An offset may be a single number such as "3" or a list such as "3,4". The comma test
            // catches the list; a channel with neither form does not count as having an address.
            bool has_offsets = false;
            if (mode.channels)
                for (const auto& c : mode.channels->channel)
                    has_offsets |=
                        gdtf::parse_u32_trimmed(c.offset).has_value() || c.offset.find(',') != std::string::npos;
            EXPECT_EQ(modes[i]["name"], mode.name);
            if (has_offsets) {
                EXPECT_GT(modes[i]["channelCount"].get<std::uint32_t>(), 0u) << mode.name;
            }
            // Mode names that state their size agree with it.
            std::smatch m;
            // A mode named "Wide (24 ch)", for example, must count 24 channels. Names without such
            // a note are passed over.
            if (std::regex_search(mode.name, m, std::regex(R"(\((\d+) ch\))"))) {
                EXPECT_EQ(modes[i]["channelCount"].get<std::uint32_t>(), std::stoul(m[1])) << mode.name;
            }
        }

        // Each model names a file of the archive's models folder, or a primitive.
        std::set<std::string> model_files;
        // Collects bare names, without folder or extension, because that is how a model refers to
        // its file: "models/3ds/Body.3ds" is kept as "Body". The same model in several formats
        // leaves one name in the set.
        for (std::size_t i = 0; i < archive->size(); ++i) {
            fs::path entry = archive->entry(i).name;
            if (archive->entry(i).name.starts_with("models/")) model_files.insert(entry.stem().string());
        }
        for (const auto& model : p.fixture["models"]["models"]) {
            std::string file = model["file"], primitive = model["primitiveType"];
            // An empty file name is allowed only when the model says which primitive to draw
            // instead.
            if (!file.empty())
                EXPECT_TRUE(model_files.count(file)) << "model file " << file;
            else
                EXPECT_FALSE(primitive.empty()) << model["name"];
        }

        // Wheels list their slots with their names.
        const auto& wheels = p.fixture["wheels"]["wheels"];
        // Equal lengths are required before the loop indexes both lists together.
        ASSERT_EQ(wheels.size(), ft.wheels ? ft.wheels->wheel.size() : 0u);
        for (std::size_t i = 0; i < wheels.size(); ++i) {
            EXPECT_GE(wheels[i]["slots"].size(), 1u);
            EXPECT_EQ(wheels[i]["slots"].size(), ft.wheels->wheel[i].slot.size());
        }
    }
}

// Pins exact figures for three files, where the test above only checks that the summary and the
// records agree.
TEST(Corpus, KnownContents) {
    REQUIRE_CORPUS();
    Harness h;
    auto all = parse(h, corpus_file("libmvr__allWorking.gdtf"));
    ASSERT_TRUE(all.ok) << all.error;
    // Slots are summed over the wheels, so the 100 below is the total of all four.
    std::size_t slots = 0;
    for (const auto& w : all.fixture["wheels"]["wheels"]) slots += w["slots"].size();
    EXPECT_EQ(all.fixture["wheels"]["wheels"].size(), 4u);
    EXPECT_EQ(slots, 100u);

    auto primitives = parse(h, corpus_file("gdtfparser__SGM_Light@G-7_Spot@Rev_A.gdtf"));
    ASSERT_TRUE(primitives.ok);
    // Every model of this file is a primitive, so each must have an empty file name and a
    // primitive type.
    for (const auto& m : primitives.fixture["models"]["models"]) {
        EXPECT_EQ(m["file"], "");
        EXPECT_NE(m["primitiveType"], "");
    }

    auto tube = parse(h, corpus_file("blenderdmx__BlenderDMX@AlpineTubeRGB@version5.gdtf"));
    ASSERT_TRUE(tube.ok);
    // A vector keeps the modes in the order of the answer, so a change of order fails as well as a
    // wrong count.
    std::vector<std::uint32_t> counts;
    for (const auto& m : tube.fixture["dmxModes"]["dmxModes"]) counts.push_back(m["channelCount"]);
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{3, 6, 9}));  // RGB at 8 and 16 bits, plus extras
}

// The expected layout of the channel layout test fixture ("<break>.<offset>
// <channel>" lines): the count is the highest offset of its lowest break.
std::uint32_t expected_layout_count() {
    std::ifstream in(corpus_dir() / "opengdtf__expected_channel_layout.md");
    std::map<std::uint32_t, std::uint32_t> highest;
    std::string line;
    // Anchored to the start of the line: "1.11 Dimmer" gives break 1 and offset 11, while headings
    // and prose don't match and are skipped.
    std::regex slot(R"(^(\d+)\.(\d+)\b)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, slot)) continue;
        auto b = static_cast<std::uint32_t>(std::stoul(m[1])), o = static_cast<std::uint32_t>(std::stoul(m[2]));
        // A break seen for the first time starts at 0, so its first offset is taken as it stands.
        highest[b] = std::max(highest[b], o);
    }
    return highest.empty() ? 0 : highest.begin()->second;
}

TEST(Corpus, ChannelLayoutTestInBothVersions) {
    REQUIRE_CORPUS();
    Harness h;
    std::uint32_t expected = expected_layout_count();
    // Checks the expectation itself, so that a missing or misread layout file stops the test here
    // instead of being compared as 0.
    ASSERT_EQ(expected, 11u);
    // Both files describe the same layout, so they must give the same single mode and the same
    // count.
    for (const char* name : {"opengdtf__Test@Channel_Layout_Test@v1_first_try.gdtf",
                             "opengdtf__Test@Channel_Layout_Test_v1-2@replicated_v1-1_channel_layout_test.gdtf"}) {
        SCOPED_TRACE(name);
        auto p = parse(h, corpus_file(name));
        ASSERT_TRUE(p.ok) << p.error;
        const auto& modes = p.fixture["dmxModes"]["dmxModes"];
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0]["name"], "Mode 1");
        EXPECT_EQ(modes[0]["geometry"], "Main");
        EXPECT_EQ(modes[0]["channelCount"], expected);
    }
}

TEST(Corpus, MultiInstanceFootprints) {
    REQUIRE_CORPUS();
    // The lens geometries' channels are written once and placed per lens by
    // the breaks of 20 geometry references below the base. The counts were
    // worked out apart from this code, from the file's references.
    auto path = corpus_file("mvrgdtf__Robe_Lighting@Robin_Spiider.gdtf");
    Harness h;
    auto p = parse(h, path);
    ASSERT_TRUE(p.ok) << p.error;
    // Names are compared as the file writes them, including the space at the end of "Mode 8 -
    // Pixel RGBW ".
    const std::map<std::string, std::uint32_t> expected = {{"Mode 1 - Zones", 49},
                                                           {"Mode 2 - Basic", 27},
                                                           {"Mode 3 - Advanced", 33},
                                                           {"Mode 4 - Full RGBW", 101},
                                                           {"Mode 5 - Wash", 27},
                                                           {"Mode 6 - Pattern", 47},
                                                           {"Mode 7 - Pixel RGB", 102},
                                                           {"Mode 8 - Pixel RGBW ", 110},
                                                           {"Mode 9 - Pattern full RGB", 115},
                                                           {"Mode 10 - Pattern full RGBW", 123}};
    std::map<std::string, std::uint32_t> got;
    for (const auto& m : p.fixture["dmxModes"]["dmxModes"]) got[m["name"]] = m["channelCount"];
    // Comparing whole maps also catches a mode that is missing or one too many.
    EXPECT_EQ(got, expected);

    // Modes without per-lens channels use each address of 1 to the count
    // exactly once; the pixel modes reach past every offset the file writes.
    auto ft = records(path);
    // Both are optional in the records and are dereferenced below.
    ASSERT_TRUE(ft.dmx_modes && ft.geometries);
    for (const auto& mode : ft.dmx_modes->mode) {
        SCOPED_TRACE(mode.name);
        // Asks for the slots directly, because the summary gives only their count and not which
        // addresses they take.
        auto slots = gdtf::mode_dmx_slots(mode, ft.geometries->elements);
        // The highest offset written in the mode's channels, before any geometry reference moves
        // them. In "33,34" the first turn reads "33" and goes on after the comma, the second reads
        // "34" and ends the loop. A part that is no number counts as 0.
        std::uint32_t highest_written = 0;
        for (const auto& c : mode.channels->channel)
            for (std::size_t at = 0; at != std::string::npos;) {
                auto comma = c.offset.find(',', at);
                auto part = c.offset.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                highest_written = std::max(highest_written, gdtf::parse_u32_trimmed(part).value_or(0));
                at = comma == std::string::npos ? comma : comma + 1;
            }
        std::uint32_t count = got[mode.name];
        // Picks modes 4, 7, 8, 9 and 10, the ones with channels per lens. The search minds case,
        // so both "full" and "Full" are needed.
        bool pixel_mode = mode.name.find("Pixel") != std::string::npos || mode.name.find("full") != std::string::npos ||
                          mode.name.find("Full") != std::string::npos;
        if (pixel_mode) {
            // The references place the lens channels again at higher addresses, so a count no
            // greater than the written offsets would mean that they were not followed.
            EXPECT_GT(count, highest_written);
        } else {
            // Multisets keep duplicates: an address used twice shows up as one too many, a gap as
            // one missing. For a count of 27 the slots must be exactly 1 to 27.
            std::multiset<std::uint32_t> used, once;
            for (const auto& s : slots) used.insert(s.offset);
            for (std::uint32_t o = 1; o <= count; ++o) once.insert(o);
            EXPECT_EQ(used, once);
        }
    }
}

}  // namespace
