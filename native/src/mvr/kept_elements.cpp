/*
 * Turns parsed XML elements into trees that own their strings and writes such trees back as
 * indented text. KeptCapture holds a stack of open elements: a start tag pushes, text goes to the
 * top, and an end tag moves the top into its parent's children or, for the outermost element, into
 * done_, where take picks it up. append_kept_xml walks a finished tree recursively. The two name
 * tables are meant to be used together: one says what an object of a kind may contain, the other
 * what is read into fields instead of being kept.
 */
#include "mvr/kept_elements.hpp"

#include <utility>

#include "mvr/kept_elements_json.hpp"
#include "xml/escape.hpp"

namespace quarvine::mvr {

// The static is built on the first call and shared by later ones, so the returned reference stays
// valid.
const json::Record<KeptAttribute>& json_record(std::type_identity<KeptAttribute>) {
    static const auto r = json::Record<KeptAttribute>("KeptAttribute")
                              .required("name", &KeptAttribute::name)
                              .required("value", &KeptAttribute::value);
    return r;
}

// The children are of the same type again, so this one record describes a tree of any depth.
const json::Record<KeptElement>& json_record(std::type_identity<KeptElement>) {
    static const auto r = json::Record<KeptElement>("KeptElement")
                              .required("name", &KeptElement::name)
                              .defaulted("attributes", &KeptElement::attributes)
                              .optional("text", &KeptElement::text)
                              .skip_if_absent()
                              .defaulted("children", &KeptElement::children);
    return r;
}

// A name that passes holds no space, quote, colon or angle bracket, so it can be written into a
// tag without escaping. Empty names and names above 256 bytes fail.
bool is_plain_xml_name(std::string_view name) {
    if (name.empty() || name.size() > 256) return false;
    // Plain range checks keep the result independent of the locale, which isalpha would not.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(name.front())) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    return true;
}

// Recurses once per level of the tree. With an indent of 4, the children start at 6 spaces and the
// closing tag returns to 4.
void append_kept_xml(std::string& out, const KeptElement& e, std::size_t indent) {
    if (!is_plain_xml_name(e.name)) return;
    out.append(indent, ' ');
    out += '<';
    out += e.name;
    for (const auto& a : e.attributes) {
        if (!is_plain_xml_name(a.name)) continue;
        out += ' ';
        out += a.name;
        out += "=\"";
        out += xml::escape(a.value);
        out += '"';
    }
    // Text that is present but empty counts as no text, so such an element without children is
    // written in the short "/>" form.
    const bool has_text = e.text && !e.text->empty();
    if (!has_text && e.children.empty()) {
        out += "/>\n";
        return;
    }
    out += '>';
    // The tree holds an element's text as one string, so all of it comes before the children: "a",
    // a child and "b" are written as "ab" and then the child.
    if (has_text) out += xml::escape(*e.text);
    if (!e.children.empty()) {
        out += '\n';
        for (const auto& c : e.children) append_kept_xml(out, c, indent + 2);
        out.append(indent, ' ');
    }
    out += "</";
    out += e.name;
    out += ">\n";
}

// A leaf counts 1; an element with two children, one of which has a child of its own, gives 1 + 1
// + 2 = 4.
std::size_t kept_size(const KeptElement& e) {
    std::size_t n = 1;
    for (const auto& c : e.children) n += kept_size(c);
    return n;
}

// The views point at string literals and stay valid after the vector is gone. The lists also
// contain modelled names such as "Matrix", so a caller looking for elements to keep has to rule
// those out with is_modelled_child.
std::vector<std::string_view> schema_children(std::string_view kind) {
    // The ids and patch elements most kinds end with.
    if (kind == "MVRLayer") return {"Matrix", "ChildList"};
    if (kind == "MVRGroupObject") return {"Matrix", "Classing", "ChildList"};
    if (kind == "MVRFocusPoint") return {"Matrix", "Classing", "Geometries"};
    if (kind == "MVRSceneObject")
        return {"Matrix",           "Classing",      "Geometries",     "GDTFSpec",   "GDTFMode",     "CastShadow",
                "Addresses",        "Alignments",    "CustomCommands", "Overwrites", "Connections",  "FixtureID",
                "FixtureIDNumeric", "FixtureTypeId", "UnitNumber",     "CustomId",   "CustomIdType", "ChildList"};
    if (kind == "MVRFixture")
        return {"Matrix",         "Classing",      "GDTFSpec",      "GDTFMode",  "Focus",        "CastShadow",
                "DMXInvertPan",   "DMXInvertTilt", "Position",      "Function",  "FixtureID",    "FixtureIDNumeric",
                "FixtureTypeId",  "UnitNumber",    "ChildPosition", "Addresses", "Protocols",    "Alignments",
                "CustomCommands", "Overwrites",    "Connections",   "Color",     "CustomIdType", "CustomId",
                "Mappings",       "Gobo",          "ChildList"};
    if (kind == "MVRTruss")
        return {"Matrix",      "Classing",      "Position",  "Geometries", "Function",         "GDTFSpec",
                "GDTFMode",    "CastShadow",    "Addresses", "Alignments", "CustomCommands",   "Overwrites",
                "Connections", "ChildPosition", "ChildList", "FixtureID",  "FixtureIDNumeric", "FixtureTypeId",
                "UnitNumber",  "CustomIdType",  "CustomId"};
    if (kind == "MVRSupport")
        return {"Matrix",       "Classing",    "Position",   "Geometries",       "Function",      "ChainLength",
                "GDTFSpec",     "GDTFMode",    "CastShadow", "Addresses",        "Alignments",    "CustomCommands",
                "Overwrites",   "Connections", "FixtureID",  "FixtureIDNumeric", "FixtureTypeId", "UnitNumber",
                "CustomIdType", "CustomId",    "ChildList"};
    if (kind == "MVRVideoScreen")
        return {"Matrix",           "Classing",      "Geometries",  "Sources",      "Function",
                "GDTFSpec",         "GDTFMode",      "CastShadow",  "Addresses",    "Alignments",
                "CustomCommands",   "Overwrites",    "Connections", "ChildList",    "FixtureID",
                "FixtureIDNumeric", "FixtureTypeId", "UnitNumber",  "CustomIdType", "CustomId"};
    if (kind == "MVRProjector")
        return {"Matrix",        "Classing",    "Geometries",   "Projections", "GDTFSpec",
                "GDTFMode",      "CastShadow",  "Addresses",    "Alignments",  "CustomCommands",
                "Overwrites",    "Connections", "ChildList",    "FixtureID",   "FixtureIDNumeric",
                "FixtureTypeId", "UnitNumber",  "CustomIdType", "CustomId"};
    return {};
}

// The answer does not depend on the object's kind: "ChainLength" counts as modelled everywhere,
// while "CastShadow" does not and can be kept.
bool is_modelled_child(std::string_view name) {
    static constexpr std::string_view kModelled[] = {
        "Matrix",   "Classing",     "Geometries",       "GDTFSpec",   "GDTFMode",    "Focus",      "Position",
        "Function", "FixtureID",    "FixtureIDNumeric", "UnitNumber", "Addresses",   "Color",      "CustomIdType",
        "CustomId", "DMXInvertPan", "DMXInvertTilt",    "ChildList",  "ChainLength", "Multipatch", "Address"};
    for (auto m : kModelled)
        if (m.size() == name.size() && m == name) return true;
    return false;
}

KeptElement kept_element_of(const xml::Event& ev) {
    KeptElement e;
    e.name = std::string(ev.name);
    auto attrs = ev.attributes();
    while (auto a = attrs.next()) {
        // An attribute that the iterator reports as an error is passed over, and the loop goes on
        // with the next one.
        if (!*a) continue;
        const xml::Attribute& attr = **a;
        auto value = attr.value();
        // If the value cannot be decoded, its raw text is kept so that the attribute is not lost.
        e.attributes.push_back({std::string(attr.name), value ? std::move(*value) : std::string(attr.raw_value)});
    }
    return e;
}

// From here on active() is true, until the end tag that matches the first start.
void KeptCapture::start(const xml::Event& ev) { stack_.push_back(kept_element_of(ev)); }

// With nothing open the element is complete at once and no end call follows, so the caller has to
// call take itself.
void KeptCapture::empty(const xml::Event& ev) {
    if (stack_.empty())
        done_ = kept_element_of(ev);
    else
        stack_.back().children.push_back(kept_element_of(ev));
}

// Text can arrive in pieces, for instance before and after a child; they are joined in order. Text
// outside an open element is dropped.
void KeptCapture::text(std::string value) {
    if (stack_.empty()) return;
    auto& t = stack_.back().text;
    if (t)
        *t += value;
    else
        t = std::move(value);
}

// A call with nothing open changes nothing and returns false.
bool KeptCapture::end() {
    if (stack_.empty()) return false;
    // Moved out first, because pop_back destroys the stack's entry and the parent becomes the new
    // top.
    KeptElement e = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) {
        done_ = std::move(e);
        return true;
    }
    stack_.back().children.push_back(std::move(e));
    return false;
}

// Gives an element with an empty name when none is complete, and clears done_, so a second call
// does the same.
KeptElement KeptCapture::take() {
    KeptElement e = std::move(done_).value_or(KeptElement{});
    done_.reset();
    return e;
}

}  // namespace quarvine::mvr
