#include "mvr/scene_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/float_text.hpp"
#include "mvr/kept_elements.hpp"
#include "xml/escape.hpp"

namespace quarvine::mvr {

namespace {

void indent_to(std::string& out, std::size_t n) { out.append(n, ' '); }

// One line: indentation, the text pieces, LF.
template <class... Parts>
void line(std::string& out, std::size_t indent, const Parts&... parts) {
    indent_to(out, indent);
    (out.append(parts), ...);
    out.push_back('\n');
}

std::string esc(std::string_view v) { return xml::escape(v); }

bool has_text(const std::optional<std::string>& v) { return v && !v->empty(); }

std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// A finite number as the matrix reader takes it: an optional sign (one "+"
// allowed), digits, an optional fraction and exponent.
std::optional<double> read_finite(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The number form of the schema's matrix pattern: -?[0-9]+\.?[0-9]*(e-?[0-9]*)?
bool is_schema_number(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - start;
    };
    if (i < s.size() && s[i] == '-') ++i;
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        digits();
    }
    if (i < s.size() && s[i] == 'e') {
        ++i;
        if (i < s.size() && s[i] == '-') ++i;
        digits();
    }
    return i == s.size();
}

// An element's start tag with its name and uuid attributes.
void start_tag(std::string& out, std::size_t d, std::string_view element, const MvrData& o) {
    line(out, d, "<", element, " name=\"", esc(o.name), "\" uuid=\"", esc(o.uuid), "\">");
}

// Absent means identity; an empty Matrix element would not be a matrix.
void matrix_line(std::string& out, std::size_t indent, const std::string& matrix) {
    if (!matrix.empty()) line(out, indent, "<Matrix>", esc(mvr_matrix_text(matrix)), "</Matrix>");
}

void append_classing(std::string& out, const std::optional<std::string>& classing, std::size_t indent) {
    if (has_text(classing)) line(out, indent, "<Classing>", esc(*classing), "</Classing>");
}

// `<Element>text</Element>` when the text is present and not empty.
void text_line(std::string& out, std::size_t indent, std::string_view element, const std::optional<std::string>& v) {
    if (has_text(v)) line(out, indent, "<", element, ">", esc(*v), "</", element, ">");
}

void int_line(std::string& out, std::size_t indent, std::string_view element, const std::optional<std::int64_t>& v) {
    if (v) line(out, indent, "<", element, ">", std::to_string(*v), "</", element, ">");
}

void empty_pair(std::string& out, std::size_t indent, std::string_view element) {
    line(out, indent, "<", element, ">");
    line(out, indent, "</", element, ">");
}

// Writes an object's kept elements where the schema places them among the
// elements written from its fields: `before(name)` writes those that come
// before `name`, `rest()` the others. A kept element the kind does not have,
// or one that a field stands for, is never written.
class KeptPlacer {
public:
    KeptPlacer(std::string& out, const MvrData& o, std::size_t indent)
        : out_(out),
          kept_(o.kept_elements),
          order_(schema_children(o.type)),
          done_(kept_.size(), false),
          indent_(indent) {}

    void before(std::string_view name) { write_below(rank(name)); }
    void rest() { write_below(order_.size()); }
    bool has(std::string_view name) const {
        for (const auto& k : kept_)
            if (k.name == name && writable(k.name)) return true;
        return false;
    }

private:
    std::size_t rank(std::string_view name) const {
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (order_[i] == name) return i;
        return order_.size();
    }
    bool writable(std::string_view name) const { return !is_modelled_child(name) && rank(name) < order_.size(); }
    // In the schema's order, whatever the order they were kept in.
    void write_below(std::size_t limit) {
        for (std::size_t r = 0; r < limit; ++r) {
            for (std::size_t i = 0; i < kept_.size(); ++i) {
                if (done_[i] || rank(kept_[i].name) != r) continue;
                done_[i] = true;
                if (writable(kept_[i].name)) append_kept_xml(out_, kept_[i], indent_);
            }
        }
    }

    std::string& out_;
    const std::vector<KeptElement>& kept_;
    std::vector<std::string_view> order_;
    std::vector<bool> done_;
    std::size_t indent_;
};

// The Geometries block; `always` writes an empty block when nothing is
// referenced (the schema wants the element on every kind that has it).
void append_geometries(std::string& out, const MvrData& o, std::size_t d, bool always) {
    auto refs = collect_geometry_refs(o.geometries);
    if (refs.empty() && has_text(o.geometry_file)) refs.push_back(GeometryRef{*o.geometry_file, std::nullopt});
    if (refs.empty() && o.symbols.empty()) {
        if (always) empty_pair(out, d + 2, "Geometries");
        return;
    }
    line(out, d + 2, "<Geometries>");
    for (const auto& r : refs) {
        if (!r.matrix) {
            line(out, d + 4, "<Geometry3D fileName=\"", esc(r.file_name), "\"/>");
        } else {
            line(out, d + 4, "<Geometry3D fileName=\"", esc(r.file_name), "\">");
            line(out, d + 6, "<Matrix>", esc(mvr_matrix_text(*r.matrix)), "</Matrix>");
            line(out, d + 4, "</Geometry3D>");
        }
    }
    // The schema lists a symbol after every model file.
    for (const auto& symbol : o.symbols)
        if (symbol.name == "Symbol") append_kept_xml(out, symbol, d + 4);
    line(out, d + 2, "</Geometries>");
}

// The absolute DMX channel of an address, or nothing when the address names
// none: universes count from 1, and the channel must fit 32 bits.
std::optional<std::uint32_t> absolute_address(const MvrAddress& a) {
    if (a.universe == 0) return std::nullopt;
    std::uint64_t abs = (static_cast<std::uint64_t>(a.universe) - 1) * 512 + a.address;
    if (abs > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(abs);
}

// The Addresses block of an object at d (its lines at d + 6 and d + 8), or
// nothing when no address names a channel and no break is marked unpatched.
// Entries stand in the order of their breaks; an unpatched break that an
// address now patches is not written twice.
void append_addresses(std::string& out, const MvrData& o, std::size_t d) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // break, absolute channel (0: unpatched)
    for (const auto& a : o.addresses) {
        auto abs = absolute_address(a);
        if (abs) entries.emplace_back(a.break_id.value_or(0), *abs);
    }
    for (std::uint32_t b : o.unpatched_breaks) {
        bool patched = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == b; });
        if (!patched) entries.emplace_back(b, 0);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string block;
    for (const auto& [b, abs] : entries)
        line(block, d + 8, "<Address break=\"", std::to_string(b), "\">", std::to_string(abs), "</Address>");
    if (block.empty()) return;
    line(out, d + 6, "<Addresses>");
    out += block;
    line(out, d + 6, "</Addresses>");
}

// The fixture type of an object that is not a fixture: written only when given.
void append_gdtf(std::string& out, const MvrData& o, std::size_t c) {
    text_line(out, c, "GDTFSpec", o.gdtf_spec);
    text_line(out, c, "GDTFMode", o.gdtf_mode);
}

// FixtureID and FixtureIDNumeric (which the schema wants on these kinds),
// then UnitNumber, CustomIdType and CustomId when given, with the kept
// elements between them (FixtureTypeId).
void append_ids(std::string& out, const MvrData& o, std::size_t c, KeptPlacer& k) {
    k.before("FixtureID");
    line(out, c, "<FixtureID>", esc(o.fixture_id.value_or("")), "</FixtureID>");
    line(out, c, "<FixtureIDNumeric>", std::to_string(o.fixture_id_numeric.value_or(0)), "</FixtureIDNumeric>");
    k.before("UnitNumber");
    int_line(out, c, "UnitNumber", o.unit_number);
    k.before("CustomIdType");
    int_line(out, c, "CustomIdType", o.custom_id_type);
    k.before("CustomId");
    int_line(out, c, "CustomId", o.custom_id);
}

class Writer {
public:
    std::string out;
    std::vector<std::string> skipped;

    // An element's start tag with its matrix and class, which most kinds
    // write first.
    void open(std::size_t d, const char* tag, const MvrData& o) {
        start_tag(out, d, tag, o);
        matrix_line(out, d + 2, o.matrix);
        append_classing(out, o.classing, d + 2);
    }

    // What the GDTF-carrying kinds write last, in the schema's order.
    void patch_and_children(const MvrData& o, std::size_t d, KeptPlacer& k) {
        const std::size_t c = d + 2;
        k.before("GDTFSpec");
        append_gdtf(out, o, c);
        k.before("Addresses");
        append_addresses(out, o, d);
        k.before("ChildList");
        child_list(o.children, c);
        append_ids(out, o, c, k);
        k.rest();
    }

    void layer(const MvrData& o, std::size_t d) {
        start_tag(out, d, "Layer", o);
        matrix_line(out, 4, o.matrix);
        child_list(o.children, d + 2);
        line(out, d, "</Layer>");
    }

    void group(const MvrData& o, std::size_t d) {
        const std::size_t c = d + 2;
        open(d, "GroupObject", o);
        if (o.children.empty())
            empty_pair(out, c, "ChildList");
        else
            child_list(o.children, c);
        line(out, d, "</GroupObject>");
    }

    void truss(const MvrData& o, std::size_t d) {
        const std::size_t c = d + 2;
        KeptPlacer k(out, o, c);
        open(d, "Truss", o);
        text_line(out, c, "Position", o.mvr_position);
        append_geometries(out, o, d, true);
        text_line(out, c, "Function", o.function);
        patch_and_children(o, d, k);
        line(out, d, "</Truss>");
    }

    void support(const MvrData& o, std::size_t d) {
        const std::size_t c = d + 2;
        KeptPlacer k(out, o, c);
        open(d, "Support", o);
        text_line(out, c, "Position", o.mvr_position);
        append_geometries(out, o, d, true);
        text_line(out, c, "Function", o.function);
        line(out, c, "<ChainLength>", format_plain_number(o.chain_length.value_or(0)), "</ChainLength>");
        k.before("GDTFSpec");
        append_gdtf(out, o, c);
        k.before("Addresses");
        append_addresses(out, o, d);
        append_ids(out, o, c, k);
        k.rest();
        child_list(o.children, c);
        line(out, d, "</Support>");
    }

    // The schema takes a scene object's children in any order.
    void scene_object(const MvrData& o, std::size_t d) {
        const std::size_t c = d + 2;
        KeptPlacer k(out, o, c);
        start_tag(out, d, "SceneObject", o);
        matrix_line(out, c, o.matrix);
        append_geometries(out, o, d, true);
        append_classing(out, o.classing, c);
        patch_and_children(o, d, k);
        line(out, d, "</SceneObject>");
    }

    // MVR gives a focus point no child list: its children are left out.
    void focus_point(const MvrData& o, std::size_t d) {
        open(d, "FocusPoint", o);
        append_geometries(out, o, d, true);
        for (const auto& child : o.children) skip(child);
        line(out, d, "</FocusPoint>");
    }

    void video_screen(const MvrData& o, std::size_t d) {
        const std::size_t c = d + 2;
        KeptPlacer k(out, o, c);
        open(d, "VideoScreen", o);
        append_geometries(out, o, d, true);
        k.before("Function");
        text_line(out, c, "Function", o.function);
        patch_and_children(o, d, k);
        line(out, d, "</VideoScreen>");
    }

    // The schema wants Projections on every projector: empty when none was kept.
    void projector(const MvrData& o, std::size_t d) {
        const std::size_t c = d + 2;
        KeptPlacer k(out, o, c);
        open(d, "Projector", o);
        append_geometries(out, o, d, true);
        if (k.has("Projections"))
            k.before("GDTFSpec");
        else
            empty_pair(out, c, "Projections");
        patch_and_children(o, d, k);
        line(out, d, "</Projector>");
    }

    void fixture(const MvrData& o, std::size_t d) {
        const std::size_t c = d + 2;
        KeptPlacer k(out, o, c);
        if (has_text(o.multipatch))
            line(out, d, "<Fixture name=\"", esc(o.name), "\" uuid=\"", esc(o.uuid), "\" multipatch=\"",
                 esc(*o.multipatch), "\">");
        else
            start_tag(out, d, "Fixture", o);
        matrix_line(out, c, o.matrix);
        line(out, c, "<GDTFSpec>", esc(o.gdtf_spec.value_or("")), "</GDTFSpec>");
        line(out, c, "<GDTFMode>", esc(o.gdtf_mode.value_or("")), "</GDTFMode>");
        line(out, c, "<FixtureID>", esc(o.fixture_id.value_or("")), "</FixtureID>");
        line(out, c, "<FixtureIDNumeric>", std::to_string(o.fixture_id_numeric.value_or(0)), "</FixtureIDNumeric>");
        line(out, c, "<UnitNumber>", std::to_string(o.unit_number.value_or(0)), "</UnitNumber>");
        text_line(out, c, "Focus", o.focus);
        text_line(out, c, "Position", o.mvr_position);
        if (o.color) {
            line(out, c, "<Color>", format_plain_number(o.color->x), ",", format_plain_number(o.color->y), ",",
                 format_plain_number(o.color->Y), "</Color>");
        }
        if (o.dmx_invert_pan) line(out, c, "<DMXInvertPan>", *o.dmx_invert_pan ? "true" : "false", "</DMXInvertPan>");
        if (o.dmx_invert_tilt)
            line(out, c, "<DMXInvertTilt>", *o.dmx_invert_tilt ? "true" : "false", "</DMXInvertTilt>");
        text_line(out, c, "Function", o.function);
        append_classing(out, o.classing, c);
        append_addresses(out, o, d);
        int_line(out, c, "CustomIdType", o.custom_id_type);
        int_line(out, c, "CustomId", o.custom_id);
        // The schema takes a fixture's elements in any order.
        k.rest();
        child_list(o.children, c);
        line(out, d, "</Fixture>");
    }

    // An element of a ChildList, by its kind; a kind MVR does not know is
    // left out with its subtree and reported.
    void child(const MvrData& o, std::size_t d) {
        const std::string& t = o.type;
        if (t == "MVRLayer" || t == "MVRGroupObject")  // a ChildList holds no layers
            group(o, d);
        else if (t == "MVRTruss")
            truss(o, d);
        else if (t == "MVRSupport")
            support(o, d);
        else if (t == "MVRSceneObject")
            scene_object(o, d);
        else if (t == "MVRFocusPoint")
            focus_point(o, d);
        else if (t == "MVRFixture")
            fixture(o, d);
        else if (t == "MVRVideoScreen")
            video_screen(o, d);
        else if (t == "MVRProjector")
            projector(o, d);
        else
            skip(o);
    }

    void child_list(const std::vector<MvrData>& children, std::size_t c) {
        if (children.empty()) return;
        line(out, c, "<ChildList>");
        for (const auto& o : children) child(o, c + 2);
        line(out, c, "</ChildList>");
    }

    // An object that is not written, with everything below it.
    void skip(const MvrData& o) {
        if (std::find(skipped.begin(), skipped.end(), o.type) == skipped.end()) skipped.push_back(o.type);
        for (const auto& c : o.children) skip(c);
    }
};

}  // namespace

std::string xml_escape(std::string_view value) { return esc(value); }

std::vector<GeometryRef> collect_geometry_refs(const std::vector<GeometryPart>& parts) {
    std::vector<GeometryRef> refs;
    for (const auto& p : parts) {
        if (p.file_name.empty()) continue;
        refs.push_back(GeometryRef{p.file_name, has_text(p.matrix) ? p.matrix : std::nullopt});
    }
    return refs;
}

std::string write_geometries(const MvrData& object, std::size_t indent) {
    std::string out;
    append_geometries(out, object, indent, false);
    return out;
}

std::string classing_line(const std::optional<std::string>& classing, std::size_t indent) {
    std::string out;
    append_classing(out, classing, indent);
    return out;
}

std::string write_layer(const MvrData& layer, std::size_t indent) {
    Writer w;
    w.layer(layer, indent);
    return std::move(w.out);
}

std::string write_child_list(const std::vector<MvrData>& children, std::size_t indent) {
    Writer w;
    w.child_list(children, indent);
    return std::move(w.out);
}

std::string write_fixture(const MvrData& fixture, std::size_t indent) {
    Writer w;
    w.fixture(fixture, indent);
    return std::move(w.out);
}

SceneDescription write_scene(const ShowData& show) {
    Writer w;
    std::string& out = w.out;
    out.reserve(4096);
    line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(out, 0, "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\" provider=\"QUARVINE\" providerVersion=\"",
         QUARVINE_VERSION, "\">");
    auto kept_named = [](const std::vector<KeptElement>& list, std::string_view name) {
        std::vector<const KeptElement*> out;
        for (const auto& e : list)
            if (e.name == name) out.push_back(&e);
        return out;
    };
    auto data = kept_named(show.user_data, "Data");
    if (data.empty()) {
        line(out, 0, "<UserData/>");
    } else {
        line(out, 0, "<UserData>");
        for (const auto* e : data) append_kept_xml(out, *e, 2);
        line(out, 0, "</UserData>");
    }
    line(out, 0, "<Scene>");
    // The schema orders AUXData as classes, symbol definitions, positions,
    // then mapping definitions.
    auto symdefs = kept_named(show.aux_elements, "Symdef");
    auto mappings = kept_named(show.aux_elements, "MappingDefinition");
    if (!show.classes.empty() || !show.positions.empty() || !symdefs.empty() || !mappings.empty()) {
        line(out, 9, "<AUXData>");
        for (const auto& c : show.classes)
            line(out, 11, "<Class uuid=\"", esc(c.uuid), "\" name=\"", esc(c.name), "\"/>");
        for (const auto* e : symdefs) append_kept_xml(out, *e, 11);
        for (const auto& p : show.positions)
            line(out, 11, "<Position uuid=\"", esc(p.uuid), "\" name=\"", esc(p.name), "\"/>");
        for (const auto* e : mappings) append_kept_xml(out, *e, 11);
        line(out, 9, "</AUXData>");
    }
    line(out, 0, "<Layers>");
    for (const auto& o : show.objects) {
        if (o.type == "MVRLayer")
            w.layer(o, 6);
        else
            w.skip(o);
    }
    line(out, 0, "</Layers>");
    line(out, 0, "</Scene>");
    line(out, 0, "</GeneralSceneDescription>");
    return SceneDescription{std::move(w.out), std::move(w.skipped)};
}

std::string write_scene_description(const ShowData& show) { return write_scene(show).text; }

std::string mvr_matrix_text(std::string_view text) {
    // Read as the import's composition does: what stands before the first
    // "{" is passed over, each "{" opens a group that ends at its "}".
    auto open = text.find('{');
    if (open == std::string_view::npos) return std::string(text);
    std::string_view rest = text.substr(open + 1);
    std::string out;
    int groups = 0;
    for (;;) {
        auto next = rest.find('{');
        std::string_view piece = rest.substr(0, next);
        if (++groups > 4) return std::string(text);
        std::string_view inner = piece.substr(0, piece.find('}'));
        out += '{';
        for (int k = 0; k < 3; ++k) {
            auto comma = inner.find(',');
            std::string_view number = trim(inner.substr(0, comma));
            auto value = read_finite(number);
            if (!value) return std::string(text);
            if (k) out += ',';
            out += is_schema_number(number) ? std::string(number) : format_plain_number(*value);
            if (comma == std::string_view::npos) {
                if (k < 2) return std::string(text);
                break;
            }
            inner.remove_prefix(comma + 1);
        }
        out += '}';
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
    }
    return groups == 4 ? out : std::string(text);
}

std::string format_plain_number(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";  // not from JSON
    return plain_decimal(value);
}

}  // namespace quarvine::mvr
