// A lenient XML pull reader over a document held whole in memory.
//
// The reader hands out one event at a time (start tag, end tag, empty-element
// tag, text, CDATA, end of input) as views into the document: nothing is
// copied until a caller asks for a decoded value. It is lenient where real
// fixture and scene files are sloppy and strict where a wrong answer would
// follow:
//
//  - a UTF-8 byte order mark at the very start is skipped; the XML
//    declaration, comments, processing instructions and a document type
//    declaration are passed over wherever they stand (entities that a
//    document type declaration defines are not used);
//  - text is trimmed of XML white space (space, tab, CR, LF) at both ends and
//    text that is only white space produces no event; CDATA sections are
//    their own event, content as written;
//  - end tags must name the element they close ("Expecting </a> found </b>");
//  - the end of input is not an error while elements are still open: the
//    reader reports `eof` and `depth()` tells how many were left open, so each
//    caller decides what an unclosed document means;
//  - names are bytes: no namespace processing, no UTF-8 check (the callers
//    decide how to decode; `local_name` strips a prefix);
//  - attributes and references are only examined when a caller asks
//    (`Event::attributes()`, `Attribute::value()`, `Event::text()`), so
//    content that a caller skips costs no decoding and cannot fail on a bad
//    reference;
//  - nesting deeper than `ReaderOptions::max_depth` (256 by default) fails
//    cleanly, so consumers that recurse per level are safe from crafted files.
//
// Errors are texts in the reader's own wording; after an error every further
// call returns the same error. Byte positions in the texts count from the
// start of the document (the byte order mark included).
//
// Typical loop:
//
//     xml::PullReader reader(text);
//     for (;;) {
//         auto ev = reader.next();
//         if (!ev) return fail(ev.error());
//         if (ev->kind == xml::EventKind::eof) break;
//         ...
//     }
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/expected.hpp"

namespace quarvine::xml {

inline constexpr std::size_t kDefaultMaxDepth = 256;

struct ReaderOptions {
    // Report `<a/>` as a start event followed by its end event (as if written
    // `<a></a>`) instead of one `empty` event.
    bool expand_empty_elements = false;
    // Most elements open at once; opening one more fails with "Maximum
    // nesting depth of {} exceeded at position {}". 0 means no bound.
    std::size_t max_depth = kDefaultMaxDepth;
};

// XML white space: space, tab, carriage return, line feed.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The part of a name after its first colon, or the whole name.
std::string_view local_name(std::string_view name);

// Replaces the five predefined entity references and decimal/hexadecimal
// character references. `position` is the byte offset of `raw` in the
// document, used for the ranges that the error texts show:
//   "Error while escaping character at range {}..{}: Unrecognized escape symbol: {}"
//   "Error while escaping character at range {}..{}: Cannot find ';' after '&'"
//   "Error while escaping character at range {}..{}: Null character entity not allowed"
//   "'{}' is not a valid hexadecimal character", "'{}' is not a valid decimal character"
//   "Cannot convert hexadecimal to utf8", "Cannot convert decimal to utf8"
//   "'{}' is not a valid codepoint"
Expected<std::string> unescape(std::string_view raw, std::size_t position = 0);

// One attribute of a tag, as written.
struct Attribute {
    std::string_view name;       // full name, prefix included
    std::string_view raw_value;  // between the quotes, references not replaced
    std::size_t position = 0;    // of the name
    std::size_t value_position = 0;

    // The name after its prefix; `xmlns` and `xmlns:*` keep their whole name.
    std::string_view local_name() const;
    // The value with references replaced (see `unescape`).
    Expected<std::string> value() const { return unescape(raw_value, value_position); }
};

// Walks the attributes of one tag in the order written. A malformed attribute
// yields an error ("error while parsing attribute: position {}: ...") and the
// walk continues after it, so a lenient caller may skip it and read the
// others; a strict caller stops at the first error. A name written twice is
// such an error for its second occurrence ("duplicated attribute, previous
// declaration at position {}"); the first occurrence stands.
class Attributes {
public:
    Attributes() = default;
    Attributes(std::string_view region, std::size_t position) : region_(region), base_(position) {}

    // The next attribute, an error for a malformed one, or nullopt at the end.
    std::optional<Expected<Attribute>> next();

private:
    std::string_view region_;
    std::size_t base_ = 0;
    std::size_t pos_ = 0;
    // Names met so far with their positions: a short list is searched, a
    // long one hashed, so a tag of many attributes costs linear time.
    std::vector<std::pair<std::string_view, std::size_t>> seen_;
    std::unordered_map<std::string_view, std::size_t> seen_index_;
};

enum class EventKind { start, end, empty, text, cdata, eof };

struct Event {
    EventKind kind = EventKind::eof;
    // start, end, empty: the tag's name as written (prefix included).
    std::string_view name;
    // start, empty: the attribute part of the tag; text: the trimmed raw text
    // (references not replaced); cdata: the section's content.
    std::string_view content;
    std::size_t position = 0;          // of the '<', or of the text's first byte
    std::size_t content_position = 0;  // of `content`

    bool is_start() const { return kind == EventKind::start; }
    bool is_end() const { return kind == EventKind::end; }
    bool is_empty() const { return kind == EventKind::empty; }
    bool is_text() const { return kind == EventKind::text; }
    bool is_cdata() const { return kind == EventKind::cdata; }
    bool is_eof() const { return kind == EventKind::eof; }

    std::string_view local_name() const { return xml::local_name(name); }
    // start, empty: the tag's attributes (parsed as they are walked).
    Attributes attributes() const { return Attributes(content, content_position); }
    // text: decoded (references replaced, may fail); cdata: as written.
    Expected<std::string> text() const;
};

class PullReader {
public:
    explicit PullReader(std::string_view document, ReaderOptions options = {});

    // Takes the next event.
    Expected<Event> next();
    // Looks at the next event without taking it.
    Expected<Event> peek();
    // Right after `next()` has returned a start event (before any `peek()`):
    // passes over the element's content unread (tags must still be complete
    // and end tags must match; attributes and references are not examined)
    // up to and including its end tag. The end of input inside fails with
    // "Unexpected EOF during reading </{name}>".
    Expected<void> skip_element();

    // Elements open at this point of the document (a peeked event counts).
    std::size_t depth() const { return open_.size(); }
    // Byte offset of the next unread character.
    std::size_t position() const { return pos_; }

private:
    Expected<Event> read_event();
    bool read_markup(Event& ev);
    bool read_start_tag(Event& ev);
    bool read_end_tag(Event& ev);
    Expected<void> read_bang();
    Expected<void> read_processing_instruction();
    Error fail(std::string text);

    std::string_view doc_;
    ReaderOptions options_;
    std::size_t pos_ = 0;
    std::vector<std::string_view> open_;
    std::optional<Expected<Event>> peeked_;
    std::optional<std::string_view> pending_end_;  // the end of an expanded `<a/>`
    std::optional<std::string> error_;
};

}  // namespace quarvine::xml
