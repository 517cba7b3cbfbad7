// The pieces of compact JSON text that the fixture summary is written with:
// strings escaped as RFC 8259 requires (other characters as themselves) and
// floats in their shortest round-trip form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarvine::gdtf::json_text {

// `"text"` with quotation mark, reverse solidus and control characters
// escaped (\b \f \n \r \t, otherwise \u00XX).
void append_string(std::string& out, std::string_view text);

// The shortest decimal text that reads back as `value`, a whole value with
// ".0" ("2.0", "0.1", "1e-7", "1.5e20"); null when it is not finite.
void append_f64(std::string& out, double value);

// A 32-bit value widened exactly to 64 bits (0.1f gives 0.10000000149011612);
// null when absent or not finite.
inline void append_f32(std::string& out, std::optional<float> value) {
    if (!value)
        out += "null";
    else
        append_f64(out, static_cast<double>(*value));
}

}  // namespace quarvine::gdtf::json_text
