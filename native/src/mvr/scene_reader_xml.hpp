// The pull reader as the scene reader and the symbol collector use it:
// empty-element tags reported as such, matching end tags required, CDATA
// sections passed over, and no nesting bound (neither pass recurses).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xml/pull_reader.hpp"

namespace quarvine::mvr {

inline xml::ReaderOptions scene_reader_options() {
    xml::ReaderOptions o;
    o.expand_empty_elements = false;
    o.max_depth = 0;
    return o;
}

// The next event other than a CDATA section.
inline Expected<xml::Event> next_scene_event(xml::PullReader& reader) {
    for (;;) {
        auto ev = reader.next();
        if (!ev || !ev->is_cdata()) return ev;
    }
}

// The first well-formed occurrence of an attribute; malformed attributes are
// passed over. A value whose references do not resolve is taken as written.
inline std::optional<std::string> attribute(const xml::Event& ev, std::string_view name) {
    auto attrs = ev.attributes();
    while (auto a = attrs.next()) {
        if (!*a) continue;
        const xml::Attribute& attr = **a;
        if (attr.name != name) continue;
        auto value = attr.value();
        return value ? std::move(*value) : std::string(attr.raw_value);
    }
    return std::nullopt;
}

// A text event's value; one with an unresolvable reference counts as empty.
inline std::string event_text(const xml::Event& ev) {
    auto t = ev.text();
    return t ? std::move(*t) : std::string();
}

}  // namespace quarvine::mvr
