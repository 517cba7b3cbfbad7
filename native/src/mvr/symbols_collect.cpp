#include <unordered_set>

#include "mvr/scene_reader_xml.hpp"
#include "mvr/symbols.hpp"

namespace quarvine::mvr {

namespace {

struct CollectFrame {
    std::string_view name;
    std::string matrix{kIdentityMatrixText};
    std::optional<std::string> symdef;     // Symbol
    std::optional<std::string> file_name;  // Geometry3D
};

// The product of the frames' matrices (outermost first) and `own`, as a
// later composition reads it back.
Mat4 composed(const std::vector<CollectFrame>& frames, const Mat4& own) {
    Mat4 m;
    for (const auto& f : frames) m = multiply(m, matrix_or_identity(f.matrix));
    return as_reread(multiply(m, own));
}

}  // namespace

SymdefTable collect_symdefs(std::string_view xml_text) {
    SymdefTable table;
    std::unordered_set<std::string> collected;
    std::optional<std::string> current;
    std::size_t nested = 0;
    std::vector<CollectFrame> frames;
    bool matrix_next = false;

    auto add_part = [&](SymdefPart::Kind kind, std::string reference, const Mat4& matrix) {
        table.parts[*current].push_back(SymdefPart{kind, std::move(reference), matrix});
    };

    xml::PullReader reader(xml_text, scene_reader_options());
    for (;;) {
        auto ev = next_scene_event(reader);
        if (!ev || ev->is_eof()) break;
        if (!current) {
            if (!ev->is_start() || ev->name != "Symdef") continue;
            auto uuid = attribute(*ev, "uuid");
            if (!uuid || uuid->empty() || collected.count(*uuid)) continue;
            collected.insert(*uuid);
            if (auto name = attribute(*ev, "name"); name && !name->empty()) table.names[*uuid] = std::move(*name);
            current = std::move(*uuid);
            frames.clear();
            nested = 0;
            matrix_next = false;
            continue;
        }
        const bool matrix_text = matrix_next;
        matrix_next = false;
        switch (ev->kind) {
            case xml::EventKind::text:
                if (matrix_text && !frames.empty()) frames.back().matrix = event_text(*ev);
                break;
            case xml::EventKind::start:
                if (ev->name == "Symdef") {
                    ++nested;
                } else if (ev->name == "Matrix") {
                    matrix_next = true;
                } else {
                    CollectFrame f;
                    f.name = ev->name;
                    if (ev->name == "Symbol") f.symdef = attribute(*ev, "symdef");
                    if (ev->name == "Geometry3D") f.file_name = attribute(*ev, "fileName");
                    frames.push_back(std::move(f));
                }
                break;
            case xml::EventKind::empty:
                if (ev->name == "Symbol") {
                    auto symdef = attribute(*ev, "symdef");
                    if (symdef && !symdef->empty())
                        add_part(SymdefPart::Kind::symbol, std::move(*symdef), composed(frames, Mat4{}));
                } else if (ev->name == "Geometry3D") {
                    if (auto file = attribute(*ev, "fileName"))
                        add_part(SymdefPart::Kind::geometry, std::move(*file), composed(frames, Mat4{}));
                }
                break;
            case xml::EventKind::end:
                if (ev->name == "Symdef") {
                    if (nested > 0) {
                        --nested;
                    } else {
                        current.reset();
                        frames.clear();
                    }
                } else if (ev->name != "Matrix" && !frames.empty()) {
                    CollectFrame f = std::move(frames.back());
                    frames.pop_back();
                    Mat4 m = composed(frames, matrix_or_identity(f.matrix));
                    if (f.name == "Symbol" && f.symdef && !f.symdef->empty())
                        add_part(SymdefPart::Kind::symbol, std::move(*f.symdef), m);
                    else if (f.name == "Geometry3D" && f.file_name)
                        add_part(SymdefPart::Kind::geometry, std::move(*f.file_name), m);
                }
                break;
            default:
                break;
        }
    }
    return table;
}

}  // namespace quarvine::mvr
