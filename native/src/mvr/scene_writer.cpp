#include "mvr/scene_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/float_text.hpp"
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

// An element's start tag with its name and uuid attributes.
void start_tag(std::string& out, std::size_t d, std::string_view element, const MvrData& o) {
    line(out, d, "<", element, " name=\"", esc(o.name), "\" uuid=\"", esc(o.uuid), "\">");
}

// Absent means identity; an empty Matrix element would not be a matrix.
void matrix_line(std::string& out, std::size_t indent, const std::string& matrix) {
    if (!matrix.empty()) line(out, indent, "<Matrix>", esc(matrix), "</Matrix>");
}

void append_classing(std::string& out, const std::optional<std::string>& classing, std::size_t indent) {
    if (has_text(classing)) line(out, indent, "<Classing>", esc(*classing), "</Classing>");
}

void empty_pair(std::string& out, std::size_t indent, std::string_view element) {
    line(out, indent, "<", element, ">");
    line(out, indent, "</", element, ">");
}

// The Geometries block; `always` writes an empty block when nothing is
// referenced (the schema wants the element on every kind that has it).
void append_geometries(std::string& out, const MvrData& o, std::size_t d, bool always) {
    auto refs = collect_geometry_refs(o.geometries);
    if (refs.empty() && has_text(o.geometry_file)) refs.push_back(GeometryRef{*o.geometry_file, std::nullopt});
    if (refs.empty()) {
        if (always) empty_pair(out, d + 2, "Geometries");
        return;
    }
    line(out, d + 2, "<Geometries>");
    for (const auto& r : refs) {
        if (!r.matrix) {
            line(out, d + 4, "<Geometry3D fileName=\"", esc(r.file_name), "\"/>");
        } else {
            line(out, d + 4, "<Geometry3D fileName=\"", esc(r.file_name), "\">");
            line(out, d + 6, "<Matrix>", esc(*r.matrix), "</Matrix>");
            line(out, d + 4, "</Geometry3D>");
        }
    }
    line(out, d + 2, "</Geometries>");
}

// The identification every truss, support and scene object carries.
void append_blank_ids(std::string& out, std::size_t indent) {
    line(out, indent, "<FixtureID></FixtureID>");
    line(out, indent, "<FixtureIDNumeric>0</FixtureIDNumeric>");
}

void append_child_list(std::string& out, const std::vector<MvrData>& children, std::size_t c);

void append_layer(std::string& out, const MvrData& o, std::size_t d) {
    start_tag(out, d, "Layer", o);
    matrix_line(out, 4, o.matrix);
    append_child_list(out, o.children, d + 2);
    line(out, d, "</Layer>");
}

void append_group(std::string& out, const MvrData& o, std::size_t d) {
    start_tag(out, d, "GroupObject", o);
    matrix_line(out, d + 2, o.matrix);
    append_classing(out, o.classing, d + 2);
    if (o.children.empty())
        empty_pair(out, d + 2, "ChildList");
    else
        append_child_list(out, o.children, d + 2);
    line(out, d, "</GroupObject>");
}

void append_truss(std::string& out, const MvrData& o, std::size_t d) {
    start_tag(out, d, "Truss", o);
    matrix_line(out, d + 2, o.matrix);
    append_classing(out, o.classing, d + 2);
    append_geometries(out, o, d, true);
    append_child_list(out, o.children, d + 2);
    append_blank_ids(out, d + 2);
    line(out, d, "</Truss>");
}

void append_support(std::string& out, const MvrData& o, std::size_t d) {
    start_tag(out, d, "Support", o);
    matrix_line(out, d + 2, o.matrix);
    empty_pair(out, d + 2, "Geometries");
    line(out, d + 2, "<ChainLength>0</ChainLength>");
    append_blank_ids(out, d + 2);
    line(out, d, "</Support>");
}

void append_scene_object(std::string& out, const MvrData& o, std::size_t d) {
    start_tag(out, d, "SceneObject", o);
    matrix_line(out, d + 2, o.matrix);
    append_geometries(out, o, d, true);
    append_classing(out, o.classing, d + 2);
    append_child_list(out, o.children, d + 2);
    append_blank_ids(out, d + 2);
    line(out, d, "</SceneObject>");
}

void append_focus_point(std::string& out, const MvrData& o, std::size_t d) {
    start_tag(out, d, "FocusPoint", o);
    matrix_line(out, d + 2, o.matrix);
    append_classing(out, o.classing, d + 2);
    empty_pair(out, d + 2, "Geometries");
    line(out, d, "</FocusPoint>");
}

// The absolute DMX channel of an address, or nothing when the address names
// none: universes count from 1, and the channel must fit 32 bits.
std::optional<std::uint32_t> absolute_address(const MvrAddress& a) {
    if (a.universe == 0) return std::nullopt;
    std::uint64_t abs = (static_cast<std::uint64_t>(a.universe) - 1) * 512 + a.address;
    if (abs > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(abs);
}

void append_fixture(std::string& out, const MvrData& o, std::size_t d) {
    const std::size_t c = d + 2;
    start_tag(out, d, "Fixture", o);
    matrix_line(out, c, o.matrix);
    line(out, c, "<GDTFSpec>", esc(o.gdtf_spec.value_or("")), "</GDTFSpec>");
    line(out, c, "<GDTFMode>", esc(o.gdtf_mode.value_or("")), "</GDTFMode>");
    line(out, c, "<FixtureID>", esc(o.fixture_id.value_or("")), "</FixtureID>");
    line(out, c, "<FixtureIDNumeric>", std::to_string(o.fixture_id_numeric.value_or(0)), "</FixtureIDNumeric>");
    line(out, c, "<UnitNumber>", std::to_string(o.unit_number.value_or(0)), "</UnitNumber>");
    if (has_text(o.focus)) line(out, c, "<Focus>", esc(*o.focus), "</Focus>");
    if (has_text(o.mvr_position)) line(out, c, "<Position>", esc(*o.mvr_position), "</Position>");
    if (o.color) {
        line(out, c, "<Color>", format_plain_number(o.color->x), ",", format_plain_number(o.color->y), ",",
             format_plain_number(o.color->Y), "</Color>");
    }
    if (o.dmx_invert_pan) line(out, c, "<DMXInvertPan>", *o.dmx_invert_pan ? "true" : "false", "</DMXInvertPan>");
    if (o.dmx_invert_tilt) line(out, c, "<DMXInvertTilt>", *o.dmx_invert_tilt ? "true" : "false", "</DMXInvertTilt>");
    if (has_text(o.function)) line(out, c, "<Function>", esc(*o.function), "</Function>");
    append_classing(out, o.classing, c);
    std::string block;
    for (const auto& a : o.addresses) {
        auto abs = absolute_address(a);
        if (!abs) continue;
        line(block, d + 8, "<Address break=\"", std::to_string(a.break_id.value_or(0)), "\">", std::to_string(*abs),
             "</Address>");
    }
    if (!block.empty()) {
        line(out, d + 6, "<Addresses>");
        out += block;
        line(out, d + 6, "</Addresses>");
    }
    line(out, d, "</Fixture>");
}

void append_child(std::string& out, const MvrData& o, std::size_t d) {
    const std::string& t = o.type;
    if (t == "MVRLayer" || t == "MVRGroupObject")  // a ChildList holds no layers
        append_group(out, o, d);
    else if (t == "MVRTruss")
        append_truss(out, o, d);
    else if (t == "MVRSupport")
        append_support(out, o, d);
    else if (t == "MVRSceneObject")
        append_scene_object(out, o, d);
    else if (t == "MVRFocusPoint")
        append_focus_point(out, o, d);
    else if (t == "MVRFixture")
        append_fixture(out, o, d);
}

void append_child_list(std::string& out, const std::vector<MvrData>& children, std::size_t c) {
    if (children.empty()) return;
    line(out, c, "<ChildList>");
    for (const auto& child : children) append_child(out, child, c + 2);
    line(out, c, "</ChildList>");
}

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
    std::string out;
    append_layer(out, layer, indent);
    return out;
}

std::string write_child_list(const std::vector<MvrData>& children, std::size_t indent) {
    std::string out;
    append_child_list(out, children, indent);
    return out;
}

std::string write_fixture(const MvrData& fixture, std::size_t indent) {
    std::string out;
    append_fixture(out, fixture, indent);
    return out;
}

std::string write_scene_description(const ShowData& show) {
    std::string out;
    out.reserve(4096);
    line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(out, 0,
         "<GeneralSceneDescription verMajor=\"1\" verMinor=\"6\" provider=\"QUARVINE\" providerVersion=\"1.0\">");
    line(out, 0, "<UserData/>");
    line(out, 0, "<Scene>");
    if (!show.positions.empty()) {
        line(out, 9, "<AUXData>");
        for (const auto& p : show.positions)
            line(out, 11, "<Position uuid=\"", esc(p.uuid), "\" name=\"", esc(p.name), "\"/>");
        line(out, 9, "</AUXData>");
    }
    line(out, 0, "<Layers>");
    for (const auto& o : show.objects)
        if (o.type == "MVRLayer") append_layer(out, o, 6);
    line(out, 0, "</Layers>");
    line(out, 0, "</Scene>");
    line(out, 0, "</GeneralSceneDescription>");
    return out;
}

std::string format_plain_number(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";  // not from JSON
    return plain_decimal(value);
}

}  // namespace quarvine::mvr
