#include <gtest/gtest.h>

#include "call/args.hpp"
#include "harness.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using nlohmann::json;

namespace {

struct ArgCase {
    const char* command;
    json args;
    const char* error;  // nullptr: the arguments are accepted
};

TEST(Dispatcher, ArgumentErrors) {
    const std::vector<ArgCase> cases = {
        {"read_show_index", json::object(),
         "invalid args `indexPath` for command `read_show_index`: command read_show_index missing required key "
         "indexPath"},
        {"read_show_index",
         {{"indexPath", 5}},
         "invalid args `indexPath` for command `read_show_index`: invalid type: integer `5`, expected a string"},
        {"read_show_index",
         {{"indexPath", nullptr}},
         "invalid args `indexPath` for command `read_show_index`: invalid type: null, expected a string"},
        {"write_show_index",
         {{"indexPath", "/nonexistent-dir-q/x"}},
         "invalid args `content` for command `write_show_index`: command write_show_index missing required key "
         "content"},
        {"write_cached_mesh",
         {{"dataDir", "d"}, {"sourcePath", "s"}, {"cacheKey", "k"}, {"data", {1, 256}}},
         "invalid args `data` for command `write_cached_mesh`: invalid value: integer `256`, expected u8"},
        {"write_cached_mesh",
         {{"dataDir", "d"}, {"sourcePath", "s"}, {"cacheKey", "k"}, {"data", {1.5}}},
         "invalid args `data` for command `write_cached_mesh`: invalid type: floating point `1.5`, expected u8"},
        {"write_cached_mesh",
         {{"dataDir", "d"}, {"sourcePath", "s"}, {"cacheKey", "k"}, {"data", "abc"}},
         "invalid args `data` for command `write_cached_mesh`: invalid type: string \"abc\", expected a sequence"},
        {"write_cached_mesh",
         {{"dataDir", "d"}, {"sourcePath", "s"}, {"cacheKey", "k"}, {"data", {-1}}},
         "invalid args `data` for command `write_cached_mesh`: invalid value: integer `-1`, expected u8"},
        {"copy_3d_asset",
         {{"sourcePath", true}, {"dataDir", 1}},
         "invalid args `sourcePath` for command `copy_3d_asset`: invalid type: boolean `true`, expected a string"},
        {"greet",
         {{"name", {{"a", 1}}}},
         "invalid args `name` for command `greet`: invalid type: map, expected a string"},
    };
    Harness h;
    for (const auto& c : cases) {
        auto out = h.call(c.command, c.args);
        ASSERT_TRUE(out.found) << c.command;
        ASSERT_FALSE(out.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(out.error(), c.error);
    }
}

TEST(Dispatcher, UnknownNamesAreLeftToTheShell) {
    Harness h;
    for (const char* name : {"Greet", "greet ", "", "plugin:fs|exists", "read_show_index\n"}) {
        EXPECT_FALSE(h.call(name, {{"name", "x"}}).found) << name;
    }
    EXPECT_TRUE(h.call("greet", {{"name", "x"}}).found);
}

TEST(Dispatcher, BytesPayloadIsRefusedByKey) {
    Harness h;
    auto out = h.call_payload("read_show_index", InvokePayload(std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(
        out.error(),
        "invalid args `indexPath` for command `read_show_index`: command read_show_index expected a value for key "
        "indexPath but the IPC call used a bytes payload");
}

TEST(Dispatcher, GreetEmbedsTheName) {
    Harness h;
    auto out = h.call("greet", {{"name", "Ada"}});
    ASSERT_TRUE(out.ok);
    EXPECT_NE(out.value().get<std::string>().find("Ada"), std::string::npos);
}

TEST(ArgReader, U32Range) {
    struct Case {
        json value;
        const char* error;
    };
    const std::vector<Case> cases = {
        {0, nullptr},
        {4294967295ull, nullptr},
        {4294967296ull, "invalid value: integer `4294967296`, expected u32"},
        {-1, "invalid value: integer `-1`, expected u32"},
        {1.5, "invalid type: floating point `1.5`, expected u32"},
        {1.0, "invalid type: floating point `1.0`, expected u32"},
        {"12", "invalid type: string \"12\", expected u32"},
    };
    for (const auto& c : cases) {
        InvokePayload payload(json{{"rid", c.value}});
        ArgReader r("gdtf_download_file", payload);
        auto v = r.u32("rid");
        if (!c.error) {
            ASSERT_TRUE(v) << c.value.dump();
            EXPECT_EQ(*v, c.value.get<std::uint64_t>());
        } else {
            ASSERT_FALSE(v) << c.value.dump();
            EXPECT_EQ(v.error(), std::string("invalid args `rid` for command `gdtf_download_file`: ") + c.error);
        }
    }
}

TEST(ArgReader, OptionalTextAndChannel) {
    auto sink = std::make_shared<RecordingChannels>();
    InvokePayload payload(
        json{{"a", nullptr}, {"b", "x"}, {"c", 3}, {"ch", "__CHANNEL__:42"}, {"bad", "__CHANNEL__:4x"}, {"num", 7}});
    ArgReader r("import_mvr", payload);
    EXPECT_FALSE(r.optional_text("a")->has_value());
    EXPECT_FALSE(r.optional_text("missing")->has_value());
    EXPECT_EQ(**r.optional_text("b"), "x");
    EXPECT_EQ(r.optional_text("c").error(),
              "invalid args `c` for command `import_mvr`: invalid type: integer `3`, expected a string");
    auto ch = r.channel("ch", sink);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->id(), 42u);
    ch->send("{\"n\":1}");
    ASSERT_EQ(sink->messages.size(), 1u);
    EXPECT_EQ(sink->messages[0].first, 42u);
    EXPECT_EQ(r.channel("bad", sink).error(),
              "invalid channel value `__CHANNEL__:4x`, expected a string in the `__CHANNEL__:ID` format");
    EXPECT_EQ(r.channel("num", sink).error(),
              "invalid args `num` for command `import_mvr`: invalid type: integer `7`, expected a string");
    EXPECT_EQ(r.channel("none", sink).error(),
              "invalid args `none` for command `import_mvr`: command import_mvr missing required key none");
}

}  // namespace
