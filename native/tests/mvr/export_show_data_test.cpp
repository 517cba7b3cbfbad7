// Reading the export's showJson text into ShowData.
#include <gtest/gtest.h>

#include <string>

#include "mvr/show_data.hpp"

namespace {

using quarvine::mvr::read_show_data;

// A show whose only layer holds `child`.
std::string with_child(const std::string& child) {
    // The text before `child` is 88 characters long with no line break, so a fault at character n
    // of the child is reported at column 88 + n. The 24-character child {"name":"N","matrix":""}
    // ends at column 112, which is the column the table below expects for it. Changing this
    // wrapper shifts those columns.
    return R"({"name":"S","objects":[{"type":"MVRLayer","uuid":"L","name":"L","matrix":"","children":[)" + child +
           "]}]}";
}

// Reads one show in the object form, one in the array form, where position takes the place of the
// key, and one with no objects at all.
TEST(ShowData, ReadsEveryField) {
    // Keys are matched with their letter case: x and X, like y and Y, are separate fields.
    // castShadow holds a nested object that no assertion looks at, but the reader has to get past
    // it to finish. The second geometry uses the array form, file name first and matrix after it.
    auto s = read_show_data(with_child(R"({"type":"MVRFixture","uuid":"F","name":"N","matrix":"M",
        "classing":"C","children":[],"gdtfSpec":"a.gdtf","gdtfMode":"m","fixtureID":"12","fixtureIDNumeric":-5,
        "addresses":[{"universe":2,"address":3,"breakId":null},{"address":4,"universe":1,"breakId":7}],
        "layerColor":"#fff","length":10,"classColor":"#000","classVisible":true,"geometryFile":"g.glb",
        "geometries":[{"fileName":"p.glb"},["q.glb","{1,0,0}"]],"unitNumber":3,"focus":"FP","mvrPosition":"P",
        "color":{"x":0.3,"X":9,"y":0.4,"Y":50},"dmxInvertPan":true,"dmxInvertTilt":false,"function":"Key",
        "customId":9223372036854775807,"multipatch":"MP","customIdType":8,"castShadow":{"deep":[1,2,{"x":null}]}})"));
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->objects.size(), 1u);
    ASSERT_EQ(s->objects[0].children.size(), 1u);
    const auto& f = s->objects[0].children[0];
    EXPECT_EQ(f.type, "MVRFixture");
    EXPECT_EQ(f.classing, "C");
    EXPECT_EQ(f.fixture_id, "12");
    EXPECT_EQ(f.fixture_id_numeric, -5);
    ASSERT_EQ(f.addresses.size(), 2u);
    EXPECT_EQ(f.addresses[0].universe, 2u);
    // A null breakId reads as absent, while 7 below reads as a value. The second address also
    // names its address before its universe, so key order does not matter.
    EXPECT_FALSE(f.addresses[0].break_id);
    EXPECT_EQ(f.addresses[1].break_id, 7u);
    EXPECT_EQ(f.length, 10.0);
    EXPECT_EQ(f.class_visible, true);
    ASSERT_EQ(f.geometries.size(), 2u);
    // The first geometry gives no matrix, which stays absent rather than becoming an empty string.
    EXPECT_FALSE(f.geometries[0].matrix);
    EXPECT_EQ(f.geometries[1].matrix, "{1,0,0}");
    EXPECT_EQ(f.unit_number, 3);
    ASSERT_TRUE(f.color);
    EXPECT_EQ(f.color->x, 0.3);
    EXPECT_EQ(f.color->Y, 50.0);
    EXPECT_EQ(f.dmx_invert_pan, true);
    EXPECT_EQ(f.dmx_invert_tilt, false);
    // The largest signed 64-bit value has to arrive exactly; passing it through a double would
    // round it to 2^63.
    EXPECT_EQ(f.custom_id, INT64_MAX);
    EXPECT_EQ(f.multipatch, "MP");
    EXPECT_EQ(f.custom_id_type, 8);
    // Leaving positions and classes out gives empty lists, whereas an explicit null for either is
    // refused in the next test.
    EXPECT_TRUE(s->positions.empty());
    EXPECT_TRUE(s->classes.empty());

    // The array form: the four leading required values make an object.
    auto a = read_show_data(R"( ["S", [["MVRLayer","L","Layer","M"]], [["P1","Pos"]], [{"uuid":"C1","name":"Cls"}]] )");
    // The spaces around the outer array are accepted. Its elements are the show's name, objects,
    // positions and classes in that order, and array and object forms may be mixed, as the class
    // shows.
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->objects[0].name, "Layer");
    // The array stops after the matrix, so children falls back to an empty list.
    EXPECT_TRUE(a->objects[0].children.empty());
    ASSERT_EQ(a->positions.size(), 1u);
    EXPECT_EQ(a->positions[0].name, "Pos");
    ASSERT_EQ(a->classes.size(), 1u);
    EXPECT_EQ(a->classes[0].uuid, "C1");
    EXPECT_EQ(a->classes[0].name, "Cls");

    // An empty name still counts as present, and an empty objects list is a valid show; leaving
    // objects out is an error.
    auto empty = read_show_data(R"({"objects":[],"name":""})");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->objects.empty());
}

// Pins the full error text with its column, so a change in wording or in the point where reading
// stops fails here.
TEST(ShowData, RefusesWhatTheRecordsDoNotAllow) {
    struct Case {
        std::string text;
        const char* error;
    };
    // A missing field is reported at the closing brace of its object, and the first one missing is
    // named: the child with neither type nor uuid complains of type. A repeated key is reported
    // right after the key, even if its first value was null. Numbers are not converted: 3.0 is no
    // i64, and 4294967296 is one more than a u32 holds.
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"<MVR/>", "expected value at line 1 column 1"},
        {R"({"name":"S"})", "missing field `objects` at line 1 column 12"},
        {R"({"name":"S","objects":[]} {})", "trailing characters at line 1 column 27"},
        {R"({"name":"S","objects":[]}x)", "trailing characters at line 1 column 26"},
        {R"(["S",[],[],[],1])", "invalid type: integer `1`, expected a sequence at line 1 column 15"},
        {R"(3)", "invalid type: integer `3`, expected struct ShowData at line 1 column 1"},
        {R"({"name":"S","objects":[],"positions":null})",
         "invalid type: null, expected a sequence at line 1 column 41"},
        {R"({"name":"S","objects":[],"positions":[{"uuid":"P"}]})", "missing field `name` at line 1 column 50"},
        {R"({"name":"S","objects":[],"classes":[{"name":"C"}]})", "missing field `uuid` at line 1 column 48"},
        {R"({"name":"S","objects":[],"classes":null})", "invalid type: null, expected a sequence at line 1 column 39"},
        {R"({"name":"S","objects":[5]})", "invalid type: integer `5`, expected struct MvrData at line 1 column 24"},
        {with_child(R"({"type":"T","uuid":"U","name":"N"})"), "missing field `matrix` at line 1 column 122"},
        {with_child(R"({"name":"N","matrix":""})"), "missing field `type` at line 1 column 112"},
        {with_child(R"(["T","U","N"])"),
         "invalid length 3, expected struct MvrData with 31 elements at line 1 column 101"},
        {with_child(R"({"type":"T","uuid":"U","name":"N","matrix":"","name":"again"})"),
         "duplicate field `name` at line 1 column 140"},
        {with_child(R"({"type":"T","uuid":"U","name":"N","matrix":"","classing":null,"classing":"C"})"),
         "duplicate field `classing` at line 1 column 160"},
        {with_child(R"({"type":"T","uuid":"U","name":"N","matrix":"","fixtureID":12})"),
         "invalid type: integer `12`, expected a string at line 1 column 148"},
        {with_child(R"({"type":"T","uuid":"U","name":"N","matrix":"","fixtureIDNumeric":3.0})"),
         "invalid type: floating point `3.0`, expected i64 at line 1 column 156"},
        {with_child(R"({"type":"T","uuid":"U","name":"N","matrix":"","children":null})"),
         "invalid type: null, expected a sequence at line 1 column 149"},
        {with_child(R"({"type":"T","uuid":"U","name":"N","matrix":"","geometries":[{"matrix":"M"}]})"),
         "missing field `fileName` at line 1 column 162"},
        {with_child(R"({"type":"T","uuid":"U","name":"N","matrix":"","addresses":[{"universe":-1,"address":1}]})"),
         "invalid value: integer `-1`, expected u32 at line 1 column 161"},
        {with_child(
             R"({"type":"T","uuid":"U","name":"N","matrix":"","addresses":[{"universe":4294967296,"address":1}]})"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 169"},
        {with_child(R"({"type":"T","uuid":"U","name":"N","matrix":"","color":{"x":0.3,"y":0.3,"X":1}})"),
         "missing field `Y` at line 1 column 165"},
        {with_child(R"({"type":"T","uuid":"U","name":"N","matrix":"","color":"red"})"),
         "invalid type: string \"red\", expected struct MvrColor at line 1 column 147"},
        {with_child(R"({"type":"T","uuid":"U","name":"N","matrix":"","dmxInvertPan":"Yes"})"),
         "invalid type: string \"Yes\", expected a boolean at line 1 column 154"},
    };
    for (const auto& c : cases) {
        auto r = read_show_data(c.text);
        // Stops at the first text that is wrongly accepted, since there would be no error to
        // compare.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

// Each generation of objects adds two levels (object, children array) below
// the show object and its objects array.
std::string generations(int n) {
    // Openers and closers grow in step, so the brackets balance for any n, and 0 gives a show
    // without objects.
    std::string open, close;
    for (int i = 0; i < n; ++i) {
        open += R"({"type":"MVRGroupObject","uuid":"U","name":"N","matrix":"","children":[)";
        close += "]}";
    }
    return R"({"name":"S","objects":[)" + open + close + "]}";
}

// The show object and its objects array are two levels. 62 generations add 124 and reach 126,
// which is read; 63 reach 128, which is refused.
TEST(ShowData, ObjectTreesNestUpToTheReadersLimit) {
    EXPECT_TRUE(read_show_data(generations(62)));
    auto deep = read_show_data(generations(63));
    ASSERT_FALSE(deep);
    // rfind from position 0 tests for a prefix, which leaves the exact column open.
    EXPECT_EQ(deep.error().rfind("recursion limit exceeded at line 1 column ", 0), 0u) << deep.error();
}

}  // namespace
