/*
 * Helpers for turning XML text into record values: reader settings, error texts, a check that text
 * decodes, and a float parser. They share no state and hand failures back as Error or Expected.
 * The float parser checks the whole grammar itself and leaves only the conversion to
 * std::from_chars, so the accepted forms and the error texts are decided here.
 */
#include "gdtf/record_mapping.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace quarvine::gdtf::mapping {

Error duplicate_field(std::string_view xml_name) {
    return make_error("duplicate field `" + std::string(xml_name) + "`");
}

xml::ReaderOptions reader_options() {
    xml::ReaderOptions o;
    o.expand_empty_elements = true;
    o.max_depth = xml::kDefaultMaxDepth;
    return o;
}

// A text event that does not decode reports its decoding error in place of the caller's failure.
Error text_failure(const xml::Event& text, std::string_view failure) {
    if (text.is_text()) {
        auto decoded = text.text();
        if (!decoded) return make_error(decoded.error());
    }
    return make_error(std::string(failure));
}

// Decodes only to learn whether it works; the decoded text is dropped.
Expected<void> check_text(const xml::Event& text) {
    auto decoded = text.text();
    if (!decoded) return make_error(decoded.error());
    return {};
}

namespace {

// Only a is lowered, so b must already be lower-case. Only ASCII letters are folded.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Expected<float> parse_f32(std::string_view text) {
    if (text.empty()) return make_error("cannot parse float from empty string");
    auto invalid = [] { return make_error("invalid float literal"); };
    bool negative = false;
    std::string_view body = text;
    // std::from_chars takes no leading "+", so the sign is removed here and multiplied in at the
    // end. A second sign, as in "+-1", fails later for want of digits.
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    const float sign = negative ? -1.0f : 1.0f;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return sign * std::numeric_limits<float>::infinity();
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<float>::quiet_NaN();

    // digits [. digits] [e [sign] digits], at least one mantissa digit; the
    // decimal magnitude is kept to tell overflow from underflow.
    std::size_t i = 0, digits = 0;
    // "250" gives 3, "0.5" gives 0 and "0.005" gives -2; the exponent is added afterwards, so
    // "1e39" gives 40.
    long long magnitude = 0;  // position of the first significant digit
    bool significant = false;
    for (; i < body.size() && is_digit(body[i]); ++i, ++digits) {
        if (body[i] != '0') significant = true;
        if (significant) ++magnitude;
    }
    if (i < body.size() && body[i] == '.') {
        ++i;
        for (; i < body.size() && is_digit(body[i]); ++i, ++digits) {
            if (!significant && body[i] == '0') --magnitude;
            if (body[i] != '0') significant = true;
        }
    }
    if (digits == 0) return invalid();
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
        std::size_t exp_digits = 0;
        long long exponent = 0;
        // Growth stops once the exponent reaches 1,000,000,000, which prevents overflow, but
        // further digits are still consumed so the end check holds.
        for (; i < body.size() && is_digit(body[i]); ++i, ++exp_digits)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
        if (exp_digits == 0) return invalid();
        magnitude += exp_negative ? -exponent : exponent;
    }
    if (i != body.size()) return invalid();

    float value = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // Here value holds no result, so the magnitude decides: "1e39" with 40 becomes infinity,
    // "1e-50" with -49 becomes zero.
    if (res.ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    else if (res.ec != std::errc() || res.ptr != body.data() + body.size())
        return invalid();
    return sign * value;
}

}  // namespace quarvine::gdtf::mapping
