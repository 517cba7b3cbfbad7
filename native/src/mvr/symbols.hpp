// Symbol definitions (Symdef): groups of model files defined once and placed
// by Symbol instances. The page knows no symbols, so each definition is
// flattened into model files with composed matrices, and each instance is
// expanded into geometry entries of the object that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mvr/import_records.hpp"
#include "mvr/matrix.hpp"
#include "xml/pull_reader.hpp"

namespace quarvine::mvr {

// Most geometry entries one object receives from symbol instances; also the
// longest flattened definition kept, so nesting cannot multiply without bound.
inline constexpr std::size_t kMaxSymbolParts = 10000;
// Most flattened parts kept over all definitions of a document: a long chain
// of definitions, each holding symbols of the next, would otherwise keep
// kMaxSymbolParts parts for every link.
inline constexpr std::size_t kMaxFlattenedParts = 200000;

struct SymdefPart {
    enum class Kind { geometry, symbol } kind = Kind::geometry;
    std::string reference;  // fileName of a geometry, symdef of a symbol
    Mat4 matrix;            // composed within the definition
};

struct SymdefTable {
    // Parts in the order their elements end; a definition without parts has no entry.
    std::unordered_map<std::string, std::vector<SymdefPart>> parts;
    std::unordered_map<std::string, std::string> names;  // non-empty names only
};

struct FlatGeometry {
    std::uint32_t file = 0;  // index into FlattenedSymdefs::files
    Mat4 matrix;
};

struct FlatList {
    std::vector<FlatGeometry> items;
    bool truncated = false;  // parts were dropped at one of the bounds
};

struct FlattenedSymdefs {
    std::unordered_map<std::string, FlatList> geometry;
    std::unordered_map<std::string, std::string> names;
    std::vector<std::string> files;  // the model file names the items refer to
    const std::string& file_name(const FlatGeometry& g) const { return files[g.file]; }
};

// Most geometry entries symbol instances add to all objects of one import
// together: the per-object cap alone lets a small file with many instances of
// a large definition fill all memory. Every entry costs about 300 bytes of
// answer; the largest real shows (about 2,000 objects) use a few thousand,
// so 50,000 keeps the answer to some 15 MB where a 2 kB file used to make
// 300 MB of it.
inline constexpr std::size_t kMaxExpandedParts = 50000;

struct ExpansionBudget {
    std::size_t remaining = kMaxExpandedParts;
    bool reported = false;
};

// Collects the definitions from the events of one pass over the document, so
// the pass can serve other readers too.
class SymdefCollector {
public:
    struct Frame {
        std::string_view name;
        std::string matrix{kIdentityMatrixText};
        std::optional<std::string> symdef;     // Symbol
        std::optional<std::string> file_name;  // Geometry3D
    };

    void on(const xml::Event& ev);
    SymdefTable take() { return std::move(table_); }

private:
    void add_part(SymdefPart::Kind kind, std::string reference, const Mat4& matrix);

    SymdefTable table_;
    std::unordered_set<std::string> collected_;
    std::optional<std::string> current_;
    std::size_t nested_ = 0;
    std::vector<Frame> frames_;
    bool matrix_next_ = false;
};

// One pass over the document (lenient: a parse error ends the collection).
SymdefTable collect_symdefs(std::string_view xml);

// Nested symbols resolved, cycles cut; walks the definitions without
// recursion and stops each list at kMaxSymbolParts, and all of them together
// at `max_total` parts.
FlattenedSymdefs flatten_symdefs(const SymdefTable& table, std::size_t max_total = kMaxFlattenedParts);

// Appends the instance's parts to `target` (at most kMaxSymbolParts entries in
// all, with one warning when parts are dropped; and no more than `budget`
// allows, when given) and returns the file names added.
std::vector<std::string> expand_symbol_instance(const FlattenedSymdefs& defs, std::string_view symdef,
                                                std::string_view instance_matrix,
                                                const std::optional<std::string>& instance_uuid,
                                                std::uint64_t instance_index, importer::MvrImportObject* target,
                                                std::vector<std::string>& warnings, ExpansionBudget* budget = nullptr);

std::string symbol_cap_warning(std::string_view object_id);
std::string symbol_budget_warning();

}  // namespace quarvine::mvr
