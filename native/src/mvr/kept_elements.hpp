// Elements of an MVR file that the plan does not model but must hand back on
// export: an object's custom commands, alignments, overwrites, connections,
// mappings, sources, projections and the like, the scene's symbol and mapping
// definitions and its user data. Each is kept as a plain element tree (name,
// attributes in the order written, text, child elements), read from the scene
// by `KeptCapture`, carried through the page as JSON and written back by
// `append_kept_xml`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/pull_reader.hpp"

namespace quarvine::mvr {

struct KeptAttribute {
    std::string name;
    std::string value;
};

struct KeptElement {
    std::string name;
    std::vector<KeptAttribute> attributes;
    std::optional<std::string> text;
    std::vector<KeptElement> children;
};

// An element or attribute name we write back: a plain XML name of ASCII
// letters, digits, "_", "-" and ".", starting with a letter or "_". What the
// page hands over is outside input; anything else is left out.
bool is_plain_xml_name(std::string_view name);

// The element at `indent` spaces with its subtree, each line ending with LF;
// every text and attribute value escaped. An element whose name is not plain
// is left out with its subtree, an attribute of such a name is left out.
void append_kept_xml(std::string& out, const KeptElement& element, std::size_t indent);

// The child elements MVR 1.6 gives an object of the kind ("MVRFixture"), in
// the schema's order; empty for a kind it does not know.
std::vector<std::string_view> schema_children(std::string_view kind);

// The child elements of an object that the plan models itself: they are read
// into the record's fields and written from them, never kept as elements.
bool is_modelled_child(std::string_view name);

// An element from its start or empty tag, without content.
KeptElement kept_element_of(const xml::Event& ev);

// The number of elements in the tree (the element itself included).
std::size_t kept_size(const KeptElement& element);

// Builds one element tree from the pull reader's events, starting with the
// element's own start or empty tag.
class KeptCapture {
public:
    bool active() const { return !stack_.empty(); }
    // Opens the capture (or a child of the open element).
    void start(const xml::Event& ev);
    // An element without content: the whole capture when none is open.
    void empty(const xml::Event& ev);
    void text(std::string value);
    // Closes the innermost open element; true once the captured element is
    // complete (then `take` hands it out).
    bool end();
    KeptElement take();

private:
    std::vector<KeptElement> stack_;
    std::optional<KeptElement> done_;
};

}  // namespace quarvine::mvr
