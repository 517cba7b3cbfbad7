// GDTF files whose entries inflate far beyond what they hold: each is
// refused with its limit's text before the work (or the answer) grows.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "zip/zip_fixtures.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using namespace quarvine::testing::zipfix;

namespace {

constexpr std::uint64_t MiB = 1u << 20;

TEST(GdtfBombs, RefusedWithTheirLimit) {
    const std::string over_description = "unsupported Zip archive: entry is larger than the limit of 16777216 bytes";
    const std::string over_page = "unsupported Zip archive: entry is larger than the limit of 67108864 bytes";
    const std::string ratio = "unsupported Zip archive: entry inflates to more than 1000 times its compressed size";
    const std::string liar = "invalid Zip archive: entry data is larger than its declared size";
    auto lying = [](Entry e, std::uint64_t declared) {
        e.usize = declared;
        return e;
    };
    struct Case {
        Entry entry;
        std::string error;  // after "Failed to read description.xml: " or "Failed to read file from GDTF: "
    };
    const std::vector<Case> cases = {
        // Over the description's limit: a few hundred bytes of bzip2.
        {bomb("description.xml", 12, 17 * MiB, ' '), over_description},
        // Under it, but at a ratio no real entry has.
        {bomb("description.xml", 93, 8 * MiB, ' '), ratio},
        {bomb("description.xml", 12, 2 * MiB, ' '), ratio},
        // Declared small, inflating to more.
        {lying(bomb("description.xml", 8, 4 * MiB, ' '), 1000), liar},
        // What the page would receive: over its limit, or at an absurd ratio.
        {bomb("models/3ds/Body.3ds", 93, 65 * MiB), over_page},
        {bomb("models/3ds/Body.3ds", 12, 4 * MiB), ratio},
        {lying(bomb("models/3ds/Body.3ds", 8, 4 * MiB), 100), liar},
    };
    TempDir t;
    Harness h;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.entry.name + " method " + std::to_string(c.entry.method));
        EXPECT_LT(c.entry.data.size(), 20'000u);  // the whole bomb is this small
        const auto path = t.path() / (std::to_string(i) + ".gdtf");
        std::vector<Entry> entries{c.entry};
        if (c.entry.name != "description.xml") entries.push_back(make_entry("description.xml", 0, bytes("<GDTF/>")));
        write_file(path, std::string(reinterpret_cast<const char*>(build(entries).data()), build(entries).size()));
        if (c.entry.name == "description.xml") {
            auto out = h.call("parse_gdtf_file", {{"path", path.string()}});
            ASSERT_FALSE(out.ok) << out.json.substr(0, 200);
            EXPECT_EQ(out.error(), "Failed to read description.xml: " + c.error);
        } else {
            auto out = h.call("read_gdtf_file", {{"gdtfPath", path.string()}, {"filePath", c.entry.name}});
            ASSERT_FALSE(out.ok) << out.json.substr(0, 200);
            EXPECT_EQ(out.error(), "Failed to read file from GDTF: " + c.error);
            // The rest of the archive still reads.
            EXPECT_TRUE(h.call("parse_gdtf_file", {{"path", path.string()}}).ok);
        }
    }
}

}  // namespace
