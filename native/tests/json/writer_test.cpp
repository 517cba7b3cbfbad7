// The JSON writer: separators, the rules for absent fields, strings that are
// not UTF-8 or need escapes wherever they stand, and records that read back
// as what was written.
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "json/reader.hpp"

namespace rig {

struct Lamp {
    std::string name;
    std::optional<double> weight;     // null when absent
    std::optional<std::string> note;  // left out when absent
};

struct Truss {
    std::uint32_t id = 0;
    std::vector<Lamp> lamps;
    std::optional<std::vector<std::int64_t>> offsets;
    bool rigged = false;
};

const quarvine::json::Record<Lamp>& json_record(std::type_identity<Lamp>) {
    static const auto r = quarvine::json::Record<Lamp>("Lamp")
                              .required("name", &Lamp::name)
                              .optional("weight", &Lamp::weight)
                              .optional("note", &Lamp::note)
                              .skip_if_absent();
    return r;
}

const quarvine::json::Record<Truss>& json_record(std::type_identity<Truss>) {
    static const auto r = quarvine::json::Record<Truss>("Truss")
                              .required("id", &Truss::id)
                              .required("lamps", &Truss::lamps)
                              .optional("offsets", &Truss::offsets)
                              .skip_if_absent()
                              .defaulted("rigged", &Truss::rigged);
    return r;
}

bool operator==(const Lamp& a, const Lamp& b) { return a.name == b.name && a.weight == b.weight && a.note == b.note; }
bool operator==(const Truss& a, const Truss& b) {
    return a.id == b.id && a.lamps == b.lamps && a.offsets == b.offsets && a.rigged == b.rigged;
}

}  // namespace rig

namespace {

using namespace quarvine;

TEST(JsonWriter, RecordsWriteWhatTheirDescriptionReads) {
    struct Case {
        rig::Truss truss;
        const char* text;
    };
    const Case cases[] = {
        {{7, {}, std::nullopt, false}, R"({"id":7,"lamps":[],"rigged":false})"},
        {{1,
          {{"Spot \"A\"", 12.5, std::nullopt}, {"Wash", std::nullopt, "über\n"}},
          std::vector<std::int64_t>{-3, 0},
          true},
         R"({"id":1,"lamps":[{"name":"Spot \"A\"","weight":12.5},{"name":"Wash","weight":null,"note":"über\n"}],)"
         R"("offsets":[-3,0],"rigged":true})"},
        {{2, {{"Beam", 2.0, ""}}, std::vector<std::int64_t>{}, false},
         R"({"id":2,"lamps":[{"name":"Beam","weight":2.0,"note":""}],"offsets":[],"rigged":false})"},
    };
    for (const auto& c : cases) {
        const auto text = json::write_text(c.truss);
        EXPECT_EQ(text, c.text);
        auto back = json::read_text<rig::Truss>(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_TRUE(*back == c.truss) << text;
    }
}

TEST(JsonWriter, SeparatorsAndTextThatIsNotUtf8) {
    json::Writer w;
    w.begin_object().key("a").begin_array().integer(1).integer(-2).begin_object().end_object().end_array();
    w.key("b")
        .string("ok\xC3\xA9 \xFF\xC3 end")
        .key("c")
        .number(0.1)
        .key("d")
        .null()
        .key("e")
        .bytes(std::vector<std::uint8_t>{0, 255});
    w.key("f").raw(R"({"x":[]})").end_object();
    // Each broken sequence becomes one U+FFFD, so the text stays valid JSON.
    EXPECT_EQ(w.text(),
              "{\"a\":[1,-2,{}],\"b\":\"ok\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD end\",\"c\":0.1,\"d\":null,"
              "\"e\":[0,255],\"f\":{\"x\":[]}}");
    EXPECT_EQ(json::quote("\xE2\x82"), "\"\xEF\xBF\xBD\"");
}

// Plain ASCII is passed over eight bytes at a time: a character that needs
// an escape, or a byte of a multi-byte or broken sequence, is still seen at
// every place in a long text, and the text reads back as it was.
TEST(JsonWriter, EveryPlaceInALongTextIsSeen) {
    const std::string pieces[] = {"\"", "\\", "\n", std::string(1, '\x01'), "\x1f", "\x7f", "\xC3\xA9", "\xE2\x82\xAC"};
    for (const auto& piece : pieces) {
        for (std::size_t at = 0; at <= 24; ++at) {
            std::string text = std::string(at, 'a') + piece + std::string(24 - at, 'b');
            EXPECT_TRUE(files::is_valid_utf8(text)) << at;
            auto back = json::read_text<std::string>(json::quote(text));
            ASSERT_TRUE(back) << back.error();
            EXPECT_EQ(*back, text) << "piece " << static_cast<int>(static_cast<unsigned char>(piece[0])) << " at "
                                   << at;
        }
    }
    // A broken sequence anywhere is found, and written as U+FFFD.
    for (std::size_t at = 0; at <= 24; ++at) {
        for (std::string bad : {"\xFF", "\xC3", "\xED\xA0\x80"}) {
            std::string text = std::string(at, 'a') + bad + std::string(24 - at, 'b');
            EXPECT_FALSE(files::is_valid_utf8(text)) << at;
            auto back = json::read_text<std::string>(json::quote(text));
            ASSERT_TRUE(back) << back.error();
            EXPECT_TRUE(files::is_valid_utf8(*back));
            EXPECT_NE(back->find("\xEF\xBF\xBD"), std::string::npos) << at;
        }
    }
}

}  // namespace
