// Symbol definitions (Symdef): groups of model files defined once and placed
// by Symbol instances. The reader collects each definition's name and the
// model files it names, so those are extracted; the definitions reach the page
// as kept elements of the scene and each instance as a kept Symbol element of
// its object, and the page draws every instance from its one definition. The
// answer so grows with the file's own records, never with what nesting
// expands to (a 2 kB file of nested symbols used to expand to 50,000 parts).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "xml/pull_reader.hpp"

namespace quarvine::mvr {

struct SymdefPart {
    enum class Kind { geometry, symbol } kind = Kind::geometry;
    std::string reference;  // fileName of a geometry, symdef of a symbol
};

struct SymdefTable {
    // Parts in the order their elements end; a definition without parts has no entry.
    std::unordered_map<std::string, std::vector<SymdefPart>> parts;
    std::unordered_map<std::string, std::string> names;  // non-empty names only
};

// Collects the definitions from the events of one pass over the document, so
// the pass can serve other readers too.
class SymdefCollector {
public:
    struct Frame {
        std::string_view name;
        std::optional<std::string> symdef;     // Symbol
        std::optional<std::string> file_name;  // Geometry3D
    };

    void on(const xml::Event& ev);
    SymdefTable take() { return std::move(table_); }

private:
    void add_part(SymdefPart::Kind kind, std::string reference);

    SymdefTable table_;
    std::unordered_set<std::string> collected_;
    std::optional<std::string> current_;
    std::size_t nested_ = 0;
    std::vector<Frame> frames_;
};

// One pass over the document (lenient: a parse error ends the collection).
SymdefTable collect_symdefs(std::string_view xml);

}  // namespace quarvine::mvr
