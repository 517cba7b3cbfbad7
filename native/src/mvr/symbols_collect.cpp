/*
 * Builds the symbol definition table from a stream of XML events. collect_symdefs feeds the
 * collector until the reader stops, then takes the table. Between events the collector remembers
 * the open definition, the depth of definitions nested in it and its open elements; outside a
 * definition it ignores everything but a Symdef start.
 */
#include "mvr/scene_reader_xml.hpp"
#include "mvr/symbols.hpp"

namespace quarvine::mvr {

// Needs an open definition, since current_ is dereferenced unchecked. The first part creates the
// table entry.
void SymdefCollector::add_part(SymdefPart::Kind kind, std::string reference) {
    table_.parts[*current_].push_back(SymdefPart{kind, std::move(reference)});
}

void SymdefCollector::on(const xml::Event& ev) {
    if (!current_) {
        if (!ev.is_start() || ev.name != "Symdef") return;
        auto uuid = attribute(ev, "uuid");
        if (!uuid || uuid->empty() || collected_.count(*uuid)) return;
        // Kept apart from the table, where a definition without parts leaves no entry, so that the
        // first definition of a uuid wins even then.
        collected_.insert(*uuid);
        if (auto name = attribute(ev, "name"); name && !name->empty()) table_.names[*uuid] = std::move(*name);
        current_ = std::move(*uuid);
        frames_.clear();
        nested_ = 0;
        return;
    }
    switch (ev.kind) {
        case xml::EventKind::start:
            if (ev.name == "Symdef") {
                // Only counted, so the inner end tag does not close the outer definition, which
                // also receives the inner one's parts.
                ++nested_;
            } else if (ev.name != "Matrix") {
                // Matrix elements get no frame here and pop none at their end; both tests must
                // agree or the frames shift.
                SymdefCollector::Frame f;
                f.name = ev.name;
                if (ev.name == "Symbol") f.symdef = attribute(ev, "symdef");
                if (ev.name == "Geometry3D") f.file_name = attribute(ev, "fileName");
                frames_.push_back(std::move(f));
            }
            break;
        case xml::EventKind::empty:
            if (ev.name == "Symbol") {
                // Added at once, as an empty element has no end event to wait for.
                auto symdef = attribute(ev, "symdef");
                if (symdef && !symdef->empty()) add_part(SymdefPart::Kind::symbol, std::move(*symdef));
            } else if (ev.name == "Geometry3D") {
                if (auto file = attribute(ev, "fileName")) add_part(SymdefPart::Kind::geometry, std::move(*file));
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
                if (f.name == "Symbol" && f.symdef && !f.symdef->empty())
                    add_part(SymdefPart::Kind::symbol, std::move(*f.symdef));
                else if (f.name == "Geometry3D" && f.file_name)
                    add_part(SymdefPart::Kind::geometry, std::move(*f.file_name));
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
