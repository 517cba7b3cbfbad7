/*
 * Turns nested symbol definitions into flat lists of model files with matrices, then places such a
 * list on an object. flatten_symdefs walks the definitions in sorted order with one Flattener, so
 * a list is built once and reused wherever its definition is nested. expand_symbol_instance looks
 * a list up, multiplies in the instance's matrix and appends geometries until the object or the
 * shared budget is full. A list cut short carries a truncated flag, which becomes a warning on
 * placement.
 */
#include "mvr/symbols.hpp"

#include <algorithm>
#include <unordered_set>

namespace quarvine::mvr {

namespace {

class Flattener {
public:
    Flattener(const SymdefTable& table, std::size_t max_total, FlattenedSymdefs& out)
        : table_(table), budget_(max_total), out_(out) {}

    // flatten(uuid) with an explicit stack in place of recursion: a frame
    // waits on a nested definition until that one is cached. Definitions in
    // progress are on the stack; meeting one again cuts a cycle.
    void run(const std::string& root) {
        push(root);
        while (!stack_.empty()) {
            // Fetched anew on each turn, because push and pop_back change the vector and a
            // reference kept across them could dangle.
            Frame& f = stack_.back();
            if (f.next == f.parts->size()) {
                std::string uuid = std::move(f.uuid);
                FlatList done = std::move(f.list);
                stack_.pop_back();
                in_progress_.erase(uuid);
                const FlatList& cached = out_.geometry[uuid] = std::move(done);
                if (!stack_.empty()) {
                    Frame& parent = stack_.back();
                    // The parent did not advance when it pushed the nested definition, so its next
                    // still names the symbol part that waited.
                    append_placed(parent.list, (*parent.parts)[parent.next].matrix, cached);
                    ++parent.next;
                }
                continue;
            }
            const SymdefPart& part = (*f.parts)[f.next];
            if (part.kind == SymdefPart::Kind::geometry) {
                append(f.list, file_index(part.reference), part.matrix);
                ++f.next;
            } else if (auto cached = out_.geometry.find(part.reference); cached != out_.geometry.end()) {
                append_placed(f.list, part.matrix, cached->second);
                ++f.next;
            } else if (in_progress_.count(part.reference)) {
                // With A holding B and B holding A, a walk from A caches B without A's parts, then
                // A with B's; B is not walked again.
                ++f.next;
            } else {
                push(part.reference);
            }
        }
    }

private:
    struct Frame {
        std::string uuid;
        // Points into the table or at push's static empty list, so the table must not change
        // during the walk.
        const std::vector<SymdefPart>* parts;
        std::size_t next = 0;
        FlatList list;
    };

    void push(const std::string& uuid) {
        static const std::vector<SymdefPart> kNoParts;
        auto it = table_.parts.find(uuid);
        stack_.push_back(Frame{uuid, it == table_.parts.end() ? &kNoParts : &it->second, 0, {}});
        in_progress_.insert(uuid);
    }

    std::uint32_t file_index(const std::string& name) {
        // The size is the index a new name gets and is ignored for a known one: a, b, a give 0, 1,
        // 0.
        auto [it, added] = file_ids_.try_emplace(name, static_cast<std::uint32_t>(out_.files.size()));
        if (added) out_.files.push_back(name);
        return it->second;
    }

    bool append(FlatList& list, std::uint32_t file, const Mat4& matrix) {
        // The budget counts stored copies, not distinct parts: one file nested three definitions
        // deep costs three units, one in each list.
        if (list.items.size() >= kMaxSymbolParts || budget_ == 0) {
            list.truncated = true;
            return false;
        }
        --budget_;
        list.items.push_back({file, matrix});
        return true;
    }

    // The parts of a nested definition, placed by the symbol's matrix.
    void append_placed(FlatList& into, const Mat4& placement, const FlatList& from) {
        for (const auto& item : from.items)
            if (!append(into, item.file, as_reread(multiply(placement, item.matrix)))) return;
        // A shortened inner list leaves the outer one incomplete too, even where all the items it
        // passed on fitted.
        if (from.truncated) into.truncated = true;
    }

    const SymdefTable& table_;
    std::size_t budget_;
    FlattenedSymdefs& out_;
    std::vector<Frame> stack_;
    std::unordered_set<std::string> in_progress_;
    std::unordered_map<std::string, std::uint32_t> file_ids_;
};

}  // namespace

FlattenedSymdefs flatten_symdefs(const SymdefTable& table, std::size_t max_total) {
    FlattenedSymdefs out;
    out.names = table.names;
    // Sorted walk, so which side of a cycle loses its back reference does not
    // depend on the hash order.
    std::vector<const std::string*> keys;
    keys.reserve(table.parts.size());
    for (const auto& [uuid, parts] : table.parts) keys.push_back(&uuid);
    std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
    // One instance serves all keys, so the budget is common and, once it is spent, definitions
    // walked later get the truncated lists.
    Flattener flattener(table, max_total, out);
    for (const auto* uuid : keys)
        if (!out.geometry.count(*uuid)) flattener.run(*uuid);
    // The walk also caches references to definitions without parts; only
    // definitions with parts count as expandable.
    std::erase_if(out.geometry, [&](const auto& entry) { return !table.parts.count(entry.first); });
    return out;
}

std::string symbol_cap_warning(std::string_view object_id) {
    return "Object '" + std::string(object_id) + "': Symbol geometry expansion capped at " +
           std::to_string(kMaxSymbolParts) + " instances \u2014 remaining parts dropped (file likely malformed)";
}

std::string symbol_budget_warning() {
    return "Symbol geometry expansion stopped at " + std::to_string(kMaxExpandedParts) +
           " parts for the whole scene \u2014 remaining parts dropped (file likely malformed)";
}

// Returns the file name of each geometry added, repeats included. An empty or unknown symdef or a
// null target adds nothing and gives no warning.
std::vector<std::string> expand_symbol_instance(const FlattenedSymdefs& defs, std::string_view symdef,
                                                std::string_view instance_matrix,
                                                const std::optional<std::string>& instance_uuid,
                                                std::uint64_t instance_index, importer::MvrImportObject* target,
                                                std::vector<std::string>& warnings, ExpansionBudget* budget) {
    std::vector<std::string> added;
    if (symdef.empty()) return added;
    auto it = defs.geometry.find(std::string(symdef));
    if (it == defs.geometry.end() || !target) return added;
    // A source name already set stays, so the first named definition placed on the object wins.
    if (!target->geometry_source_name) {
        auto name = defs.names.find(std::string(symdef));
        if (name != defs.names.end()) target->geometry_source_name = name->second;
    }
    const FlatList& list = it->second;
    const Mat4 placed = matrix_or_identity(instance_matrix);
    // Object o, instance 2, symdef s and list position 0 give the key o/symbol/2/s/0.
    const std::string prefix =
        target->id + "/symbol/" + std::to_string(instance_index) + "/" + std::string(symdef) + "/";
    // The text holds the object id, so comparing texts keeps this to one warning per object,
    // however many instances hit the cap.
    auto cap = [&] {
        auto text = symbol_cap_warning(target->id);
        if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(std::move(text));
    };
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        // Counts what the object already holds, not just this instance's parts. Tested before the
        // budget, so a full object spends none of it.
        if (target->geometries.size() >= kMaxSymbolParts) {
            cap();
            return added;
        }
        // A null budget means no shared limit. The reported flag lives in the budget, so calls
        // sharing one add a single warning.
        if (budget && budget->remaining == 0) {
            if (!budget->reported) warnings.push_back(symbol_budget_warning());
            budget->reported = true;
            return added;
        }
        if (budget) --budget->remaining;
        const auto& item = list.items[i];
        const std::string& file = defs.file_name(item);
        importer::ImportedGeometry g;
        g.file_name = file;
        g.matrix = format_matrix_text(multiply(placed, item.matrix));
        g.instance_key = prefix + std::to_string(i);
        g.source_symbol_uuid = instance_uuid;
        g.source_symdef_uuid = std::string(symdef);
        target->geometries.push_back(std::move(g));
        added.push_back(file);
    }
    // A list stopped at a bound stands for more parts than it holds.
    if (list.truncated) cap();
    return added;
}

}  // namespace quarvine::mvr
