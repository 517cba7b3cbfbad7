// Maps XML elements onto plain records, the way every record of the fixture
// description is read.
//
// A record names its members in `Fields<R>::list`, a tuple of descriptors:
// attribute members (key "@Name") are read from the element's attributes,
// element members from child elements, list members from a run of sibling
// elements of one name. Keys are local names (the part after a prefix;
// attributes named xmlns keep their whole name) compared byte for byte.
// Whatever a record does not name is passed over: its attributes are still
// parsed (syntax, duplicates) but not decoded, a child element is skipped
// whole without examining it, and text is decoded (so a bad reference fails)
// and dropped. A member set twice in one element fails with
// "duplicate field `{}`"; absent members keep their defaults.
//
// Records with content of their own shape (the geometry tree's mixed lists)
// specialise `read_element` instead.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "xml/pull_reader.hpp"

namespace quarvine::gdtf::mapping {

inline constexpr std::string_view kUnexpectedEof = "Unexpected `Event::Eof`";
inline constexpr std::string_view kExpectingStart = "Expecting `Event::Start`";

// "duplicate field `{}`"
Error duplicate_field(std::string_view xml_name);

// A 32-bit float written as the number rule reads it: exactly as written, an
// optional sign, digits with an optional fraction and exponent, or inf,
// infinity, nan in any case; rounded to nearest, overflow to infinity.
// Fails with "cannot parse float from empty string" / "invalid float literal".
Expected<float> parse_f32(std::string_view text);

// Text met where the mapping wants something else: its references are
// decoded first (a bad one is the failure), then `failure` is.
Error text_failure(const xml::Event& text, std::string_view failure);

// Text inside a read element: decoded, then dropped.
Expected<void> check_text(const xml::Event& text);

// The parser every description read uses: `<a/>` reads as `<a></a>` and the
// nesting depth is bounded.
xml::ReaderOptions reader_options();

// ---- member descriptors ----------------------------------------------------

template <class R>
struct TextAttr {
    static constexpr bool attribute = true;
    std::string_view key;
    std::string R::*member;
};

template <class R>
struct FloatAttr {
    static constexpr bool attribute = true;
    std::string_view key;
    float R::*member;
};

template <class R>
struct OptionalFloatAttr {
    static constexpr bool attribute = true;
    std::string_view key;
    std::optional<float> R::*member;
};

template <class R, class C>
struct Child {
    static constexpr bool attribute = false;
    std::string_view key;
    std::optional<C> R::*member;
};

template <class R, class C>
struct List {
    static constexpr bool attribute = false;
    std::string_view key;
    std::vector<C> R::*member;
};

// Specialised per record: `static constexpr auto list = std::make_tuple(...)`.
template <class R>
struct Fields;

// A child element that no member names: `take` returns false and the element
// is skipped whole, unless the record specialises this to read it (the
// geometry tree's leaf kinds take their child geometries so).
template <class R>
struct UnnamedChild {
    static Expected<bool> take(xml::PullReader&, const xml::Event&, R&) { return false; }
};

template <class R>
Expected<R> read_element(xml::PullReader& reader, const xml::Event& start);

// ---- reading ---------------------------------------------------------------

namespace detail {

template <class R>
Expected<void> set_attribute(const TextAttr<R>& f, R& record, const xml::Attribute& a) {
    auto v = a.value();
    if (!v) return make_error(v.error());
    record.*f.member = std::move(*v);
    return {};
}

template <class R>
Expected<void> set_attribute(const FloatAttr<R>& f, R& record, const xml::Attribute& a) {
    auto v = parse_f32(a.raw_value);
    if (!v) return make_error(v.error());
    record.*f.member = *v;
    return {};
}

template <class R>
Expected<void> set_attribute(const OptionalFloatAttr<R>& f, R& record, const xml::Attribute& a) {
    auto v = parse_f32(a.raw_value);
    if (!v) return make_error(v.error());
    record.*f.member = *v;
    return {};
}

template <class F, class R>
Expected<void> set_attribute(const F&, R&, const xml::Attribute&) {
    return {};  // not an attribute member: never selected
}

template <class C>
Expected<std::vector<C>> read_run(xml::PullReader& reader, const xml::Event& first);

template <class R, class C>
Expected<void> set_element(const Child<R, C>& f, R& record, xml::PullReader& reader, const xml::Event& start) {
    auto v = read_element<C>(reader, start);
    if (!v) return make_error(v.error());
    record.*f.member = std::move(*v);
    return {};
}

template <class R, class C>
Expected<void> set_element(const List<R, C>& f, R& record, xml::PullReader& reader, const xml::Event& start) {
    auto v = read_run<C>(reader, start);
    if (!v) return make_error(v.error());
    record.*f.member = std::move(*v);
    return {};
}

template <class F, class R>
Expected<void> set_element(const F&, R&, xml::PullReader&, const xml::Event&) {
    return {};  // an attribute member: never selected by an element
}

// Calls `f(field, index)` for each field until one returns true.
template <class Tuple, class F, std::size_t... I>
bool find_field(const Tuple& fields, F&& f, std::index_sequence<I...>) {
    return (f(std::get<I>(fields), I) || ...);
}

// The run of a list member that begins with `first`: it and every directly
// following sibling of the same full name. Stops before the first other item.
template <class C>
Expected<std::vector<C>> read_run(xml::PullReader& reader, const xml::Event& first) {
    std::vector<C> list;
    const std::string_view name = first.name;
    auto item = read_element<C>(reader, first);
    if (!item) return make_error(item.error());
    list.push_back(std::move(*item));
    for (;;) {
        auto next = reader.peek();
        if (!next) return make_error(next.error());
        if (next->is_start() && next->name == name) {
            auto start = reader.next();
            auto more = read_element<C>(reader, *start);
            if (!more) return make_error(more.error());
            list.push_back(std::move(*more));
            continue;
        }
        if (next->is_text() || next->is_cdata()) return text_failure(*next, kExpectingStart);
        if (next->is_eof()) return make_error(std::string(kUnexpectedEof));
        return list;
    }
}

}  // namespace detail

// Reads the element whose start event `start` has just been taken, up to and
// including its end tag, by the members of `Fields<R>`.
template <class R>
Expected<R> read_record(xml::PullReader& reader, const xml::Event& start) {
    constexpr auto& fields = Fields<R>::list;
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    using Indices = std::make_index_sequence<n>;
    R record{};
    std::array<bool, n> seen{};

    auto attrs = start.attributes();
    while (auto a = attrs.next()) {
        if (!*a) return make_error(a->error());
        const xml::Attribute& attr = **a;
        const std::string_view key = attr.local_name();
        Expected<void> status;
        detail::find_field(
            fields,
            [&](const auto& f, std::size_t i) {
                if constexpr (!std::remove_cvref_t<decltype(f)>::attribute) {
                    return false;
                } else {
                    if (f.key.size() != key.size() + 1 || f.key.substr(1) != key) return false;
                    if (seen[i])
                        status = duplicate_field(f.key);
                    else {
                        seen[i] = true;
                        status = detail::set_attribute(f, record, attr);
                    }
                    return true;
                }
            },
            Indices{});
        if (!status) return make_error(status.error());
    }

    for (;;) {
        auto ev = reader.next();
        if (!ev) return make_error(ev.error());
        switch (ev->kind) {
            case xml::EventKind::start: {
                const std::string_view key = ev->local_name();
                Expected<void> status;
                bool named = detail::find_field(
                    fields,
                    [&](const auto& f, std::size_t i) {
                        if constexpr (std::remove_cvref_t<decltype(f)>::attribute) {
                            return false;
                        } else {
                            if (f.key != key) return false;
                            if (seen[i])
                                status = duplicate_field(f.key);
                            else {
                                seen[i] = true;
                                status = detail::set_element(f, record, reader, *ev);
                            }
                            return true;
                        }
                    },
                    Indices{});
                if (!named) {
                    auto taken = UnnamedChild<R>::take(reader, *ev, record);
                    if (!taken)
                        status = make_error(taken.error());
                    else if (!*taken)
                        status = reader.skip_element();
                }
                if (!status) return make_error(status.error());
                break;
            }
            case xml::EventKind::text: {
                auto checked = check_text(*ev);
                if (!checked) return make_error(checked.error());
                break;
            }
            case xml::EventKind::end:
                return record;
            case xml::EventKind::eof:
                return make_error(std::string(kUnexpectedEof));
            case xml::EventKind::cdata:
            case xml::EventKind::empty:
                break;  // CDATA is dropped; empty tags arrive expanded
        }
    }
}

template <class R>
Expected<R> read_element(xml::PullReader& reader, const xml::Event& start) {
    return read_record<R>(reader, start);
}

}  // namespace quarvine::gdtf::mapping
