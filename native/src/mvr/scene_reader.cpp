/*
 * Reads a scene description in one pass over parser events and builds a flat list of objects
 * linked by parent_id. Each event is first offered to capture, which keeps unmodelled elements as
 * trees; the tag and text methods take the rest and fill the innermost object on stack_. target_
 * carries the meaning of a start tag to its text, and open_names_ tells where a tag stands. An
 * object is emitted at its end tag, so children precede their parents. Symbol definitions must be
 * collected before the pass, since symbols look up names in them.
 */
#include "mvr/scene_reader.hpp"

#include <algorithm>
#include <array>
#include <random>

#include "mvr/matrix.hpp"
#include "mvr/scene_reader_values.hpp"
#include "mvr/scene_reader_xml.hpp"
#include "mvr/symbols.hpp"

namespace quarvine::mvr {

namespace {

using importer::ImportedAddress;
using importer::ImportedGeometry;
using importer::MvrImportObject;

// object_kind turns away names shorter than 5 or longer than 11 characters, the lengths of "Layer"
// and "SceneObject". A name outside that range added here would not be found until those bounds
// are widened.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kKinds{{
    {"Layer", "MVRLayer"},
    {"Fixture", "MVRFixture"},
    {"Class", "MVRClass"},
    {"Projector", "MVRProjector"},
    {"VideoScreen", "MVRVideoScreen"},
    {"Support", "MVRSupport"},
    {"SceneObject", "MVRSceneObject"},
    {"FocusPoint", "MVRFocusPoint"},
    {"GroupObject", "MVRGroupObject"},
    {"Truss", "MVRTruss"},
}};

// clang-format off
constexpr std::array<std::string_view, 34> kContainers{
    "GeneralSceneDescription", "UserData", "Data", "Scene", "Layers", "AUXData", "ChildList",
    "Classes", "Symdefs", "Symdef", "Symbol", "Symbols", "Source", "Sources", "Mapping", "Mappings",
    "MappingDefinition", "MappingDefinitions", "Position", "Positions", "Protocol", "Protocols",
    "Addresses", "Alignment", "Alignments", "Reference", "Connection", "Connections", "Geometries",
    "Geometry3D", "CustomCommand", "CustomCommands", "OverwriteList", "OverwriteValue"};
// clang-format on

bool is_container(std::string_view name) {
    // These names are known structure, so skipped does not report them as skipped types.
    return std::find(kContainers.begin(), kContainers.end(), name) != kContainers.end();
}

// Covers the wrapper and the single definition. Inside both, the reader's depth is 2, and normal
// reading resumes when both have closed.
bool is_symdef_element(std::string_view name) { return name == "Symdefs" || name == "Symdef"; }

// Says which field the next text belongs to. A start tag sets it, and the next tag or the text
// itself clears it.
enum class Target {
    none,
    matrix,
    address,
    position_uuid,
    focus,
    color,
    gdtf_spec,
    gdtf_mode,
    classing,
    function,
    custom_id,
    custom_id_type,
    fixture_id,
    unit_number,
    multipatch,
    invert_pan,
    invert_tilt,
    fixture_id_numeric,
    chain_length,
};

// Matrix, Address and Position are missing here because start_tag handles them itself: their
// meaning depends on what is open, or they carry an attribute.
Target property_target(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Target>, 15> kProps{{
        {"ChainLength", Target::chain_length},
        {"Focus", Target::focus},
        {"Color", Target::color},
        {"GDTFSpec", Target::gdtf_spec},
        {"GDTFMode", Target::gdtf_mode},
        {"Classing", Target::classing},
        {"Function", Target::function},
        {"CustomId", Target::custom_id},
        {"CustomIdType", Target::custom_id_type},
        {"FixtureID", Target::fixture_id},
        {"UnitNumber", Target::unit_number},
        {"Multipatch", Target::multipatch},
        {"DMXInvertPan", Target::invert_pan},
        {"DMXInvertTilt", Target::invert_tilt},
        {"FixtureIDNumeric", Target::fixture_id_numeric},
    }};
    for (const auto& [n, t] : kProps)
        if (n == name) return t;
    return Target::none;
}

std::string random_uuid() {
    // One generator per thread, so imports on different threads share no state. Two 32-bit draws
    // are combined into the 64-bit seed.
    static thread_local std::mt19937_64 rng{std::random_device{}() ^ (std::uint64_t(std::random_device{}()) << 32)};
    std::uint64_t hi = rng(), lo = rng();
    hi = (hi & ~0xF000ull) | 0x4000ull;                  // version 4
    lo = (lo & ~(0xC000ull << 48)) | (0x8000ull << 48);  // variant 10
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        std::uint64_t word = i < 16 ? hi : lo;
        // Takes the digits from the highest four bits down: the shift is 60 for the first digit of
        // a word and 0 for its last. The version digit set above comes out at index 12, the
        // variant digit at 16.
        int shift = (15 - (i % 16)) * 4;
        out += hex[(word >> shift) & 0xF];
    }
    return out;
}

// An object whose end tag has not come yet. Its fields fill up while it is on the stack.
struct OpenObject {
    MvrImportObject obj;
    std::size_t depth = 0;  // elements open around the object's own element
    // Counts up for the object's whole life, so its geometries get different instance keys.
    std::uint64_t geometry_counter = 0;
    // Taken from an Address start tag and used when that element's text arrives.
    std::uint32_t pending_break = 0;
};

// While one exists, Matrix text goes to it and not to the object. That holds without a file name
// too, so the matrix of an unusable geometry does not move the object.
struct PendingGeometry {
    std::optional<std::string> file_name;
    std::string matrix{kIdentityMatrixText};
};

struct PendingSymbol {
    KeptElement element;  // as written: the page draws the instance from it, and the export writes it
    // Tells a matrix that was written from the default, so that end_symbol adds no Matrix the file
    // did not have.
    bool has_matrix = false;
    std::string symdef;
    std::string matrix{kIdentityMatrixText};
};

// Meant for one run, as finish moves the result out. It keeps a view of the text and a reference
// to the progress context, so both have to outlive it.
class SceneReader {
public:
    SceneReader(std::string_view xml, ImportProgressContext& progress, std::size_t capacity)
        : xml_(xml), progress_(progress) {
        // A hint for the reservation, capped at the number of objects that emit would accept.
        out_.objects.reserve(std::min<std::size_t>(capacity, kMaxSceneObjects));
    }

    // `symdefs`: collected from this text beforehand; nothing: collected now.
    SceneReadResult run(std::optional<SymdefTable> symdefs = std::nullopt) {
        // The table must be complete before the main loop, because a symbol may stand in the text
        // before the definition it names.
        SymdefTable table = symdefs ? std::move(*symdefs) : collect_symdefs(xml_);
        // Every model file a definition names is extracted, used or not: the export writes the
        // definitions back, with their files.
        for (const auto& [uuid, parts] : table.parts)
            for (const auto& part : parts)
                if (part.kind == SymdefPart::Kind::geometry) out_.referenced_model_files.insert(part.reference);
        symdef_names_ = std::move(table.names);
        xml::PullReader reader(xml_, scene_reader_options());
        for (;;) {
            auto ev = next_scene_event(reader);
            if (!ev) {
                // Objects still open are lost with the rest of the document.
                out_.warnings.push_back("XML parse error: " + ev.error());
                return finish();
            }
            if (ev->is_eof()) break;
            handle(*ev);
            // Stops the reading, but the result still carries the objects emitted so far, along
            // with the flag.
            if (out_.too_many_objects) return finish();
        }
        // The text ended with objects open: they are emitted from the innermost outwards, each
        // with a warning, so what was read of them is kept.
        while (!stack_.empty()) {
            const auto& o = stack_.back().obj;
            out_.warnings.push_back(o.type + " '" + o.name +
                                    "' was not properly closed \u2014 likely truncated MVR file");
            emit_top();
        }
        return finish();
    }

private:
    // Gathers the noted names into a single warning and moves the result out, so it has to be the
    // last call.
    SceneReadResult finish() {
        if (!not_kept_.empty()) {
            std::string list;
            for (const auto& n : not_kept_) list += (list.empty() ? "" : ", ") + n;
            out_.warnings.push_back("Not kept from the file (MVR 1.6 does not define them there): " + list);
        }
        return std::move(out_);
    }

    // The pointer is good until stack_ next changes.
    MvrImportObject* innermost() { return stack_.empty() ? nullptr : &stack_.back().obj; }

    // Where the element that opens here is kept, if it is.
    enum class Keep { none, aux, user_data, object };

    // Runs before the new name is pushed, so the last open name is the parent. Nothing is kept
    // from inside a symbol definition that is being skipped.
    Keep keep_target(std::string_view name) {
        if (symdef_depth_ > 0 || open_names_.empty()) return Keep::none;
        std::string_view parent = open_names_.back();
        // Outside objects three pairs of parent and child are kept whole; the rest goes the normal
        // way.
        if (stack_.empty()) {
            if (parent == "AUXData" && (name == "Symdef" || name == "MappingDefinition")) return Keep::aux;
            if (parent == "UserData" && name == "Data") return Keep::user_data;
            return Keep::none;
        }
        const OpenObject& open = stack_.back();
        // depth was taken before the object's own name was pushed. An object with 4 elements
        // around it has depth 4 and leaves 5 names open, so 5 means a direct child and 6 something
        // deeper. Deeper elements are not kept by themselves; a few are noted.
        if (open_names_.size() != open.depth + 1) {
            if (name == "Network" && parent == "Addresses") not_kept(name, parent);
            if (pending_geometry_ && parent == "Geometry3D" && name != "Matrix") not_kept(name, parent);
            if (parent == "Geometries" && name != "Geometry3D" && name != "Symbol") not_kept(name, parent);
            return Keep::none;
        }
        // Nested objects and modelled children are left to the tag methods. A layer has few
        // children in the schema, so modelled names besides Matrix and ChildList are noted for it.
        if (!object_kind(name).empty() || is_modelled_child(name)) {
            if (open.obj.type == "MVRLayer" && name != "Matrix" && name != "ChildList" && object_kind(name).empty())
                not_kept(name, "Layer");
            return Keep::none;
        }
        // The schema's list for the kind decides. A class has an empty list, so its remaining
        // children are noted and not kept.
        for (auto known : schema_children(open.obj.type))
            if (known == name) return Keep::object;
        not_kept(name, open_names_.back());
        return Keep::none;
    }

    void not_kept(std::string_view name, std::string_view parent) {
        // Named once however often the file repeats it.
        const std::size_t size = name.size() + 4 + parent.size();
        // Compares the parts in place instead of building a string on each call. "Network in
        // Addresses" has 7 + 4 + 9 = 20 characters, and the length is checked first.
        for (const auto& w : not_kept_)
            if (w.size() == size && w.starts_with(name) && w.ends_with(parent) &&
                std::string_view(w).substr(name.size(), 4) == " in ")
                return;
        not_kept_.push_back(std::string(name) + " in " + std::string(parent));
    }

    // Moves the finished tree to the list chosen when the capture began, then resets the choice
    // for the next one.
    void finish_capture() {
        KeptElement e = capture_.take();
        switch (keep_) {
            case Keep::aux:
                out_.aux_elements.push_back(std::move(e));
                break;
            case Keep::user_data:
                out_.user_data.push_back(std::move(e));
                break;
            case Keep::object:
                // The capture began inside this object, whose own end tag is still to come, so it
                // is the top of the stack.
                if (!stack_.empty()) {
                    auto& list = stack_.back().obj.kept_elements;
                    if (!list) list.emplace();
                    list->push_back(std::move(e));
                }
                break;
            case Keep::none:
                break;
        }
        keep_ = Keep::none;
    }

    // Events inside a kept element go to its capture; true when the event was one of those.
    bool capture(const xml::Event& ev) {
        if (capture_.active()) {
            switch (ev.kind) {
                case xml::EventKind::start:
                    capture_.start(ev);
                    // handle returns early for captured events, so the open names have to be kept
                    // up here as well.
                    open_names_.push_back(ev.name);
                    break;
                case xml::EventKind::end:
                    if (!open_names_.empty()) open_names_.pop_back();
                    // True at the end of the outermost captured element; ends of inner ones leave
                    // the capture running.
                    if (capture_.end()) finish_capture();
                    break;
                case xml::EventKind::empty:
                    capture_.empty(ev);
                    break;
                case xml::EventKind::text:
                    capture_.text(event_text(ev));
                    break;
                default:
                    break;
            }
            return true;
        }
        // A capture can begin at a tag; text or an end tag outside one belongs to handle.
        if (ev.kind != xml::EventKind::start && ev.kind != xml::EventKind::empty) return false;
        Keep k = keep_target(ev.name);
        if (k == Keep::none) return false;
        keep_ = k;
        // handle does not get to clear the target for this tag, so it happens here. Otherwise text
        // after the kept element could land in an earlier field.
        target_ = Target::none;
        if (ev.kind == xml::EventKind::empty) {
            // An empty tag has no end event, so the capture is opened and finished in one step.
            capture_.empty(ev);
            finish_capture();
        } else {
            capture_.start(ev);
            open_names_.push_back(ev.name);
        }
        return true;
    }

    void handle(const xml::Event& ev) {
        if (capture(ev)) return;
        switch (ev.kind) {
            case xml::EventKind::start:
                // A new tag ends the claim of the one before, so text that follows a child is not
                // taken for its parent's value.
                if (symdef_depth_ == 0) target_ = Target::none;
                if (is_symdef_element(ev.name))
                    ++symdef_depth_;
                else if (symdef_depth_ == 0)
                    start_tag(ev);
                // Pushed after start_tag, which records the number of open names as an object's
                // depth and looks at the last one as the parent.
                open_names_.push_back(ev.name);
                break;
            case xml::EventKind::end:
                if (!open_names_.empty()) open_names_.pop_back();
                if (symdef_depth_ == 0) target_ = Target::none;
                if (is_symdef_element(ev.name)) {
                    // The counter is unsigned; a stray end tag must not take it below 0, or the
                    // rest of the scene would be skipped.
                    if (symdef_depth_ > 0) --symdef_depth_;
                } else if (symdef_depth_ == 0) {
                    end_tag(ev.name);
                }
                break;
            case xml::EventKind::empty:
                if (symdef_depth_ == 0) {
                    target_ = Target::none;
                    empty_tag(ev);
                }
                break;
            case xml::EventKind::text:
                if (symdef_depth_ == 0 && target_ != Target::none) {
                    Target t = target_;
                    // Cleared before the value is stored, so the first text event counts and later
                    // ones in the same element are ignored.
                    target_ = Target::none;
                    text(t, event_text(ev));
                }
                break;
            default:
                break;
        }
    }

    // A Position entry of the scene's auxiliary data: inside a Positions
    // wrapper, or (as the standard writes it) directly under AUXData.
    bool at_position_entry() const {
        // The flag is set while no object is open, which makes a Position inside a Positions
        // wrapper an entry and not a reference.
        if (in_positions_) return true;
        return stack_.empty() && !open_names_.empty() && open_names_.back() == "AUXData";
    }

    void start_tag(const xml::Event& ev) {
        std::string_view name = ev.name;
        // The tags whose handling depends on context are tested first, then the plain properties,
        // then the object kinds. What is left is reported by skipped.
        if (name == "Matrix") {
            target_ = Target::matrix;
        } else if (name == "Symbol") {
            start_symbol(ev);
        } else if (name == "Geometry3D") {
            pending_geometry_ = PendingGeometry{geometry_reference(ev), std::string(kIdentityMatrixText)};
        } else if (name == "Address") {
            if (!stack_.empty()) {
                auto b = attribute(ev, "break");
                // A break that is missing or unreadable counts as 0.
                auto v = b ? read_unsigned(*b) : std::nullopt;
                stack_.back().pending_break = v.value_or(0);
            }
            target_ = Target::address;
        } else if (name == "Positions") {
            if (stack_.empty()) in_positions_ = true;
        } else if (name == "Position") {
            // The same tag defines a position in the auxiliary data and refers to one inside an
            // object, where its text is the id.
            if (at_position_entry())
                position_entry(ev);
            else if (!stack_.empty())
                target_ = Target::position_uuid;
        } else if (Target t = property_target(name); t != Target::none) {
            target_ = t;
        } else if (auto kind = object_kind(name); !kind.empty()) {
            // open_object runs before the push, so the innermost object it sees is the parent. The
            // depth is the number of names around this element.
            stack_.push_back(OpenObject{open_object(ev, kind), open_names_.size()});
        } else {
            skipped(name);
        }
    }

    void empty_tag(const xml::Event& ev) {
        std::string_view name = ev.name;
        if (name == "Symbol") {
            // No end tag will follow, so the symbol is started and finished here, without a
            // matrix.
            start_symbol(ev);
            end_symbol();
        } else if (name == "Geometry3D") {
            auto file = geometry_reference(ev);
            // An empty geometry tag cannot hold a Matrix, so the part sits at the identity.
            if (file && !stack_.empty()) add_geometry(*file, std::string(kIdentityMatrixText));
        } else if (name == "Position") {
            if (at_position_entry()) position_entry(ev);
        } else if (auto kind = object_kind(name); !kind.empty()) {
            MvrImportObject o = open_object(ev, kind);
            // Without content the fixture cannot have a GDTFSpec child, so the warning needs no
            // further check.
            if (o.type == "MVRFixture")
                out_.warnings.push_back("Fixture '" + o.name +
                                        "' has no GDTF spec \u2014 will appear as placeholder geometry");
            // Emitted directly and never put on the stack, since it has no children.
            emit(std::move(o));
        } else {
            skipped(name);
        }
    }

    void end_tag(std::string_view name) {
        if (name == "Symbol") {
            end_symbol();
        } else if (name == "Positions") {
            in_positions_ = false;
        } else if (name == "Geometry3D") {
            // The geometry is added when it has a file and an object to belong to; it is cleared
            // in any case, so later Matrix text goes to the object again.
            if (pending_geometry_ && !stack_.empty() && pending_geometry_->file_name)
                add_geometry(*pending_geometry_->file_name, std::move(pending_geometry_->matrix));
            pending_geometry_.reset();
        } else if (auto kind = object_kind(name); !kind.empty()) {
            // An end tag of another kind than the innermost object is ignored and does not close
            // the wrong one.
            if (!stack_.empty() && stack_.back().obj.type == kind) emit_top();
        }
    }

    void text(Target t, std::string value) {
        if (t == Target::matrix) {
            // The innermost holder gets the matrix: a geometry before a symbol, and a symbol
            // before the object.
            if (pending_geometry_)
                pending_geometry_->matrix = std::move(value);
            else if (pending_symbol_) {
                pending_symbol_->matrix = std::move(value);
                pending_symbol_->has_matrix = true;
            } else if (auto* o = innermost())
                o->matrix = std::move(value);
            return;
        }
        // The other values belong to an object; outside one they are dropped.
        if (stack_.empty()) return;
        OpenObject& open = stack_.back();
        MvrImportObject& o = open.obj;
        switch (t) {
            case Target::gdtf_spec:
                o.gdtf_spec = std::move(value);
                break;
            case Target::gdtf_mode:
                o.gdtf_mode = std::move(value);
                break;
            case Target::fixture_id:
                o.fixture_id = std::move(value);
                break;
            case Target::classing:
                o.classing = std::move(value);
                break;
            case Target::function:
                o.function = std::move(value);
                break;
            case Target::focus:
                o.focus_uuid = std::move(value);
                break;
            case Target::position_uuid:
                o.position_uuid = std::move(value);
                break;
            case Target::multipatch:
                o.multipatch = std::move(value);
                break;
            case Target::chain_length:
                // Text that is not a number leaves the field as it was.
                if (auto v = read_number(value)) o.chain_length = *v;
                break;
            case Target::fixture_id_numeric:
                // Unreadable text becomes 0 here, while the three ids that follow store the
                // reader's result even when it has no value.
                o.fixture_id_numeric = read_integer(value).value_or(0);
                break;
            case Target::unit_number:
                o.unit_number = read_integer(value);
                break;
            case Target::custom_id:
                o.custom_id = read_integer(value);
                break;
            case Target::custom_id_type:
                o.custom_id_type = read_integer(value);
                break;
            case Target::invert_pan:
                o.dmx_invert_pan = read_flag(value);
                break;
            case Target::invert_tilt:
                o.dmx_invert_tilt = read_flag(value);
                break;
            case Target::color:
                if (auto c = read_color(value)) o.color = *c;
                break;
            case Target::address: {
                auto a = read_dmx_address(value);
                if (!a) break;
                if (a->unpatched()) {
                    // Not patched on this break: kept, so the export still says the break is used.
                    if (!o.unpatched_breaks) o.unpatched_breaks.emplace();
                    o.unpatched_breaks->push_back(open.pending_break);
                    break;
                }
                // The text gives universe and address; the break comes from the tag's attribute,
                // remembered in pending_break.
                o.addresses.push_back(ImportedAddress{a->universe, a->address, open.pending_break});
                break;
            }
            default:
                break;
        }
    }

    // Notes the file even if the geometry ends up in no object, so the list of referenced files
    // can hold more than the objects name.
    std::optional<std::string> geometry_reference(const xml::Event& ev) {
        auto file = attribute(ev, "fileName");
        if (file) out_.referenced_model_files.insert(*file);
        return file;
    }

    // The callers check that an object is open; the top of the stack is used without a test.
    void add_geometry(const std::string& file, std::string matrix) {
        OpenObject& open = stack_.back();
        ImportedGeometry g;
        g.file_name = file;
        g.matrix = std::move(matrix);
        // The first two geometries of an object "a" get "a/geometry3d/0" and "a/geometry3d/1".
        g.instance_key = open.obj.id + "/geometry3d/" + std::to_string(open.geometry_counter++);
        open.obj.geometries.push_back(std::move(g));
    }

    // Copies the tag with its attributes and looks up nothing yet; that waits for end_symbol, when
    // the matrix is known.
    void start_symbol(const xml::Event& ev) {
        PendingSymbol s;
        s.element = kept_element_of(ev);
        s.symdef = attribute(ev, "symdef").value_or("");
        pending_symbol_ = std::move(s);
    }

    // Attaches the pending symbol to the innermost object. Without an object it is dropped, and
    // without a pending symbol the call does nothing.
    void end_symbol() {
        if (!pending_symbol_) return;
        auto& s = *pending_symbol_;
        if (auto* o = innermost()) {
            // The matrix was read apart from the tree and is put back as a child here, if the file
            // had one.
            if (s.has_matrix) s.element.children.push_back(KeptElement{"Matrix", {}, s.matrix, {}});
            if (!o->symbols) o->symbols.emplace();
            o->symbols->push_back(std::move(s.element));
            // The object is shown by its first definition that has a name.
            if (!o->geometry_source_name)
                if (auto name = symdef_names_.find(s.symdef); name != symdef_names_.end())
                    o->geometry_source_name = name->second;
        }
        pending_symbol_.reset();
    }

    void position_entry(const xml::Event& ev) {
        auto uuid = attribute(ev, "uuid");
        // Objects refer to a position by its uuid, so an entry without one is left out. A missing
        // name is accepted and stays empty.
        if (!uuid || uuid->empty()) return;
        out_.positions.push_back({std::move(*uuid), attribute(ev, "name").value_or("")});
    }

    MvrImportObject open_object(const xml::Event& ev, std::string_view kind) {
        MvrImportObject o;
        if (auto* parent = innermost()) o.parent_id = parent->id;
        o.type = std::string(kind);
        o.name = attribute(ev, "name").value_or("");
        if (kind == "MVRFixture")
            if (auto m = attribute(ev, "multipatch"); m && !m->empty()) o.multipatch = std::move(*m);
        auto uuid = attribute(ev, "uuid");
        if (uuid && !uuid->empty()) {
            o.id = std::move(*uuid);
        } else {
            // Every object needs an id when it opens, because its children take it as parent_id
            // and its geometries build their keys from it.
            o.id = random_uuid();
            out_.warnings.push_back(o.type + " '" + o.name + "' has no UUID \u2014 generated one");
        }
        return o;
    }

    void skipped(std::string_view name) {
        // Inside an object unknown children are noted by keep_target, so this list is for unknown
        // elements outside objects. A name is listed once, in the order of first appearance.
        if (!stack_.empty() || is_container(name)) return;
        if (std::find(out_.skipped_types.begin(), out_.skipped_types.end(), name) == out_.skipped_types.end())
            out_.skipped_types.emplace_back(name);
    }

    void emit_top() {
        // Taken out before the pop, which destroys the stack's entry.
        MvrImportObject o = std::move(stack_.back().obj);
        stack_.pop_back();
        emit(std::move(o));
    }

    void emit(MvrImportObject o) {
        // The object that would exceed the limit is dropped, and the flag makes run stop after
        // this event.
        if (out_.objects.size() >= kMaxSceneObjects) {
            out_.too_many_objects = true;
            return;
        }
        // An empty Matrix element can leave the text empty; readers of the result then still find
        // a matrix.
        if (o.matrix.empty()) o.matrix = std::string(kIdentityMatrixText);
        // The first geometry's file also stands for the object as a whole.
        if (!o.geometries.empty()) o.geometry_file = o.geometries.front().file_name;
        send_import_progress(progress_, o.type);
        out_.objects.push_back(std::move(o));
    }

    std::string_view xml_;
    ImportProgressContext& progress_;
    std::unordered_map<std::string, std::string> symdef_names_;
    SceneReadResult out_;
    std::vector<OpenObject> stack_;
    // Names of the elements open around the current event, captured ones included. They are views
    // and not copies.
    std::vector<std::string_view> open_names_;
    // Above 0 inside a symbol definition outside a capture, where tags and text are passed over.
    std::size_t symdef_depth_ = 0;
    bool in_positions_ = false;
    Target target_ = Target::none;
    std::optional<PendingGeometry> pending_geometry_;
    std::optional<PendingSymbol> pending_symbol_;
    KeptCapture capture_;
    // Where the running capture will go; none while there is no capture.
    Keep keep_ = Keep::none;
    std::vector<std::string> not_kept_;
};

}  // namespace

std::string_view object_kind(std::string_view element) {
    // Asked of every tag: most names are told apart by their length and
    // first letter before any comparison.
    if (element.size() < 5 || element.size() > 11) return {};
    for (const auto& [name, kind] : kKinds)
        if (name.size() == element.size() && name[0] == element[0] && name == element) return kind;
    return {};
}

SceneReadResult read_scene_description(std::string_view xml_text, ImportProgressContext& progress,
                                       std::size_t capacity) {
    // Collects the symbol definitions itself, which costs a second walk over the text.
    return SceneReader(xml_text, progress, capacity).run();
}

SceneReadResult read_scene_description(std::string_view xml_text, ImportProgressContext& progress,
                                       ScenePrepass prepass) {
    // The prepass already holds the definitions and the object count, so run does not collect
    // again and the list is reserved to fit.
    return SceneReader(xml_text, progress, prepass.counts.objects).run(std::move(prepass.symdefs));
}

std::uint32_t count_scene_objects(std::string_view xml_text) { return count_scene(xml_text).counted; }

namespace {

// Follows symbol definitions by depth as SceneReader does, so objects inside them are not counted.
class SceneCounter {
public:
    SceneCounts counts;
    void on(const xml::Event& ev) {
        if (ev.is_start() && is_symdef_element(ev.name)) {
            ++depth_;
        } else if (ev.is_end() && is_symdef_element(ev.name)) {
            // An unmatched end tag leaves the unsigned depth at 0.
            if (depth_ > 0) --depth_;
        } else if (depth_ == 0 && (ev.is_start() || ev.is_empty())) {
            auto kind = object_kind(ev.name);
            if (kind.empty()) return;
            // Two totals: every object, used to reserve space, and those of the kinds that
            // is_counted_kind accepts.
            ++counts.objects;
            if (is_counted_kind(kind)) ++counts.counted;
        }
    }

private:
    std::size_t depth_ = 0;
};

}  // namespace

SceneCounts count_scene(std::string_view xml_text) {
    SceneCounter counter;
    xml::PullReader reader(xml_text, scene_reader_options());
    for (;;) {
        auto ev = next_scene_event(reader);
        // A parse error ends the count with what was seen so far and is not reported from here.
        if (!ev || ev->is_eof()) break;
        counter.on(*ev);
    }
    return counter.counts;
}

// Feeds the counter and the definition collector from the same events, so one walk serves both.
ScenePrepass prepass_scene(std::string_view xml_text) {
    SceneCounter counter;
    SymdefCollector collector;
    xml::PullReader reader(xml_text, scene_reader_options());
    for (;;) {
        auto ev = next_scene_event(reader);
        if (!ev || ev->is_eof()) break;
        counter.on(*ev);
        collector.on(*ev);
    }
    return ScenePrepass{counter.counts, collector.take()};
}

}  // namespace quarvine::mvr
