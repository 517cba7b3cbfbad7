/*
 * Checks the read_primitive_model command, both the bytes it answers and the names it accepts. The
 * first test asks for each built-in model, runs the answer through a small 3DS chunk walker and,
 * where a reference mesh exists, compares the two bounding boxes. The second points the app's
 * resource folder at a temporary tree and tries names that climb out of it, absolute names, a
 * missing file and a folder. Both set h.app->resource before the first call, since the command
 * finds its files below it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "harness.hpp"

using namespace quarvine;
using namespace quarvine::testing;
namespace fs = std::filesystem;

namespace {

// Each name serves twice: as the argument of the command and as the relative path of the reference
// mesh.
const std::vector<std::string> kPrimitives = {
    "1.0/primitivetype_base.3ds",         "1.0/primitivetype_yoke.3ds",
    "1.0/primitivetype_head.3ds",         "1.0/primitivetype_scanner.3ds",
    "1.0/primitivetype_conventional.3ds", "1.1/primitivetype_base_1.1.3ds",
    "1.1/primitivetype_scanner_1.1.3ds",  "1.1/primitivetype_conventional_1.1.3ds",
};

struct Box {
    // The box starts inside out, so the first point sets both corners. Without points lo stays
    // above hi.
    std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
};

// Walks a 3DS file's chunks; every length must fit its parent and every face
// must name existing points. Answers the bounding box of all points.
bool read_3ds(const std::vector<std::uint8_t>& d, Box& box, int& objects, std::string& why) {
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)); };
    auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16)); };
    // Kept outside the walker because the point and face arrays are sibling chunks. Faces are
    // checked against the points read before them, so a face array that comes first is refused.
    std::size_t points = 0;
    // A std::function, because the lambda has to call itself for nested chunks.
    std::function<bool(std::size_t, std::size_t)> walk = [&](std::size_t at, std::size_t end) {
        while (at < end) {
            // A header is a 2-byte id and a 4-byte length.
            if (end - at < 6) return (why = "chunk header cut"), false;
            std::uint16_t id = u16(at);
            std::uint32_t len = u32(at + 2);
            // The length includes the header. A value below 6 is refused, as a length of 0 would
            // leave the walk on the same chunk for ever.
            if (len < 6 || len > end - at) return (why = "chunk length out of range"), false;
            std::size_t body = at + 6, stop = at + len;
            if (id == 0x4D4D || id == 0x3D3D || id == 0x4100) {
                if (!walk(body, stop)) return false;
            } else if (id == 0x4000) {
                while (body < stop && d[body]) ++body;
                // This chunk opens with a zero-terminated name, which the loop above steps over;
                // its children start one byte after the zero.
                ++objects;
                if (!walk(body + 1, stop)) return false;
            } else if (id == 0x4110) {
                points = u16(body);
                // A 2-byte count and three 4-byte floats per point: 8 points need 2 + 96 = 98
                // bytes.
                if (2 + points * 12 > len - 6) return (why = "point array cut"), false;
                for (std::size_t i = 0; i < points; ++i)
                    for (int k = 0; k < 3; ++k) {
                        float f;
                        // Copied rather than cast, since a float in the file need not be aligned.
                        std::memcpy(&f, &d[body + 2 + i * 12 + k * 4], 4);
                        box.lo[k] = std::min(box.lo[k], f);
                        box.hi[k] = std::max(box.hi[k], f);
                    }
            } else if (id == 0x4120) {
                std::size_t faces = u16(body);
                // A face takes 8 bytes: three point numbers, which are checked below, and one more
                // 16-bit value, which is not.
                if (2 + faces * 8 > len - 6 || faces == 0) return (why = "face array cut"), false;
                for (std::size_t i = 0; i < faces; ++i)
                    for (int k = 0; k < 3; ++k)
                        if (u16(body + 2 + i * 8 + k * 2) >= points) return (why = "face names a missing point"), false;
            }
            // Jumps by the stated length, so chunks with other ids are passed over whole.
            at = stop;
        }
        return true;
    };
    // A file without objects fails even when its chunks are well formed, and so does an empty one;
    // why then stays empty.
    return walk(0, d.size()) && objects > 0;
}

std::vector<std::uint8_t> bytes_of(const nlohmann::json& data) { return data.get<std::vector<std::uint8_t>>(); }

TEST(PrimitiveModels, EveryBuiltInModelReadsAsA3dsMesh) {
    Harness h;
    h.app->resource = fs::path(QUARVINE_BINARY_DIR);
    const fs::path standard = standards_dir() / "meshes";
    for (const auto& name : kPrimitives) {
        SCOPED_TRACE(name);
        auto out = h.call("read_primitive_model", {{"name", name}});
        ASSERT_TRUE(out.ok) << out.json;
        auto v = out.value();
        // rfind at position 0 is a prefix test. It fixes the key order and shows that data is an
        // array of numbers, not a string.
        EXPECT_EQ(out.json.rfind(R"({"success":true,"data":[)", 0), 0u);
        EXPECT_TRUE(v["error"].is_null());
        auto data = bytes_of(v["data"]);
        Box box;
        int objects = 0;
        std::string why;
        ASSERT_TRUE(read_3ds(data, box, objects, why)) << why;
        // The standard's own meshes, where present, give the proportions to meet.
        if (!fs::exists(standard / name)) continue;
        auto ref = read_file(standard / name);
        Box ref_box;
        int ref_objects = 0;
        ASSERT_TRUE(read_3ds(std::vector<std::uint8_t>(ref.begin(), ref.end()), ref_box, ref_objects, why)) << why;
        for (int k = 0; k < 3; ++k) {
            // Each side of the box may differ by 0.02, so size and position are compared but not
            // the shape itself.
            EXPECT_NEAR(box.lo[k], ref_box.lo[k], 0.02) << "axis " << k;
            EXPECT_NEAR(box.hi[k], ref_box.hi[k], 0.02) << "axis " << k;
        }
    }
    // Every model was read; the proportions were compared only if the
    // standard's meshes are at hand.
    QUARVINE_SKIP_WITHOUT(standard);
}

TEST(PrimitiveModels, NamesStayBelowTheResourceFolder) {
    TempDir t;
    Harness h;
    h.app->resource = t.path() / "install";
    const fs::path primitives = t.path() / "install/resources/gdtf-primitives";
    write_file(primitives / "1.0/model.3ds", "model");
    // The same path as a well-known system file, with content of its own, so the answer shows
    // which of the two was read.
    write_file(primitives / "etc/passwd", "inside");
    write_file(t.path() / "outside.txt", "secret");

    auto ok = h.call("read_primitive_model", {{"name", "1.0/model.3ds"}});
    EXPECT_EQ(ok.json, R"({"success":true,"data":[109,111,100,101,108],"error":null})");

    // Two dots are refused anywhere in the name, even inside a file name as in a..b.3ds.
    for (std::string name : {"../other.txt", "a..b.3ds", "..", "1.0/../../../outside.txt"}) {
        auto out = h.call("read_primitive_model", {{"name", name}});
        ASSERT_FALSE(out.ok) << name;
        EXPECT_EQ(out.error(), "Invalid primitive model name: " + name);
    }
    // An absolute name is a name below the folder, never a path of its own.
    auto inside = h.call("read_primitive_model", {{"name", "/etc/passwd"}});
    EXPECT_EQ(inside.json, R"({"success":true,"data":[105,110,115,105,100,101],"error":null})");
    // This file exists, so the not-found error below shows that the absolute path was looked up
    // beneath the folder.
    const std::string outside = t.str("outside.txt");
    auto refused = h.call("read_primitive_model", {{"name", outside}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.error(),
              "Failed to read primitive model '" + outside + "': No such file or directory (os error 2)");

    auto missing = h.call("read_primitive_model", {{"name", "1.0/none.3ds"}});
    EXPECT_EQ(missing.error(), "Failed to read primitive model '1.0/none.3ds': No such file or directory (os error 2)");
    // A folder gets past the name check and fails on reading, with the system's own error.
    auto folder = h.call("read_primitive_model", {{"name", "1.0"}});
    EXPECT_EQ(folder.error(), "Failed to read primitive model '1.0': Is a directory (os error 21)");

    // With no resource folder set the command fails at an earlier step, which has its own message.
    // Only the start of that message is compared.
    h.app->resource.reset();
    auto unresolved = h.call("read_primitive_model", {{"name", "1.0/model.3ds"}});
    ASSERT_FALSE(unresolved.ok);
    EXPECT_EQ(unresolved.error().rfind("Failed to resolve primitive resource '1.0/model.3ds': ", 0), 0u);
}

}  // namespace
