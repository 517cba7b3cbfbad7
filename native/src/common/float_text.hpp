// The one way the native side turns a double into decimal text: the
// shortest digits that read back as the same value. The JSON writer, the
// reader's messages and the XML writer lay these digits out their own way.
#pragma once

#include <string>

namespace quarvine {

// A finite value as sign, shortest round-trip digits ("15" for 1.5, no
// leading or trailing zeros; "0" for zero) and where the decimal point
// stands: the value is 0.{digits} x 10^point.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int point = 0;
};

// `value` must be finite.
ShortestDigits shortest_digits(double value);

// Plain decimal notation, no exponent and no forced fraction: "1.5", "2",
// "0.0000001", "100000000000000000000". `value` must be finite.
std::string plain_decimal(double value);

}  // namespace quarvine
