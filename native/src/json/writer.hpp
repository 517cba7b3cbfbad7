// The one JSON writer of the native side: compact text appended straight to
// a string (a large answer never passes through a DOM), with one string
// escape and one float form for every record, summary and answer.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace quarvine::json {

// Appends `text` as a JSON string literal: quotation mark, reverse solidus
// and control characters below 0x20 escaped (\b \f \n \r \t, otherwise
// \u00XX), everything else as itself. Bytes that are not UTF-8 become
// U+FFFD, so the text is always valid JSON.
void append_quoted(std::string& out, std::string_view text);

// A JSON string literal for `text`.
std::string quote(std::string_view text);

// The float form: the shortest decimal text that reads back as `value`, a
// whole value with ".0" ("2.0", "0.1", "0.0001", "1e-7", "1.5e20"); null when
// it is not finite.
void append_float(std::string& out, double value);

// `[1,2,3]` for the bytes.
void append_byte_array(std::string& out, std::span<const std::uint8_t> bytes);

// Writes one JSON value, member by member; the separators come by
// themselves. A value after key() is that member's value.
class Writer {
public:
    Writer() = default;
    explicit Writer(std::size_t reserve) { out_.reserve(reserve); }

    Writer& begin_object() { return open('{'); }
    Writer& end_object() { return close('}'); }
    Writer& begin_array() { return open('['); }
    Writer& end_array() { return close(']'); }
    Writer& key(std::string_view name) {
        if (need_comma_) out_ += ',';
        append_quoted(out_, name);
        out_ += ':';
        need_comma_ = false;
        return *this;
    }

    Writer& string(std::string_view text) {
        separate();
        append_quoted(out_, text);
        return *this;
    }
    Writer& boolean(bool value) { return raw(value ? "true" : "false"); }
    Writer& null() { return raw("null"); }
    Writer& number(double value) {
        separate();
        append_float(out_, value);
        return *this;
    }
    template <std::integral I>
    requires(!std::same_as<I, bool>) Writer& integer(I value) {
        separate();
        append_integer(static_cast<std::conditional_t<std::is_signed_v<I>, std::int64_t, std::uint64_t>>(value));
        return *this;
    }
    Writer& bytes(std::span<const std::uint8_t> data) {
        separate();
        append_byte_array(out_, data);
        return *this;
    }
    // A value that is already JSON text.
    Writer& raw(std::string_view json) {
        separate();
        out_ += json;
        return *this;
    }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void separate() {
        if (need_comma_) out_ += ',';
        need_comma_ = true;
    }
    Writer& open(char c) {
        separate();
        out_ += c;
        need_comma_ = false;
        return *this;
    }
    Writer& close(char c) {
        out_ += c;
        need_comma_ = true;
        return *this;
    }
    void append_integer(std::int64_t value);
    void append_integer(std::uint64_t value);

    std::string out_;
    bool need_comma_ = false;
};

}  // namespace quarvine::json
