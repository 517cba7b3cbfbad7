/*
 * Turns values into the wording of mismatch messages and reads plain C++ values out of an already
 * parsed JSON tree. A mismatch is first captured as an Unexpected, then described, then wrapped as
 * "invalid type" or "invalid value" together with what was wanted. The Unexpected overloads let
 * callers without a parsed tree produce the same texts. The read functions return either the value
 * or such a message, and the list readers stop at the first bad element.
 */
#include "json/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quarvine::json {

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    // The byte must be unsigned: with a signed char, 0xC3 would be negative, pass the `c < 0x20`
    // test below and be escaped as a control character.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string format_float(double value) {
    // NaN and infinities return early, because their to_chars text has no point and would
    // otherwise get ".0" appended.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation with the digits the value holds exactly
    // (18446744073709551616.0), not the JSON writer's float form.
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    // A whole number comes out of to_chars without a point, so 1.0 gives "1" and becomes "1.0"
    // here. This keeps a float distinguishable from an integer in messages.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// Only the member matching `kind` is filled in; the others keep their defaults. For a string the
// result points into `v`, so `v` must outlive it.
Unexpected Unexpected::of(const Json& v) {
    Unexpected u;
    switch (v.type()) {
        case Json::value_t::null:
            u.kind = Kind::null;
            break;
        case Json::value_t::boolean:
            u.kind = Kind::boolean;
            u.boolean = v.get<bool>();
            break;
        case Json::value_t::number_integer:
            u.kind = Kind::signed_integer;
            u.signed_integer = v.get<std::int64_t>();
            break;
        case Json::value_t::number_unsigned:
            u.kind = Kind::unsigned_integer;
            u.unsigned_integer = v.get<std::uint64_t>();
            break;
        case Json::value_t::number_float:
            u.kind = Kind::floating;
            u.floating = v.get<double>();
            break;
        case Json::value_t::string:
            u.kind = Kind::string;
            // get_ref yields the string stored inside `v`. A copy from get<std::string>() would
            // die at the end of the statement and leave the view dangling.
            u.string = v.get_ref<const std::string&>();
            break;
        case Json::value_t::array:
            u.kind = Kind::sequence;
            break;
        case Json::value_t::object:
            u.kind = Kind::map;
            break;
        case Json::value_t::binary:
            u.kind = Kind::bytes;
            break;
        case Json::value_t::discarded:
            u.kind = Kind::unit;
            break;
    }
    return u;
}

std::string describe(const Unexpected& u) {
    using Kind = Unexpected::Kind;
    switch (u.kind) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return std::string("boolean `") + (u.boolean ? "true" : "false") + "`";
        case Kind::signed_integer:
            return "integer `" + std::to_string(u.signed_integer) + "`";
        case Kind::unsigned_integer:
            return "integer `" + std::to_string(u.unsigned_integer) + "`";
        case Kind::floating:
            return "floating point `" + format_float(u.floating) + "`";
        case Kind::string:
            return "string " + debug_quote(u.string);
        case Kind::sequence:
            return "sequence";
        case Kind::map:
            return "map";
        case Kind::bytes:
            return "byte array";
        case Kind::unit:
            break;
    }
    return "unit value";
}

std::string invalid_type(const Unexpected& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Unexpected& found, std::string_view expected) {
    return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

// The temporary Unexpected borrows from `found`, which is fine because the finished message owns
// its text before this call returns.
std::string invalid_type(const Json& found, std::string_view expected) {
    return invalid_type(Unexpected::of(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
    return invalid_value(Unexpected::of(found), expected);
}

Expected<std::string> read_string(const Json& v) {
    if (!v.is_string()) return make_error(invalid_type(v, "a string"));
    return v.get<std::string>();
}

namespace {

// A wrong kind and a wrong size give different errors: for u8, 300 is "invalid value: integer
// `300`, expected u8", while 1.5 is an "invalid type". `max` must be no larger than T can hold,
// since the casts below rely on it.
template <class T>
Expected<T> read_unsigned(const Json& v, std::string_view name, std::uint64_t max) {
    // This test comes first because nlohmann's is_number_integer() is also true for unsigned
    // values; the second branch then sees only signed storage.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > max) return make_error(invalid_value(v, name));
        return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        // The sign is checked before the cast, since a negative number would turn into a huge
        // unsigned one.
        if (n < 0 || static_cast<std::uint64_t>(n) > max) return make_error(invalid_value(v, name));
        return static_cast<T>(n);
    }
    return make_error(invalid_type(v, name));
}

}  // namespace

Expected<std::uint32_t> read_u32(const Json& v) { return read_unsigned<std::uint32_t>(v, "u32", 0xFFFFFFFFull); }

Expected<std::vector<std::uint8_t>> read_bytes(const Json& v) {
    if (!v.is_array()) return make_error(invalid_type(v, "a sequence"));
    std::vector<std::uint8_t> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto b = read_unsigned<std::uint8_t>(item, "u8", 255);
        // One bad element rejects the whole array. The message describes the element itself, not
        // its index.
        if (!b) return make_error(b.error());
        out.push_back(*b);
    }
    return out;
}

Expected<std::vector<std::string>> read_string_list(const Json& v) {
    if (!v.is_array()) return make_error(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto s = read_string(item);
        if (!s) return make_error(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

}  // namespace quarvine::json
