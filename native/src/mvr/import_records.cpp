#include "mvr/import_records.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "json/json.hpp"

namespace quarvine::mvr::importer {

namespace {

void append_string(std::string& out, std::string_view s) { json::append_quoted(out, s); }

template <class Int>
void append_int(std::string& out, Int v) {
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, p);
}

// Shortest round-trip form; non-finite values become null.
void append_float(std::string& out, double v) { out += nlohmann::json(v).dump(); }

void key(std::string& out, std::string_view k, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += k;
    out += "\":";
}

void opt_text(std::string& out, std::string_view k, const std::optional<std::string>& v) {
    if (!v) return;
    key(out, k);
    append_string(out, *v);
}

void opt_int(std::string& out, std::string_view k, const std::optional<std::int64_t>& v) {
    if (!v) return;
    key(out, k);
    append_int(out, *v);
}

void opt_bool(std::string& out, std::string_view k, const std::optional<bool>& v) {
    if (!v) return;
    key(out, k);
    out += *v ? "true" : "false";
}

void append_text_list(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        append_string(out, list[i]);
    }
    out += ']';
}

}  // namespace

void append_json(std::string& out, const MvrImportObject& o) {
    out += '{';
    key(out, "id", true);
    append_string(out, o.id);
    key(out, "parentId");
    if (o.parent_id)
        append_string(out, *o.parent_id);
    else
        out += "null";
    key(out, "name");
    append_string(out, o.name);
    key(out, "type");
    append_string(out, o.type);
    key(out, "matrix");
    append_string(out, o.matrix);
    opt_text(out, "gdtfSpec", o.gdtf_spec);
    opt_text(out, "gdtfMode", o.gdtf_mode);
    opt_text(out, "fixtureId", o.fixture_id);
    key(out, "fixtureIdNumeric");
    append_int(out, o.fixture_id_numeric);
    key(out, "addresses");
    out += '[';
    for (std::size_t i = 0; i < o.addresses.size(); ++i) {
        const auto& a = o.addresses[i];
        if (i) out += ',';
        out += "{\"universe\":";
        append_int(out, a.universe);
        out += ",\"address\":";
        append_int(out, a.address);
        out += ",\"breakId\":";
        append_int(out, a.break_id);
        out += '}';
    }
    out += ']';
    opt_text(out, "classing", o.classing);
    opt_text(out, "geometryFile", o.geometry_file);
    key(out, "geometries");
    out += '[';
    for (std::size_t i = 0; i < o.geometries.size(); ++i) {
        const auto& g = o.geometries[i];
        if (i) out += ',';
        out += "{\"fileName\":";
        append_string(out, g.file_name);
        out += ",\"matrix\":";
        append_string(out, g.matrix);
        out += ",\"instanceKey\":";
        append_string(out, g.instance_key);
        opt_text(out, "sourceSymbolUuid", g.source_symbol_uuid);
        opt_text(out, "sourceSymdefUuid", g.source_symdef_uuid);
        out += '}';
    }
    out += ']';
    opt_text(out, "geometrySourceName", o.geometry_source_name);
    opt_int(out, "unitNumber", o.unit_number);
    opt_text(out, "focusUuid", o.focus_uuid);
    opt_text(out, "positionUuid", o.position_uuid);
    if (o.color) {
        key(out, "color");
        out += "{\"x\":";
        append_float(out, o.color->x);
        out += ",\"y\":";
        append_float(out, o.color->y);
        out += ",\"Y\":";
        append_float(out, o.color->Y);
        out += '}';
    }
    opt_bool(out, "dmxInvertPan", o.dmx_invert_pan);
    opt_bool(out, "dmxInvertTilt", o.dmx_invert_tilt);
    opt_text(out, "function", o.function);
    opt_int(out, "customId", o.custom_id);
    opt_text(out, "multipatch", o.multipatch);
    opt_int(out, "customIdType", o.custom_id_type);
    out += '}';
}

std::string to_json(const MvrImportResult& r) {
    std::string out;
    out.reserve(256 + r.objects.size() * 400);
    out += "{\"success\":";
    out += r.success ? "true" : "false";
    key(out, "objects");
    out += '[';
    for (std::size_t i = 0; i < r.objects.size(); ++i) {
        if (i) out += ',';
        append_json(out, r.objects[i]);
    }
    out += ']';
    key(out, "positions");
    out += '[';
    for (std::size_t i = 0; i < r.positions.size(); ++i) {
        if (i) out += ',';
        out += "{\"uuid\":";
        append_string(out, r.positions[i].uuid);
        out += ",\"name\":";
        append_string(out, r.positions[i].name);
        out += '}';
    }
    out += ']';
    key(out, "fixtureCount");
    append_int(out, r.fixture_count);
    key(out, "layerCount");
    append_int(out, r.layer_count);
    key(out, "warnings");
    append_text_list(out, r.warnings);
    key(out, "skippedTypes");
    append_text_list(out, r.skipped_types);
    opt_text(out, "error", r.error);
    out += '}';
    return out;
}

std::string to_json(const MvrImportProgress& p) {
    std::string out = "{\"stage\":";
    append_string(out, p.stage);
    if (p.completed) {
        key(out, "completed");
        append_int(out, *p.completed);
    }
    if (p.total) {
        key(out, "total");
        append_int(out, *p.total);
    }
    out += '}';
    return out;
}

}  // namespace quarvine::mvr::importer
