// Strict JSON reading straight into C++ records, with positioned messages;
// and writing them back with the same descriptions.
//
// The reader pulls values from the text into typed fields as it goes; no
// document tree is built. So the first fault in reading order is the one
// reported, and every message says where reading stopped:
//
//     "missing field `matrix` at line 3 column 17"
//
// Three layers:
//   - Parser: the cursor over the text. Whitespace, strings with their
//     escapes, numbers, literals, containers, skipping unwanted values, the
//     nesting limit and where an error is placed.
//   - Decode<T>: how one C++ type is read. Provided: std::string, bool,
//     std::int64_t ("i64"), std::uint64_t ("u64"), std::uint32_t ("u32"),
//     double ("f64"), std::optional<U> (null is nothing), std::vector<U> (a
//     JSON array; null is refused), and every type that declares a Record.
//   - Record<T>: a record's fields in declaration order, each with its key,
//     member and presence rule. A record is read from a JSON object (keys in
//     any order, unknown keys skipped, a repeated key refused) or from a JSON
//     array of its values in declaration order.
//
// Making a type readable: declare, in the type's own namespace,
//
//     const json::Record<Show>& json_record(std::type_identity<Show>);
//
// and return a function-local static built once:
//
//     const json::Record<Show>& json_record(std::type_identity<Show>) {
//         static const auto r = json::Record<Show>("Show")
//                                   .required("name", &Show::name)
//                                   .defaulted("objects", &Show::objects);
//         return r;
//     }
//
// then `json::read_text<Show>(text)` gives the record or the positioned text,
// and `json::write_text(show)` its compact JSON: fields in declaration order,
// an optional field without a value as null, or left out when the field is
// marked `.skip_if_absent()`. A field can also take its own reading function
// (`Record::field`) for values that need a special rule.
//
// Records read here and the dispatcher's arguments (json.hpp) describe
// mismatches with the same texts. The messages:
// "expected value", "EOF while parsing a value", "invalid type: {found},
// expected {what}", "invalid value: ...", "missing field `k`",
// "duplicate field `k`", "invalid length N, expected {what}",
// "trailing characters", "trailing comma", "recursion limit exceeded", ...
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "json/json.hpp"
#include "json/writer.hpp"

namespace quarvine::json {

// Line from 1; column = bytes of that line read so far (0 before the first).
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

// A number as the text spells it: a non-negative integer that fits 64 bits,
// a negative one that fits, or anything else (fraction, exponent, or too
// large an integer) as a float.
struct Number {
    enum class Kind { unsigned_integer, signed_integer, floating };
    Kind kind = Kind::unsigned_integer;
    std::uint64_t unsigned_integer = 0;
    std::int64_t signed_integer = 0;
    double floating = 0;

    Unexpected unexpected() const;
};

class Parser {
public:
    // Arrays and objects may nest this deep minus one; the value that would
    // reach the limit fails with "recursion limit exceeded". Skipped values
    // do not count: they are passed over without recursion.
    static constexpr int kDepthLimit = 128;

    explicit Parser(std::string_view text) : text_(text) {}
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // --- cursor --------------------------------------------------------
    // Skips space, tab, line feed and carriage return; then the next byte,
    // not consumed, or nothing at the end of the text.
    std::optional<unsigned char> peek_token();
    std::optional<unsigned char> peek() const {
        return pos_ < text_.size() ? std::optional<unsigned char>(static_cast<unsigned char>(text_[pos_]))
                                   : std::nullopt;
    }
    void advance() { ++pos_; }
    std::size_t offset() const { return pos_; }

    // --- errors ----------------------------------------------------------
    // Every failing call returns false after recording the first error; a
    // reader stops at the first false. Placement decides the column:
    // fail() at the last byte read, fail_next() at the byte about to be read,
    // fail_unplaced() where the enclosing value ends (records use it for
    // "missing field", "duplicate field" and "invalid length").
    bool fail(std::string message);
    bool fail_next(std::string message);
    bool fail_unplaced(std::string message);
    // Gives an unplaced error the current position.
    void place();
    bool failed() const { return failed_; }
    bool unplaced() const { return failed_ && !error_index_; }
    const std::string& message() const { return message_; }
    Position error_position() const;
    // "{message} at line {line} column {column}".
    std::string error_text() const;

    // --- values --------------------------------------------------------
    // The caller has consumed the opening quote; reads to the closing one,
    // decoding escapes. Refuses control characters, bad escapes, lone
    // surrogates and bytes that are not UTF-8.
    bool parse_string(std::string& out);
    // Reads the rest of a literal (after its first letter): "ull", "rue", "alse".
    bool parse_ident(std::string_view rest);
    // Reads a number at the current byte ('-' or a digit). With
    // `check_range` false a float too large for a double is no error.
    bool parse_number(Number& out, bool check_range = true);
    // The value at the current byte does not fit `expected`: reads it far
    // enough to describe it and fails with "invalid type: ..., expected ...".
    bool invalid_type(std::string_view expected);
    // Reads one well-formed value of any kind and discards it.
    bool skip_value();

    // --- containers ----------------------------------------------------
    // Steps into the '[' or '{' at the current byte, counting nesting.
    bool enter();
    void leave() { ++depth_left_; }

    struct Cursor {
        bool first = true;
    };
    // Inside an array: true in `more` when an element follows (its first
    // byte is the next token), false at the closing bracket (not consumed).
    bool next_element(Cursor& c, bool& more);
    // Consumes the closing bracket. `body_ok` false: the body failed; the
    // bracket is still consumed when it is next, then an unplaced error is
    // placed there.
    bool end_array(bool body_ok);
    // Inside an object: reads the next key (unescaped) or finds the closing
    // brace (not consumed).
    bool next_key(Cursor& c, std::string& key, bool& more);
    // The colon between a key and its value.
    bool colon();
    bool end_object(bool body_ok);

    // After the top-level value: only whitespace may follow.
    bool finish();

private:
    bool parse_hex4(std::uint32_t& out);
    Position position_of(std::size_t index) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_left_ = kDepthLimit;
    bool failed_ = false;
    std::string message_;
    std::optional<std::size_t> error_index_;
    std::string scratch_;
};

template <class T>
class Record;

// How one C++ type is read; specialised below and for records.
template <class T>
struct Decode;

// A type with `json_record(std::type_identity<T>)` visible by argument-
// dependent lookup is read as that record.
template <class T>
concept HasRecord = requires {
    { json_record(std::type_identity<T>{}) } -> std::convertible_to<const Record<T>&>;
};

// Reads a JSON array: `body(parser)` reads the elements through
// Parser::next_element. Anything else fails as the wrong type, naming
// `expected`.
template <class Body>
bool read_array(Parser& p, std::string_view expected, Body&& body) {
    auto c = p.peek_token();
    if (!c) return p.fail_next("EOF while parsing a value");
    if (*c != '[') return p.invalid_type(expected);
    if (!p.enter()) return false;
    bool ok = body(p);
    p.leave();
    return p.end_array(ok);
}

// Reads a number of any kind, or fails as the wrong type naming `expected`.
bool read_number(Parser& p, Number& out, std::string_view expected);

template <>
struct Decode<std::string> {
    static constexpr std::string_view expected = "a string";
    static bool read(Parser& p, std::string& out);
};

template <>
struct Decode<bool> {
    static constexpr std::string_view expected = "a boolean";
    static bool read(Parser& p, bool& out);
};

template <>
struct Decode<std::int64_t> {
    static constexpr std::string_view expected = "i64";
    static bool read(Parser& p, std::int64_t& out);
};

template <>
struct Decode<std::uint64_t> {
    static constexpr std::string_view expected = "u64";
    static bool read(Parser& p, std::uint64_t& out);
};

template <>
struct Decode<std::uint32_t> {
    static constexpr std::string_view expected = "u32";
    static bool read(Parser& p, std::uint32_t& out);
};

template <>
struct Decode<double> {
    static constexpr std::string_view expected = "f64";
    static bool read(Parser& p, double& out);
};

// null gives nothing; any other value is read as U (a wrongly typed value
// fails rather than being dropped).
template <class U>
struct Decode<std::optional<U>> {
    static bool read(Parser& p, std::optional<U>& out) {
        if (p.peek_token() == 'n') {
            p.advance();
            if (!p.parse_ident("ull")) return false;
            out.reset();
            return true;
        }
        U value{};
        if (!Decode<U>::read(p, value)) return false;
        out = std::move(value);
        return true;
    }
};

template <class U>
struct Decode<std::vector<U>> {
    static constexpr std::string_view expected = "a sequence";
    static bool read(Parser& p, std::vector<U>& out) {
        out.clear();
        return read_array(p, expected, [&](Parser& q) {
            Parser::Cursor cur;
            for (;;) {
                bool more = false;
                if (!q.next_element(cur, more)) return false;
                if (!more) return true;
                out.emplace_back();
                if (!Decode<U>::read(q, out.back())) return false;
            }
        });
    }
};

template <HasRecord T>
struct Decode<T> {
    static bool read(Parser& p, T& out) { return json_record(std::type_identity<T>{}).read(p, out); }
};

// How one C++ type is written; the counterpart of Decode.
template <class T>
struct Encode;

template <class T>
concept Encodable = requires(Writer& w, const T& v) {
    Encode<T>::write(w, v);
};

template <>
struct Encode<std::string> {
    static void write(Writer& w, const std::string& v) { w.string(v); }
};
template <>
struct Encode<bool> {
    static void write(Writer& w, bool v) { w.boolean(v); }
};
template <>
struct Encode<std::int64_t> {
    static void write(Writer& w, std::int64_t v) { w.integer(v); }
};
template <>
struct Encode<std::uint64_t> {
    static void write(Writer& w, std::uint64_t v) { w.integer(v); }
};
template <>
struct Encode<std::uint32_t> {
    static void write(Writer& w, std::uint32_t v) { w.integer(v); }
};
template <>
struct Encode<double> {
    static void write(Writer& w, double v) { w.number(v); }
};
template <Encodable U>
struct Encode<std::optional<U>> {
    static void write(Writer& w, const std::optional<U>& v) {
        if (v)
            Encode<U>::write(w, *v);
        else
            w.null();
    }
};
template <Encodable U>
struct Encode<std::vector<U>> {
    static void write(Writer& w, const std::vector<U>& v) {
        w.begin_array();
        for (const auto& item : v) Encode<U>::write(w, item);
        w.end_array();
    }
};
template <HasRecord T>
struct Encode<T> {
    static void write(Writer& w, const T& v) { json_record(std::type_identity<T>{}).write(w, v); }
};

template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

// How an absent field is treated.
enum class Presence {
    required,   // object: "missing field `k`"; array form: the value must be there
    optional,   // object: left at its default; array form: the value must be there
    defaulted,  // object, or cut off at the end of the array form: left at its default
};

template <class T>
class Record {
public:
    // A field's reading function: reads one value into the record.
    using ReadField = std::function<bool(Parser&, T&)>;

    // `name` is the record's name as messages give it ("struct {name}").
    explicit Record(std::string_view name) : expected_("struct " + std::string(name)) { update_array_text(); }

    template <class F>
    Record& required(std::string_view key, F T::*member) {
        return field(key, member, Presence::required);
    }
    template <class F>
    Record& optional(std::string_view key, F T::*member) {
        return field(key, member, Presence::optional);
    }
    template <class F>
    Record& defaulted(std::string_view key, F T::*member) {
        return field(key, member, Presence::defaulted);
    }

    // A field read by Decode<F>.
    template <class F>
    Record& field(std::string_view key, F T::*member, Presence presence) {
        return add(key, presence, member, [member](Parser& p, T& out) { return Decode<F>::read(p, out.*member); });
    }
    // A field read by its own function `bool(Parser&, F&)`.
    template <class F, class Reader>
    Record& field(std::string_view key, F T::*member, Presence presence, Reader reader) {
        return add(key, presence, member, [member, reader](Parser& p, T& out) { return reader(p, out.*member); });
    }

    // The field added last is left out of the written text when it holds no
    // value (an optional without one); otherwise such a field is written as null.
    Record& skip_if_absent() {
        fields_.back().skip_absent = true;
        return *this;
    }

    // "struct {name}".
    const std::string& expected() const { return expected_; }
    std::size_t size() const { return fields_.size(); }

    // Reads one record (object or array form) into `out`, which starts at
    // its default value.
    bool read(Parser& p, T& out) const {
        auto c = p.peek_token();
        if (!c) return p.fail_next("EOF while parsing a value");
        if (*c == '{') {
            if (!p.enter()) return false;
            bool ok = read_members(p, out);
            p.leave();
            return p.end_object(ok);
        }
        if (*c == '[') {
            if (!p.enter()) return false;
            bool ok = read_values(p, out);
            p.leave();
            return p.end_array(ok);
        }
        return p.invalid_type(expected_);
    }

    // Writes the record as a JSON object, fields in declaration order.
    void write(Writer& w, const T& value) const {
        w.begin_object();
        for (const auto& f : fields_) {
            if (f.skip_absent && f.absent(value)) continue;
            if (!f.write) throw std::logic_error("field `" + f.key + "` of " + expected_ + " cannot be written");
            w.key(f.key);
            f.write(w, value);
        }
        w.end_object();
    }

private:
    using WriteField = std::function<void(Writer&, const T&)>;

    struct Field {
        std::string key;
        Presence presence;
        ReadField read;
        WriteField write;                      // null for a type without Encode
        std::function<bool(const T&)> absent;  // an optional without a value
        bool skip_absent = false;
    };

    template <class F>
    Record& add(std::string_view key, Presence presence, F T::*member, ReadField read) {
        // The seen-set of a read is one 64-bit mask.
        if (fields_.size() >= 64) std::terminate();
        Field f{std::string(key), presence, std::move(read), nullptr, [](const T&) { return false; }};
        if constexpr (Encodable<F>) f.write = [member](Writer& w, const T& v) { Encode<F>::write(w, v.*member); };
        if constexpr (IsOptional<F>::value) f.absent = [member](const T& v) { return !(v.*member).has_value(); };
        fields_.push_back(std::move(f));
        update_array_text();
        return *this;
    }

    void update_array_text() {
        array_expected_ =
            expected_ + " with " + std::to_string(fields_.size()) + (fields_.size() == 1 ? " element" : " elements");
    }

    bool read_members(Parser& p, T& out) const {
        std::uint64_t seen = 0;
        Parser::Cursor cur;
        std::string key;
        for (;;) {
            bool more = false;
            if (!p.next_key(cur, key, more)) return false;
            if (!more) break;
            std::size_t i = 0;
            while (i < fields_.size() && fields_[i].key != key) ++i;
            if (i == fields_.size()) {
                if (!p.colon() || !p.skip_value()) return false;
                continue;
            }
            if (seen & (std::uint64_t{1} << i)) return p.fail_unplaced("duplicate field `" + key + "`");
            seen |= std::uint64_t{1} << i;
            if (!p.colon() || !fields_[i].read(p, out)) return false;
        }
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].presence == Presence::required && !(seen & (std::uint64_t{1} << i)))
                return p.fail_unplaced("missing field `" + fields_[i].key + "`");
        }
        return true;
    }

    bool read_values(Parser& p, T& out) const {
        Parser::Cursor cur;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            bool more = false;
            if (!p.next_element(cur, more)) return false;
            if (!more) {
                if (fields_[i].presence == Presence::defaulted) continue;
                return p.fail_unplaced("invalid length " + std::to_string(i) + ", expected " + array_expected_);
            }
            if (!fields_[i].read(p, out)) return false;
        }
        return true;
    }

    std::string expected_;
    std::string array_expected_;
    std::vector<Field> fields_;
};

// Reads the whole text as one T: the value, optionally surrounded by
// whitespace. The error text ends with " at line L column C".
template <class T>
Expected<T> read_text(std::string_view text) {
    Parser p(text);
    T value{};
    if (!Decode<T>::read(p, value) || !p.finish()) {
        p.place();
        return make_error(p.error_text());
    }
    return value;
}

template <class T>
Expected<T> read_text(std::span<const std::uint8_t> bytes) {
    return read_text<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The compact JSON text of `value`; `reserve` sizes the text up front.
template <Encodable T>
std::string write_text(const T& value, std::size_t reserve = 0) {
    Writer w(reserve);
    Encode<T>::write(w, value);
    return w.take();
}

}  // namespace quarvine::json
