#include <gtest/gtest.h>

#include "gdtf/file_commands.hpp"
#include "harness.hpp"

using namespace quarvine;
using namespace quarvine::testing;
namespace fs = std::filesystem;

namespace {

nlohmann::json resolve(Harness& h, const std::string& dir, const std::vector<std::string>& specs) {
    auto out = h.call("resolve_gdtf_specs", {{"dir", dir}, {"specs", specs}});
    EXPECT_TRUE(out.ok) << out.json;
    return out.value();
}

TEST(ResolveSpecs, ThreeAttempts) {
    TempDir t;
    Harness h;
    const fs::path d = t.path() / "gdtf";
    for (const char* f : {"Foo.gdtf", "CAPS.GDTF", "note.txt", "Ünïcode Spot.gdtf", "σίσυφος.gdtf", ".gdtf"})
        write_file(d / f, "x");
    fs::create_directories(d / "Bar.gdtf");
    const std::string dir = d.string(), foo = dir + "/Foo.gdtf";
    struct Case {
        std::string spec;
        std::string path;  // empty: unresolved, no key
    };
    const std::vector<Case> cases = {
        {"Foo.gdtf", foo},            // the name as given
        {"Foo", foo},                 // with the extension added
        {"some/path/Foo.gdtf", foo},  // only the last part counts
        {"C:\\other\\Foo.gdtf", foo},
        {"Foo.GDTF", foo},     // no "Foo.GDTF.gdtf": straight to the index
        {"  Foo .gdtf", foo},  // trimmed stems
        {"\xC2\xA0"
         "Foo",
         foo},                            // a no-break space is white space too
        {"caps", dir + "/CAPS.GDTF"},     // the name as the folder holds it
        {"Bar", dir + "/Bar.gdtf"},       // the index takes folders too
        {"note.txt", dir + "/note.txt"},  // any file counts at first
        {"ÜNÏCODE SPOT", dir + "/Ünïcode Spot.gdtf"},
        {"ΣΊΣΥΦΟΣ", dir + "/σίσυφος.gdtf"},  // full lower-casing: a final sigma
        {"", dir + "/.gdtf"},
        {"folder/", dir + "/.gdtf"},
        {"Missing", ""},
        {"Foo_Spot", ""},  // nothing but case and white space is normalised
    };
    std::vector<std::string> specs;
    for (const auto& c : cases) specs.push_back(c.spec);
    auto answer = resolve(h, dir, specs);
    for (const auto& c : cases) {
        if (c.path.empty())
            EXPECT_FALSE(answer.contains(c.spec)) << c.spec;
        else
            EXPECT_EQ(answer.value(c.spec, "(absent)"), c.path) << c.spec;
    }
    std::size_t resolved = 0;
    for (const auto& c : cases) resolved += !c.path.empty();
    EXPECT_EQ(answer.size(), resolved);
}

TEST(ResolveSpecs, KeysFoldersAndJoins) {
    TempDir t;
    Harness h;
    write_file(t.path() / "Foo.gdtf", "x");
    write_file(t.path() / "plain-file", "x");
    // Repeated specs are one key; different specs for one file are two.
    EXPECT_EQ(resolve(h, t.str(), {"Foo", "Foo", "A/Foo", "B/Foo"}),
              nlohmann::json({{"Foo", t.str("Foo.gdtf")}, {"A/Foo", t.str("Foo.gdtf")}, {"B/Foo", t.str("Foo.gdtf")}}));
    // A folder text ending in a separator gets no second one.
    EXPECT_EQ(resolve(h, t.str() + "/", {"foo"}), nlohmann::json({{"foo", t.str() + "/Foo.gdtf"}}));
    for (const std::string& dir : {t.str("missing"), t.str("plain-file")})
        EXPECT_EQ(resolve(h, dir, {"Foo", "foo"}), nlohmann::json::object()) << dir;
    EXPECT_EQ(resolve(h, t.str(), {}), nlohmann::json::object());

    // An empty folder text would be the current folder, which is no place of the data folder.
    auto before = fs::current_path();
    fs::current_path(t.path());
    auto here = h.call("resolve_gdtf_specs", {{"dir", ""}, {"specs", {"Foo", "Foo.gdtf"}}});
    fs::current_path(before);
    EXPECT_EQ(here.ok ? here.json : here.error(), "forbidden path: ");
}

TEST(ResolveSpecs, TextHelpers) {
    struct Case {
        std::string in, name;
    };
    for (const auto& c : std::vector<Case>{{"a/b\\c.gdtf", "c.gdtf"}, {"c", "c"}, {"a/", ""}, {"", ""}})
        EXPECT_EQ(gdtf::normalize_spec_name(c.in), c.name) << c.in;
    EXPECT_EQ(gdtf::join_path_text("", "x"), "x");
    EXPECT_EQ(gdtf::join_path_text("a", "x"), "a/x");
    EXPECT_EQ(gdtf::join_path_text("a/", "x"), "a/x");
    EXPECT_EQ(gdtf::unicode_trim("\t\u3000 a b\u2029\n"), "a b");
    EXPECT_EQ(gdtf::unicode_trim(" \t "), "");
    EXPECT_EQ(gdtf::unicode_lower("İSTANBUL ÆØÅ"), "i\u0307stanbul æøå");
}

}  // namespace
