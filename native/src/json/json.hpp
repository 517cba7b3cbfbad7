// JSON helpers shared by the dispatcher and the domains: the reader's
// mismatch descriptions and value readers for argument kinds. Writing is
// json/writer.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "json/writer.hpp"

namespace quarvine::json {

using Json = nlohmann::json;  // parsed input; objects keep sorted keys

// What a reader met where it wanted something else. Both the readers over a
// parsed value (the dispatcher's arguments) and the streaming record reader
// (json/reader.hpp) describe their mismatches through this, so the texts
// exist once.
struct Unexpected {
    enum class Kind { null, boolean, signed_integer, unsigned_integer, floating, string, sequence, map, bytes, unit };
    Kind kind = Kind::unit;
    bool boolean = false;
    std::int64_t signed_integer = 0;
    std::uint64_t unsigned_integer = 0;
    double floating = 0;
    std::string_view string;  // not owned; valid while the description is made

    static Unexpected of(const Json& value);
};

// What the reader found, as its mismatch reasons name it:
// `string "12"`, `integer `-1``, `floating point `1.5``, `boolean `true``,
// `null`, `sequence`, `map`.
std::string describe(const Unexpected& found);

// "invalid type: {found}, expected {what}" / "invalid value: {found}, expected {what}".
std::string invalid_type(const Unexpected& found, std::string_view expected);
std::string invalid_value(const Unexpected& found, std::string_view expected);
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);

// A string shown the way the reader quotes it inside messages (`string "a\n"`).
std::string debug_quote(std::string_view text);

// A float shown as the reader's messages show it: fixed notation, always
// with a fraction ("1.5", "1.0", "18446744073709551616.0").
std::string format_float(double value);

// Value readers for the argument kinds; the error is the mismatch reason.
Expected<std::string> read_string(const Json& value);
Expected<std::uint32_t> read_u32(const Json& value);
Expected<std::vector<std::uint8_t>> read_bytes(const Json& value);
Expected<std::vector<std::string>> read_string_list(const Json& value);

}  // namespace quarvine::json
