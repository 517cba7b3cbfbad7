/*
 * Reads an XML document in one forward pass and hands out one event at a time. next() and peek()
 * draw from read_event(), which passes over white space, comments, declarations and instructions
 * and sends each '<' to the reader for its kind of markup. A stack of open names checks that end
 * tags match, and the first failure is kept and given again on later calls. Names and contents are
 * slices of the document, which must outlive them; entities and attributes are decoded only when
 * asked for through Event::text() and Attributes.
 */
#include "xml/pull_reader.hpp"
#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quarvine::xml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::string range_text(std::size_t from, std::size_t to) { return std::to_string(from) + ".." + std::to_string(to); }

std::string escape_error(std::size_t from, std::size_t to, std::string_view what) {
    return "Error while escaping character at range " + range_text(from, to) + ": " + std::string(what);
}

// Moves `offset` by the bytes dropped at the front, so that it keeps naming the document position
// of the first byte returned.
std::string_view trim(std::string_view s, std::size_t& offset) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    offset += b;
    return s.substr(b, e - b);
}

// The first '"', '\'' or '>' at or after `i` (or `n`). Eight bytes at a
// time: a byte equal to one of them is zero after the exclusive or, and the
// lowest byte the zero test flags is always a true one.
std::size_t next_tag_stop(const char* d, std::size_t i, std::size_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, d + i, 8);
        const std::uint64_t a = w ^ (ones * '"'), b = w ^ (ones * '\''), c = w ^ (ones * '>');
        // Subtracting one from a zero byte borrows into its top bit, which `& ~a` and `highs`
        // keep. The borrow can flag a byte above a real match too, but not one below it, which is
        // why the lowest flag is used.
        const std::uint64_t hit = (((a - ones) & ~a) | ((b - ones) & ~b) | ((c - ones) & ~c)) & highs;
        // The first character must lie in the lowest byte, as it does on little-endian machines. A
        // match in the third character sets bit 23, and 23 / 8 gives 2.
        if (hit) return i + static_cast<std::size_t>(__builtin_ctzll(hit)) / 8;
    }
    // The last bytes, fewer than eight, are tested one by one so that no read goes past the end.
    for (; i < n; ++i)
        if (d[i] == '"' || d[i] == '\'' || d[i] == '>') return i;
    return n;
}

// The UTF-8 sequence that starts at `s[i]` (one byte when it is malformed),
// for naming a character in an error text.
std::string_view char_at(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The leading bits give the length: 0xC3 shifted right by five is 6, so two bytes. A length
    // that would run past the end falls back to one.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    return s.substr(i, len);
}

// A character reference's digits (after "&#" or "&#x"), or its failure.
Expected<std::uint32_t> char_reference(std::string_view digits, bool hex, std::size_t from, std::size_t to) {
    std::uint64_t value = 0;
    bool too_long = false;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        char c = digits[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return make_error("'" + std::string(char_at(digits, i)) + "' is not a valid " +
                              (hex ? "hexadecimal" : "decimal") + " character");
        // After an overflow the digits are still checked but no longer added up, so a wrong digit
        // further on is the error reported, and `value` cannot wrap around. Hexadecimal "41" gives
        // 4, then 4 * 16 + 1 = 65.
        if (!too_long) {
            value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
            if (value > 0xFFFFFFFFull) too_long = true;
        }
    }
    if (too_long) return make_error(hex ? "Cannot convert hexadecimal to utf8" : "Cannot convert decimal to utf8");
    if (value == 0) return make_error(escape_error(from, to, "Null character entity not allowed"));
    // Surrogate halves are no characters of their own and have no valid UTF-8 form.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return make_error("'" + std::to_string(value) + "' is not a valid codepoint");
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Cuts at the first colon: "a:b" gives "b", and a name without a colon comes back whole.
std::string_view local_name(std::string_view name) {
    auto colon = name.find(':');
    return colon == npos ? name : name.substr(colon + 1);
}

// Namespace declarations keep their full name; otherwise "xmlns:a" would look like an ordinary
// attribute "a".
std::string_view Attribute::local_name() const {
    if (name == "xmlns" || name.starts_with("xmlns:")) return name;
    return xml::local_name(name);
}

// `position` is where `raw` starts in the document; it is used only to give error ranges in
// document terms.
Expected<std::string> unescape(std::string_view raw, std::size_t position) {
    auto amp = raw.find('&');
    if (amp == npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (amp != npos) {
        // Copies the plain text before the '&', then decodes up to the ';'. In "a &lt; b" the '&'
        // is at 2 and the ';' at 5, so the name is "lt" and copying goes on from 6.
        out.append(raw.substr(i, amp - i));
        auto semi = raw.find(';', amp + 1);
        if (semi == npos)
            return make_error(escape_error(position + amp, position + raw.size(), "Cannot find ';' after '&'"));
        std::string_view name = raw.substr(amp + 1, semi - amp - 1);
        std::size_t from = position + amp, to = position + semi + 1;
        if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "amp")
            out += '&';
        else if (name == "apos")
            out += '\'';
        else if (name == "quot")
            out += '"';
        else if (name.size() > 1 && name[0] == '#') {
            // Only a small 'x' marks hexadecimal; with a capital one the 'X' is read as a decimal
            // digit and refused.
            bool hex = name[1] == 'x';
            std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty())
                return make_error(escape_error(from, to, "Unrecognized escape symbol: " + std::string(name)));
            auto cp = char_reference(digits, hex, from, to);
            if (!cp) return make_error(cp.error());
            append_utf8(out, *cp);
        } else {
            return make_error(escape_error(from, to, "Unrecognized escape symbol: " + std::string(name)));
        }
        // Goes on behind the reference, so decoded text is not decoded again: "&amp;lt;" gives
        // "&lt;".
        i = semi + 1;
        amp = raw.find('&', i);
    }
    out.append(raw.substr(i));
    return out;
}

// Gives nothing at the end of the region, otherwise an attribute or an error. An error does not
// end the reading: `pos_` has moved on, so a further call tries what follows.
std::optional<Expected<Attribute>> Attributes::next() {
    auto at = [this](std::size_t p) { return base_ + p; };
    auto err = [](std::string text) {
        return std::optional<Expected<Attribute>>(make_error("error while parsing attribute: " + std::move(text)));
    };
    const std::size_t n = region_.size();
    for (;;) {
        while (pos_ < n && is_space(region_[pos_])) ++pos_;
        if (pos_ >= n) return std::nullopt;

        std::size_t key_start = pos_;
        while (pos_ < n && !is_space(region_[pos_]) && region_[pos_] != '=') ++pos_;
        std::size_t key_end = pos_;
        while (pos_ < n && is_space(region_[pos_])) ++pos_;
        // `pos_` already stands at the next word here, so in `a b="1"` the first call fails for
        // "a" and the second gives "b".
        if (pos_ >= n || region_[pos_] != '=') {
            // The next word is taken as the next attribute's key.
            return err("position " + std::to_string(at(key_end)) +
                       ": attribute key must be directly followed by `=` or space");
        }
        ++pos_;
        while (pos_ < n && is_space(region_[pos_])) ++pos_;
        if (pos_ >= n)
            return err("position " + std::to_string(at(pos_)) + ": `=` must be followed by an attribute value");
        char quote = region_[pos_];
        if (quote != '"' && quote != '\'') {
            // Steps over the unquoted value up to the next space, so that a further call does not
            // take it for a key.
            std::size_t value_at = pos_;
            while (pos_ < n && !is_space(region_[pos_])) ++pos_;
            return err("position " + std::to_string(at(value_at)) +
                       ": attribute value must be enclosed in `\"` or `'`");
        }
        std::size_t open = pos_;
        // Only the same kind of quote closes the value, so "it's" in double quotes is one value.
        auto close = region_.find(quote, open + 1);
        if (close == npos) {
            pos_ = n;
            return err("position " + std::to_string(at(open)) + ": missing closing quote `" + std::string(1, quote) +
                       "` in attribute value");
        }
        // Moved before the duplicate test, so a call after that error goes on with the following
        // attribute.
        pos_ = close + 1;

        Attribute a;
        a.name = region_.substr(key_start, key_end - key_start);
        a.raw_value = region_.substr(open + 1, close - open - 1);
        a.position = at(key_start);
        a.value_position = at(open + 1);
        // Up to this many names are compared one after another, which needs no index for the usual
        // short tag. The 17th distinct name copies the 16 before it into the index, and from then
        // on only the index is used and extended.
        constexpr std::size_t kScanned = 16;
        std::optional<std::size_t> previous;
        if (seen_index_.empty()) {
            for (const auto& [name, where] : seen_)
                if (name == a.name) previous = where;
        } else if (auto it = seen_index_.find(a.name); it != seen_index_.end()) {
            previous = it->second;
        }
        if (previous)
            return err("position " + std::to_string(a.position) +
                       ": duplicated attribute, previous declaration at position " + std::to_string(*previous));
        if (seen_index_.empty() && seen_.size() < kScanned) {
            seen_.emplace_back(a.name, a.position);
        } else {
            if (seen_index_.empty())
                for (const auto& [name, where] : seen_) seen_index_.emplace(name, where);
            seen_index_.emplace(a.name, a.position);
        }
        return std::optional<Expected<Attribute>>(std::move(a));
    }
}

// Entities are decoded only in ordinary text. CDATA is returned as written, since "&lt;" there
// means those four characters.
Expected<std::string> Event::text() const {
    if (kind == EventKind::text) return unescape(content, content_position);
    return std::string(content);
}

PullReader::PullReader(std::string_view document, ReaderOptions options) : doc_(document), options_(options) {
    // Steps over the UTF-8 byte order mark; positions still count from the document's first byte,
    // so the first tag is then at 3.
    if (doc_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

// Keeps the text for later calls as well as returning it. The readers that return bool rely on
// this, as they have no other way to pass on the reason.
Error PullReader::fail(std::string text) {
    error_ = text;
    return make_error(std::move(text));
}

Expected<Event> PullReader::next() {
    if (peeked_) {
        auto ev = std::move(*peeked_);
        peeked_.reset();
        return ev;
    }
    return read_event();
}

Expected<Event> PullReader::peek() {
    // Reads ahead by one event and keeps it, error included, until next() takes it. The stack of
    // open names changes at this moment, not when the event is taken.
    if (!peeked_) peeked_.emplace(read_event());
    return *peeked_;
}

// Meant to be called right after next() gave a start event, before any peek, since the innermost
// open name decides what is skipped. After an `empty` event nothing was opened, so it would skip
// the parent's remainder instead.
Expected<void> PullReader::skip_element() {
    if (open_.empty()) return {};
    // The depth once the element has closed: with three names open it is 2. Ends of nested
    // elements leave the stack higher and do not stop the loop.
    const std::size_t target = open_.size() - 1;
    const std::string_view name = open_.back();
    for (;;) {
        auto ev = next();
        if (!ev) return make_error(ev.error());
        if (ev->is_end() && open_.size() == target) return {};
        if (ev->is_eof()) return fail("Unexpected EOF during reading </" + std::string(name) + ">");
    }
}

Expected<Event> PullReader::read_event() {
    // After a failure the position is not to be relied on, so reading does not start again.
    if (error_) return make_error(*error_);
    // The second half of an empty element that is reported as a pair. Its position is the byte
    // after the tag, as the document has no end tag for it.
    if (pending_end_) {
        Event ev;
        ev.kind = EventKind::end;
        ev.name = *pending_end_;
        ev.position = pos_;
        pending_end_.reset();
        open_.pop_back();
        return ev;
    }
    const std::size_t n = doc_.size();
    while (pos_ < n) {
        if (doc_[pos_] != '<') {
            // The white space between tags gives no text: passed over before
            // looking for the next tag.
            while (pos_ < n && is_space(doc_[pos_])) ++pos_;
            if (pos_ >= n) break;
            if (doc_[pos_] == '<') continue;
            const void* lt = std::memchr(doc_.data() + pos_, '<', n - pos_);
            // Text without a following '<' runs to the end of the document.
            std::size_t end = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - doc_.data()) : n;
            std::size_t offset = pos_;
            // The white space in front is already gone, so this removes what stands at the end.
            // Spaces inside the text stay.
            std::string_view text = trim(doc_.substr(pos_, end - pos_), offset);
            pos_ = end;
            if (text.empty()) continue;
            Event ev;
            ev.kind = EventKind::text;
            ev.content = text;
            ev.position = ev.content_position = offset;
            return ev;
        }
        // Comments, declarations and processing instructions give no event.
        Event ev;
        if (read_markup(ev)) return ev;
        // A false result means either passed-over markup or a failure; only the kept error tells
        // them apart. Without this test the loop would meet the same failing markup again.
        if (error_) return make_error(*error_);
    }
    Event eof;
    // Elements may still be open here, and that alone is no error. The position stays at the end,
    // so further calls give the same event.
    eof.position = n;
    return eof;
}

// At a '<': a start, end or empty-element tag or a CDATA section into `ev`
// (true), or nothing for what is passed over (false). A failure gives false
// with the error kept (`fail`); events are handed on without a wrapper each,
// as most of a document is tags.
bool PullReader::read_markup(Event& ev) {
    if (pos_ + 1 >= doc_.size()) {
        fail("Unexpected EOF during reading tag");
        return false;
    }
    switch (doc_[pos_ + 1]) {
        case '/':
            return read_end_tag(ev);
        case '?':
            (void)read_processing_instruction();
            // The result can be dropped because a failure has been kept by fail(), and
            // read_event() looks there.
            return false;
        case '!': {
            if (doc_.substr(pos_ + 2).starts_with("[CDATA[")) {
                // Nine is the length of "<![CDATA[". What follows is taken unchanged up to the
                // first "]]>", with neither trimming nor decoding.
                std::size_t start = pos_ + 9;
                auto close = doc_.find("]]>", start);
                if (close == npos) {
                    fail("Unexpected EOF during reading CDATA");
                    return false;
                }
                ev.kind = EventKind::cdata;
                ev.content = doc_.substr(start, close - start);
                ev.position = pos_;
                ev.content_position = start;
                pos_ = close + 3;
                return true;
            }
            (void)read_bang();
            return false;
        }
        default:
            return read_start_tag(ev);
    }
}

bool PullReader::read_start_tag(Event& ev) {
    // The tag ends at the first '>' outside a quoted value: from one quote
    // or '>' to the next, eight bytes at a time, and over a value to its
    // closing quote with memchr.
    const std::size_t n = doc_.size();
    const char* d = doc_.data();
    std::size_t i = pos_ + 1;
    for (;;) {
        // In `<a t="x>y">` the first stop is the quote at 5, memchr finds its partner at 9, and
        // the search goes on at 10, where the '>' ends the tag. The '>' at 7 is never looked at.
        i = next_tag_stop(d, i, n);
        if (i >= n || d[i] == '>') break;
        const void* close = std::memchr(d + i + 1, d[i], n - i - 1);
        if (!close) {
            i = n;
            break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(close) - d) + 1;
    }
    if (i >= n) {
        fail("Unexpected EOF during reading tag");
        return false;
    }

    ev.position = pos_;
    std::string_view inner = doc_.substr(pos_ + 1, i - pos_ - 1);
    // The slash right before the '>' marks an empty element. It is cut off first, so that `<br/>`
    // gives the name "br" and not "br/".
    bool empty = !inner.empty() && inner.back() == '/';
    if (empty) inner.remove_suffix(1);
    std::size_t name_len = 0;
    while (name_len < inner.size() && !is_space(inner[name_len])) ++name_len;
    ev.name = inner.substr(0, name_len);
    // Attributes are left unparsed, so mistakes in them do not show here. The position goes with
    // the slice, so that a later parse can name places in the document.
    ev.content = inner.substr(name_len);
    ev.content_position = pos_ + 1 + name_len;

    // Tested before the name is pushed, and for empty elements too. With a limit of 2, a tag
    // inside two open elements fails; a limit of 0 means none.
    if (options_.max_depth && open_.size() >= options_.max_depth) {
        fail("Maximum nesting depth of " + std::to_string(options_.max_depth) + " exceeded at position " +
             std::to_string(pos_));
        return false;
    }
    pos_ = i + 1;
    if (!empty) {
        ev.kind = EventKind::start;
        open_.push_back(ev.name);
    } else if (options_.expand_empty_elements) {
        ev.kind = EventKind::start;
        // Pushed although the tag is already complete, because the pending end takes a name off
        // the stack like any other end, and callers see the same depth as for a written pair.
        open_.push_back(ev.name);
        pending_end_ = ev.name;
    } else {
        ev.kind = EventKind::empty;
    }
    return true;
}

bool PullReader::read_end_tag(Event& ev) {
    // End tags have no attributes, so the first '>' ends the tag without regard to quotes.
    auto gt = doc_.find('>', pos_ + 2);
    if (gt == npos) {
        fail("Unexpected EOF during reading tag");
        return false;
    }
    std::string_view name = doc_.substr(pos_ + 2, gt - pos_ - 2);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    // Names are compared in full, prefix included: "a:b" is not closed by "</b>". White space
    // before the '>' has been removed, so "</b >" closes "b".
    if (open_.empty() || open_.back() != name) {
        fail("Expecting </" + std::string(open_.empty() ? std::string_view() : open_.back()) + "> found </" +
             std::string(name) + ">");
        return false;
    }
    ev.kind = EventKind::end;
    ev.name = name;
    ev.position = pos_;
    open_.pop_back();
    pos_ = gt + 1;
    return true;
}

// "<!": a comment or a document type declaration (CDATA is handled by the
// caller); anything else is refused.
Expected<void> PullReader::read_bang() {
    std::string_view rest = doc_.substr(pos_ + 2);
    if (rest.starts_with("--")) {
        // Searched from behind the opening "<!--", so that its own dashes cannot serve as part of
        // the closing "-->".
        auto close = doc_.find("-->", pos_ + 4);
        if (close == npos) return fail("Unexpected EOF during reading comment");
        pos_ = close + 3;
        return {};
    }
    constexpr std::string_view doctype = "DOCTYPE";
    // Ignores the case of the letters. `len` must not exceed the length of either text, which both
    // callers see to.
    auto is_doctype_prefix = [&](std::size_t len) {
        for (std::size_t k = 0; k < len; ++k) {
            char c = rest[k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != doctype[k]) return false;
        }
        return true;
    };
    if (rest.size() >= doctype.size() && is_doctype_prefix(doctype.size())) {
        // Nested markup declarations of an internal subset keep '<' and '>'
        // balanced; the declaration ends where they are.
        std::size_t level = 1, i = pos_ + 2 + doctype.size();
        const std::size_t body = i;
        // The level starts at 1 for the declaration's own '<'. In `<!DOCTYPE a [<!ELEMENT a
        // ANY>]>` it goes to 2, back to 1 at the inner '>', and to 0 at the last one.
        for (; i < doc_.size(); ++i) {
            if (doc_[i] == '<') {
                ++level;
            } else if (doc_[i] == '>' && --level == 0) {
                break;
            }
        }
        if (i >= doc_.size()) return fail("Unexpected EOF during reading DOCTYPE");
        std::size_t offset = 0;
        // A declaration with nothing but white space after the keyword is refused.
        if (trim(doc_.substr(body, i - body), offset).empty()) return fail("DOCTYPE declaration must not be empty");
        pos_ = i + 1;
        return {};
    }
    // Input that stops part-way through one of the three openings.
    if (rest.empty() || std::string_view("--").starts_with(rest) || std::string_view("[CDATA[").starts_with(rest))
        return fail(rest.starts_with("[") ? "Unexpected EOF during reading CDATA"
                    : rest.empty()        ? "Unexpected EOF during reading tag"
                                          : "Unexpected EOF during reading comment");
    // Covers a document that ends inside the keyword, such as "<!DOC", so that the error speaks of
    // the early end and not of a wrong symbol.
    if (rest.size() < doctype.size() && is_doctype_prefix(rest.size()))
        return fail("Unexpected EOF during reading DOCTYPE");
    return fail(
        "Only Comment (`--`), CDATA (`[CDATA[`) and DOCTYPE (`DOCTYPE`) nodes can start with a '!', but symbol `" +
        std::string(char_at(rest, 0)) + "` found");
}

// "<?": a processing instruction, or the XML declaration, whose first
// attribute must be its version.
Expected<void> PullReader::read_processing_instruction() {
    std::string_view body = doc_.substr(pos_ + 2);
    // What follows "xml" must be a space, the closing "?>" or the end of input, so
    // `<?xml-stylesheet ...?>` counts as an ordinary instruction.
    bool decl = body.starts_with("xml") && (body.size() == 3 || is_space(body[3]) || body.substr(3).starts_with("?>"));
    auto close = doc_.find("?>", pos_ + 2);
    if (close == npos)
        return fail(decl ? "Unexpected EOF during reading XML declaration"
                         : "Unexpected EOF during reading processing instruction");
    if (decl) {
        // Five is the length of "<?xml". Given as the base position too, it makes attribute errors
        // name places in the document.
        std::size_t region_at = pos_ + 5;
        Attributes attrs(doc_.substr(region_at, close - region_at), region_at);
        // Only the first attribute is read; whatever follows the version is passed over unchecked.
        auto first = attrs.next();
        if (first && !*first) return fail(first->error());
        if (!first || first->value().name != "version")
            return fail("XmlDecl must start with 'version' attribute, found " +
                        (first ? std::string(first->value().name) : std::string("nothing")));
    }
    pos_ = close + 2;
    return {};
}

}  // namespace quarvine::xml
