#include "mvr/scene_reader_xml.hpp"
#include "mvr/symbols.hpp"

namespace quarvine::mvr {

namespace {

// The product of the frames' matrices (outermost first) and `own`, as a
// later composition reads it back.
Mat4 composed(const std::vector<SymdefCollector::Frame>& frames, const Mat4& own) {
    Mat4 m;
    for (const auto& f : frames) m = multiply(m, matrix_or_identity(f.matrix));
    return as_reread(multiply(m, own));
}

}  // namespace

void SymdefCollector::add_part(SymdefPart::Kind kind, std::string reference, const Mat4& matrix) {
    table_.parts[*current_].push_back(SymdefPart{kind, std::move(reference), matrix});
}

void SymdefCollector::on(const xml::Event& ev) {
    if (!current_) {
        if (!ev.is_start() || ev.name != "Symdef") return;
        auto uuid = attribute(ev, "uuid");
        if (!uuid || uuid->empty() || collected_.count(*uuid)) return;
        collected_.insert(*uuid);
        if (auto name = attribute(ev, "name"); name && !name->empty()) table_.names[*uuid] = std::move(*name);
        current_ = std::move(*uuid);
        frames_.clear();
        nested_ = 0;
        matrix_next_ = false;
        return;
    }
    const bool matrix_text = matrix_next_;
    matrix_next_ = false;
    switch (ev.kind) {
        case xml::EventKind::text:
            if (matrix_text && !frames_.empty()) frames_.back().matrix = event_text(ev);
            break;
        case xml::EventKind::start:
            if (ev.name == "Symdef") {
                ++nested_;
            } else if (ev.name == "Matrix") {
                matrix_next_ = true;
            } else {
                SymdefCollector::Frame f;
                f.name = ev.name;
                if (ev.name == "Symbol") f.symdef = attribute(ev, "symdef");
                if (ev.name == "Geometry3D") f.file_name = attribute(ev, "fileName");
                frames_.push_back(std::move(f));
            }
            break;
        case xml::EventKind::empty:
            if (ev.name == "Symbol") {
                auto symdef = attribute(ev, "symdef");
                if (symdef && !symdef->empty())
                    add_part(SymdefPart::Kind::symbol, std::move(*symdef), composed(frames_, Mat4{}));
            } else if (ev.name == "Geometry3D") {
                if (auto file = attribute(ev, "fileName"))
                    add_part(SymdefPart::Kind::geometry, std::move(*file), composed(frames_, Mat4{}));
            }
            break;
        case xml::EventKind::end:
            if (ev.name == "Symdef") {
                if (nested_ > 0) {
                    --nested_;
                } else {
                    current_.reset();
                    frames_.clear();
                }
            } else if (ev.name != "Matrix" && !frames_.empty()) {
                SymdefCollector::Frame f = std::move(frames_.back());
                frames_.pop_back();
                Mat4 m = composed(frames_, matrix_or_identity(f.matrix));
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

SymdefTable collect_symdefs(std::string_view xml_text) {
    SymdefCollector collector;
    xml::PullReader reader(xml_text, scene_reader_options());
    for (;;) {
        auto ev = next_scene_event(reader);
        if (!ev || ev->is_eof()) break;
        collector.on(*ev);
    }
    return collector.take();
}

}  // namespace quarvine::mvr
