/*
 * Implements a forward-only cursor over JSON text and the readers for the basic C++ types built on
 * it. A reader looks at the next token, consumes it and converts it; the parse functions leave the
 * cursor just after what they read. All of them share the cursor position, the remaining nesting
 * depth and a single error slot that keeps the first failure. Each failure returns false, which
 * callers pass straight up. An error may be recorded without a position, and the end of the
 * enclosing container then supplies one. Line and column are worked out from a byte index only
 * when asked for.
 */
#include "json/reader.hpp"
#include "common/utf8.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/files.hpp"

namespace quarvine::json {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// For a decimal text whose value does not fit a double: true when it is too
// large (not too small). Looks at where the first significant digit stands
// and at the exponent.
bool magnitude_overflows(std::string_view num) {
    std::size_t i = 0;
    if (i < num.size() && num[i] == '-') ++i;
    // Counts so that the number equals 0.ddd times ten to the power `magnitude`, with the first d
    // not zero: "123" gives 3 and "0.00012" gives -3.
    long long magnitude = 0;
    bool significant = false;
    for (; i < num.size() && is_digit(num[i]); ++i) {
        if (num[i] != '0') significant = true;
        if (significant) ++magnitude;
    }
    if (i < num.size() && num[i] == '.') {
        for (++i; i < num.size() && is_digit(num[i]); ++i) {
            if (significant) continue;
            if (num[i] != '0')
                significant = true;
            else
                --magnitude;
        }
    }
    long long exponent = 0;
    if (i < num.size() && (num[i] == 'e' || num[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < num.size() && (num[i] == '+' || num[i] == '-')) negative = num[i++] == '-';
        for (; i < num.size() && is_digit(num[i]); ++i) {
            // Digits are ignored once the exponent has reached a billion. It therefore stays below
            // ten billion and cannot overflow, however long the text is.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (num[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // The sign of the sum is enough, because the caller asks only about values already known to be
    // out of range. "1e400" gives 1 + 400, too large; "1e-400" gives 1 - 400, too small.
    return magnitude + exponent > 0;
}

}  // namespace

Unexpected Number::unexpected() const {
    Unexpected u;
    switch (kind) {
        case Kind::unsigned_integer:
            u.kind = Unexpected::Kind::unsigned_integer;
            u.unsigned_integer = unsigned_integer;
            break;
        case Kind::signed_integer:
            u.kind = Unexpected::Kind::signed_integer;
            u.signed_integer = signed_integer;
            break;
        case Kind::floating:
            u.kind = Unexpected::Kind::floating;
            u.floating = floating;
            break;
    }
    return u;
}

// Skipped whitespace is consumed for good, so afterwards `pos_` stands on the returned byte or at
// the end of the text. advance() and fail_next() after this call rely on that.
std::optional<unsigned char> Parser::peek_token() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
        ++pos_;
    }
    return std::nullopt;
}

// Only the first failure is kept, so an outer reader that fails again while unwinding cannot
// replace the original message. `pos_` is the number of bytes consumed, which puts the column on
// the last byte read.
bool Parser::fail(std::string message) {
    if (!failed_) {
        failed_ = true;
        message_ = std::move(message);
        error_index_ = pos_;
    }
    return false;
}

bool Parser::fail_next(std::string message) {
    if (!failed_) {
        failed_ = true;
        message_ = std::move(message);
        // One past `pos_` makes the column include the unread byte: for the text "x" the error is
        // at column 1. At the end of the text there is no such byte, so the index is capped at the
        // text size.
        error_index_ = std::min(text_.size(), pos_ + 1);
    }
    return false;
}

bool Parser::fail_unplaced(std::string message) {
    if (!failed_) {
        failed_ = true;
        message_ = std::move(message);
        // An empty index marks the error as waiting for a place. end_array(), end_object() or
        // place() fills it in later.
        error_index_.reset();
    }
    return false;
}

void Parser::place() {
    if (failed_ && !error_index_) error_index_ = pos_;
}

Position Parser::position_of(std::size_t index) const {
    // The line starts after the last line feed before `index`; the column
    // counts the bytes of that line before `index`.
    std::string_view before = text_.substr(0, index);
    auto nl = before.rfind('\n');
    std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    Position pos;
    for (std::size_t i = 0; i < start; ++i)
        if (text_[i] == '\n') ++pos.line;
    pos.column = index - start;
    return pos;
}

Position Parser::error_position() const { return position_of(error_index_.value_or(pos_)); }

std::string Parser::error_text() const {
    auto pos = error_position();
    return message_ + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

bool Parser::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= text_.size()) return fail("EOF while parsing a value");
        // The byte is consumed before it is compared, so a mismatch is reported at the wrong byte
        // itself: "nulx" fails at column 4.
        char c = text_[pos_++];
        if (c != expected) return fail("expected ident");
    }
    return true;
}

bool Parser::parse_hex4(std::uint32_t& out) {
    if (text_.size() - pos_ < 4) {
        // With fewer than four bytes left, the rest counts as read and the error stands at the end
        // of the text. The digits that are there are not examined.
        pos_ = text_.size();
        return fail("EOF while parsing a string");
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = static_cast<unsigned char>(text_[pos_++]);
        // Each digit shifts the earlier ones up by four bits, so "00e9" yields 0xE9. `out` is
        // assigned only after all four digits are accepted.
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= c - '0';
        else if (c >= 'a' && c <= 'f')
            v |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v |= c - 'A' + 10;
        else
            return fail("invalid escape");
    }
    out = v;
    return true;
}

// Alternates between copying a run of plain bytes and decoding one escape until the closing quote
// is consumed. `out` is cleared first, and after a failure it may hold the part decoded so far.
bool Parser::parse_string(std::string& out) {
    out.clear();
    for (;;) {
        std::size_t start = pos_;
        while (pos_ < text_.size()) {
            unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        if (pos_ > start) {
            // An escape starts with an ASCII byte, so a raw run never splits
            // a multi-byte character: each run can be checked on its own.
            std::string_view run = text_.substr(start, pos_ - start);
            if (!files::is_valid_utf8(run)) {
                // The scan restarts at the beginning of the bad run and moves just past the next
                // quote byte, or to the end of the text, so the error is reported there and not at
                // the bad byte.
                pos_ = start;
                while (pos_ < text_.size() && text_[pos_] != '"') ++pos_;
                if (pos_ < text_.size()) ++pos_;
                return fail("invalid unicode code point");
            }
            out.append(run);
        }
        if (pos_ >= text_.size()) return fail("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(text_[pos_++]);
        if (c == '"') return true;
        // The run above stops only at a quote, a backslash or a byte below 0x20, so whatever is
        // neither of the first two here is a raw control character.
        if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
        if (pos_ >= text_.size()) return fail("EOF while parsing a string");
        char e = text_[pos_++];
        switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!parse_hex4(cp)) return false;
                // DC00 to DFFF are second halves of a surrogate pair, so one that appears without
                // a first half before it stands for no character.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
                    if (text_[pos_] != '\\') {
                        // The unexpected byte is counted as read, so that the column points at it.
                        ++pos_;
                        return fail("unexpected end of hex escape");
                    }
                    ++pos_;
                    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
                    if (text_[pos_] != 'u') {
                        ++pos_;
                        return fail("unexpected end of hex escape");
                    }
                    ++pos_;
                    std::uint32_t low = 0;
                    if (!parse_hex4(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return fail("invalid escape");
        }
    }
}

// Checks the JSON spelling and collects integer digits in one pass, then picks the narrowest
// fitting kind. It stops at the first byte that cannot continue the number and leaves judging that
// byte to the caller.
bool Parser::parse_number(Number& out, bool check_range) {
    std::size_t start = pos_;
    bool negative = false;
    if (pos_ < text_.size() && text_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    unsigned char first = static_cast<unsigned char>(text_[pos_++]);
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
        // JSON allows no leading zeros: "01" is refused with the column on the "1". A lone zero
        // leaves `significand` at 0.
        if (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_])))
            return fail_next("invalid number");
    } else if (is_digit(first)) {
        significand = first - '0';
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) {
            unsigned digit = static_cast<unsigned char>(text_[pos_]) - '0';
            // Tests before multiplying, as the product itself could wrap. With 1844674407370955161
            // collected, a next digit 5 still fits and 6 does not. After an overflow the loop goes
            // on only to consume the digits, and the number is reread as a float.
            if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                overflow = true;
            else if (!overflow)
                significand = significand * 10 + digit;
            ++pos_;
        }
    } else {
        return fail("invalid number");
    }
    bool is_float = overflow;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        std::size_t digits = pos_;
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        // At least one digit must follow the point, so "1." is refused, with a different message
        // at the end of the text than before another byte.
        if (pos_ == digits)
            return pos_ < text_.size() ? fail_next("invalid number") : fail_next("EOF while parsing a value");
        is_float = true;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size()) return fail("EOF while parsing a value");
        if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) return fail("invalid number");
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        is_float = true;
    }
    if (!is_float) {
        if (!negative) {
            out.kind = Number::Kind::unsigned_integer;
            out.unsigned_integer = significand;
            return true;
        }
        // The negative range reaches one further than the positive: 2^63 cannot be negated as an
        // int64, so it maps straight to the minimum. Anything below that falls through and becomes
        // a float.
        if (significand <= std::uint64_t{1} << 63) {
            out.kind = Number::Kind::signed_integer;
            out.signed_integer = significand == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                                         : -static_cast<std::int64_t>(significand);
            return true;
        }
    }
    // Fractions, exponents and integers beyond 64 bits arrive here. The text is converted again
    // from its first byte, sign included, because `significand` holds at most the integer part.
    std::string_view num = text_.substr(start, pos_ - start);
    double value = 0;
    auto res = std::from_chars(num.data(), num.data() + num.size(), value);
    // from_chars reports too large and too small with the same code, so the text itself has to
    // tell them apart. Too small is no error: "-1e-400" becomes -0.0.
    if (res.ec == std::errc::result_out_of_range) {
        if (magnitude_overflows(num)) {
            if (check_range) return fail("number out of range");
            value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        } else {
            value = negative ? -0.0 : 0.0;
        }
    } else if (res.ec != std::errc()) {
        return fail("invalid number");
    }
    out.kind = Number::Kind::floating;
    out.floating = value;
    return true;
}

// Whitespace must already be skipped, as this uses peek(). Scalars are read to their end, so the
// column stands after them and a malformed one reports its own fault instead. For the text "12" in
// quotes where a u32 is wanted, the column is 4. Arrays and objects are not entered, so the column
// stands before their bracket. The result is false on every path.
bool Parser::invalid_type(std::string_view expected) {
    auto c = peek();
    if (!c) return fail_next("EOF while parsing a value");
    Unexpected u;
    switch (*c) {
        case 'n':
            advance();
            if (!parse_ident("ull")) return false;
            u.kind = Unexpected::Kind::null;
            break;
        case 't':
        case 'f': {
            advance();
            bool value = *c == 't';
            if (!parse_ident(value ? "rue" : "alse")) return false;
            u.kind = Unexpected::Kind::boolean;
            u.boolean = value;
            break;
        }
        case '"':
            advance();
            if (!parse_string(scratch_)) return false;
            u.kind = Unexpected::Kind::string;
            // Borrows `scratch_`, which must stay untouched until the message is built below.
            u.string = scratch_;
            break;
        case '[':
            u.kind = Unexpected::Kind::sequence;
            break;
        case '{':
            u.kind = Unexpected::Kind::map;
            break;
        default: {
            if (*c != '-' && !is_digit(*c)) return fail_next("expected value");
            Number n;
            if (!parse_number(n)) return false;
            u = n.unexpected();
            break;
        }
    }
    // The qualifier is needed: inside Parser the member of the same name hides the free function
    // that builds the text.
    return fail(json::invalid_type(u, expected));
}

bool Parser::enter() {
    // The count starts at 128 and fails on reaching 0, so 127 open containers are allowed and the
    // 128th is refused. The failing path gives its level back because callers run leave() only
    // after a successful enter().
    if (--depth_left_ == 0) {
        ++depth_left_;
        return fail_next("recursion limit exceeded");
    }
    advance();
    return true;
}

bool Parser::next_element(Cursor& cur, bool& more) {
    auto c = peek_token();
    if (!c) return fail_next("EOF while parsing a list");
    if (*c == ']') {
        more = false;
        return true;
    }
    // Before the first element no comma is expected, and before each later one it is required. In
    // "[,1]" the comma is therefore handed to the element's reader, which has to reject it.
    if (cur.first) {
        cur.first = false;
    } else if (*c == ',') {
        advance();
        c = peek_token();
    } else {
        return fail_next("expected `,` or `]`");
    }
    if (!c) return fail_next("EOF while parsing a value");
    // Reached only after a comma, since a bracket in first place has already ended the array
    // above.
    if (*c == ']') return fail_next("trailing comma");
    more = true;
    return true;
}

bool Parser::end_array(bool body_ok) {
    if (!body_ok) {
        // The closing bracket is consumed even after a failure, so that an
        // error raised for the whole array stands at its end.
        if (unplaced()) {
            // Only an unplaced error moves the cursor. One that already has a position is passed
            // up unchanged.
            if (peek_token() == ']') advance();
            place();
        }
        return false;
    }
    // A body that ran until next_element() found the bracket succeeds here. A record in array form
    // stops after its last field instead, so for two fields "[1,2,3]" fails with "trailing
    // characters" at the 3.
    auto c = peek_token();
    if (!c) return fail_next("EOF while parsing a list");
    if (*c == ']') {
        advance();
        return true;
    }
    if (*c == ',') {
        advance();
        return peek_token() == ']' ? fail_next("trailing comma") : fail_next("trailing characters");
    }
    return fail_next("trailing characters");
}

bool Parser::next_key(Cursor& cur, std::string& key, bool& more) {
    auto c = peek_token();
    if (!c) return fail_next("EOF while parsing an object");
    if (*c == '}') {
        more = false;
        return true;
    }
    if (cur.first) {
        cur.first = false;
    } else if (*c == ',') {
        advance();
        c = peek_token();
    } else {
        return fail_next("expected `,` or `}`");
    }
    if (!c) return fail_next("EOF while parsing a value");
    if (*c == '"') {
        advance();
        if (!parse_string(key)) return false;
        more = true;
        return true;
    }
    if (*c == '}') return fail_next("trailing comma");
    return fail_next("key must be a string");
}

bool Parser::colon() {
    auto c = peek_token();
    if (!c) return fail_next("EOF while parsing an object");
    if (*c != ':') return fail_next("expected `:`");
    advance();
    return true;
}

bool Parser::end_object(bool body_ok) {
    if (!body_ok) {
        // For a missing field in "{}" the brace is consumed and the column is 2. A duplicate field
        // is noticed right after its key, where no brace follows, so its error stays just behind
        // that key.
        if (unplaced()) {
            if (peek_token() == '}') advance();
            place();
        }
        return false;
    }
    auto c = peek_token();
    if (!c) return fail_next("EOF while parsing an object");
    if (*c == '}') {
        advance();
        return true;
    }
    return *c == ',' ? fail_next("trailing comma") : fail_next("trailing characters");
}

bool Parser::skip_value() {
    // Iterative, so a deeply nested value that nobody reads costs no stack.
    std::vector<unsigned char> open;
    // Reads a key and its colon, so that in both uses below the next token is the start of a
    // value. The key text goes to `scratch_` and is not used.
    auto read_key = [&]() {
        auto c = peek_token();
        if (!c) return fail_next("EOF while parsing an object");
        if (*c != '"') return fail_next("key must be a string");
        advance();
        return parse_string(scratch_) && colon();
    };
    for (;;) {
        auto c = peek_token();
        if (!c) return fail_next("EOF while parsing a value");
        switch (*c) {
            case 'n':
                advance();
                if (!parse_ident("ull")) return false;
                break;
            case 't':
                advance();
                if (!parse_ident("rue")) return false;
                break;
            case 'f':
                advance();
                if (!parse_ident("alse")) return false;
                break;
            case '"':
                advance();
                if (!parse_string(scratch_)) return false;
                break;
            case '[':
            case '{': {
                advance();
                unsigned char close = *c == '[' ? ']' : '}';
                // An empty container counts as a finished value at once and is not put on the
                // stack. A filled one is, and the outer loop continues with its first value.
                if (peek_token() == close) {
                    advance();
                    break;
                }
                open.push_back(*c);
                if (*c == '{' && !read_key()) return false;
                continue;
            }
            default: {
                if (*c != '-' && !is_digit(*c)) return fail_next("expected value");
                Number n;
                // The range check is off because the value is thrown away: a skipped 1e999 is
                // accepted, though its spelling must still be valid.
                if (!parse_number(n, false)) return false;
                break;
            }
        }
        // A value ended: close every container that ends here, then go on
        // with the next element or member.
        for (;;) {
            // In [{"a":1},2] the 1 ends a value, the brace pops the object, the comma leaves this
            // loop to read 2, and the bracket pops the array. The stack is then empty and the skip
            // is complete.
            if (open.empty()) return true;
            bool array = open.back() == '[';
            auto next = peek_token();
            if (!next) return fail_next(array ? "EOF while parsing a list" : "EOF while parsing an object");
            if (*next == ',') {
                advance();
                if (!array && !read_key()) return false;
                break;
            }
            if (*next == (array ? ']' : '}')) {
                advance();
                open.pop_back();
                continue;
            }
            return fail_next(array ? "expected `,` or `]`" : "expected `,` or `}`");
        }
    }
}

bool Parser::finish() {
    if (peek_token()) return fail_next("trailing characters");
    return true;
}

// Accepts every numeric kind; narrowing to a type's range is left to the caller, which can then
// fail with the column just after the number.
bool read_number(Parser& p, Number& out, std::string_view expected) {
    auto c = p.peek_token();
    if (!c) return p.fail_next("EOF while parsing a value");
    if (*c != '-' && !(*c >= '0' && *c <= '9')) return p.invalid_type(expected);
    return p.parse_number(out);
}

bool Decode<std::string>::read(Parser& p, std::string& out) {
    auto c = p.peek_token();
    if (!c) return p.fail_next("EOF while parsing a value");
    if (*c != '"') return p.invalid_type(expected);
    p.advance();
    return p.parse_string(out);
}

bool Decode<bool>::read(Parser& p, bool& out) {
    auto c = p.peek_token();
    if (!c) return p.fail_next("EOF while parsing a value");
    if (*c == 't' || *c == 'f') {
        p.advance();
        // `out` is set from the first letter before the rest is checked, so its value means
        // nothing when this returns false.
        out = *c == 't';
        return p.parse_ident(out ? "rue" : "alse");
    }
    return p.invalid_type(expected);
}

bool Decode<std::int64_t>::read(Parser& p, std::int64_t& out) {
    Number n;
    if (!read_number(p, n, expected)) return false;
    switch (n.kind) {
        case Number::Kind::signed_integer:
            out = n.signed_integer;
            return true;
        case Number::Kind::unsigned_integer:
            // 9223372036854775808 parses as unsigned but is one above the int64 maximum, so it is
            // an invalid value and not an invalid type.
            if (n.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return p.fail(invalid_value(n.unexpected(), expected));
            out = static_cast<std::int64_t>(n.unsigned_integer);
            return true;
        case Number::Kind::floating:
            break;
    }
    return p.fail(json::invalid_type(n.unexpected(), expected));
}

bool Decode<std::uint64_t>::read(Parser& p, std::uint64_t& out) {
    Number n;
    if (!read_number(p, n, expected)) return false;
    switch (n.kind) {
        case Number::Kind::unsigned_integer:
            out = n.unsigned_integer;
            return true;
        case Number::Kind::signed_integer:
            return p.fail(invalid_value(n.unexpected(), expected));
        case Number::Kind::floating:
            break;
    }
    // Only floats get here, including integers too large for 64 bits: 18446744073709551616 is
    // reported as a floating point value of the wrong type.
    return p.fail(json::invalid_type(n.unexpected(), expected));
}

bool Decode<std::uint32_t>::read(Parser& p, std::uint32_t& out) {
    Number n;
    if (!read_number(p, n, expected)) return false;
    switch (n.kind) {
        case Number::Kind::unsigned_integer:
            if (n.unsigned_integer > std::numeric_limits<std::uint32_t>::max())
                return p.fail(invalid_value(n.unexpected(), expected));
            out = static_cast<std::uint32_t>(n.unsigned_integer);
            return true;
        case Number::Kind::signed_integer:
            // Negative integers have the right type but the wrong range. "-0" parses as a signed 0
            // and passes.
            if (n.signed_integer < 0) return p.fail(invalid_value(n.unexpected(), expected));
            out = static_cast<std::uint32_t>(n.signed_integer);
            return true;
        case Number::Kind::floating:
            break;
    }
    return p.fail(json::invalid_type(n.unexpected(), expected));
}

// Integers are accepted as well as floats. Above 2^53 the conversion may round: 9007199254740993
// becomes 9007199254740992.
bool Decode<double>::read(Parser& p, double& out) {
    Number n;
    if (!read_number(p, n, expected)) return false;
    switch (n.kind) {
        case Number::Kind::unsigned_integer:
            out = static_cast<double>(n.unsigned_integer);
            break;
        case Number::Kind::signed_integer:
            out = static_cast<double>(n.signed_integer);
            break;
        case Number::Kind::floating:
            out = n.floating;
            break;
    }
    return true;
}

}  // namespace quarvine::json
