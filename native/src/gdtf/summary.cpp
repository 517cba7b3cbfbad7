// Writes the summary straight into one string with the JSON writer; the key
// order of each object is spelled out in ascending byte order, as the readers
// of the summary expect.
#include "gdtf/summary.hpp"

#include "gdtf/footprint.hpp"
#include "json/writer.hpp"

namespace quarvine::gdtf {

namespace {

// The summary's members as the page reads them: texts, 32-bit floats widened
// exactly (null when absent), arrays of objects and the list wrappers.
class Writer {
public:
    json::Writer json{4096};

    void key(std::string_view k) { json.key(k); }
    void open_object() { json.begin_object(); }
    void close_object() { json.end_object(); }
    void text(std::string_view k, std::string_view v) { json.key(k).string(v); }
    void number(std::string_view k, std::optional<float> v) {
        json.key(k);
        if (v)
            json.number(static_cast<double>(*v));
        else
            json.null();
    }
    // An array of one object per item, written by `each(item)`.
    template <class List, class Each>
    void array(std::string_view k, const List& list, Each each) {
        json.key(k).begin_array();
        for (const auto& item : list) each(item);
        json.end_array();
    }
    // {"inner":[...]} under `outer`: the list wrappers of the fixture type.
    template <class List, class Each>
    void wrapper(std::string_view outer, std::string_view inner, const List* list, Each each) {
        key(outer);
        open_object();
        static const List none;
        array(inner, list ? *list : none, each);
        close_object();
    }
};

void beam_node(Writer& w, const Beam& b) {
    w.open_object();
    w.text("beamType", b.beam_type);
    w.text("model", b.model);
    w.text("name", b.name);
    w.text("position", b.position);
    w.text("type", "Beam");
    w.close_object();
}

void geometry_node(Writer& w, const Geometry& g, GeometryKind kind);

// The children of a geometry node, grouped by kind; each key only when its
// group holds something.
void group_geometry_children(Writer& w, const Geometry& g, std::string_view only) {
    auto each_of = [&](GeometryKind kind, auto write) {
        bool any = false;
        for (const auto& child : g.children)
            if (child.kind == kind) {
                if (!any) w.json.key(only).begin_array();
                any = true;
                write(child);
            }
        if (any) w.json.end_array();
    };
    if (only == "axes")
        each_of(GeometryKind::axis,
                [&](const GeometryElement& c) { geometry_node(w, std::get<Geometry>(c.record), c.kind); });
    else if (only == "beams")
        each_of(GeometryKind::beam, [&](const GeometryElement& c) { beam_node(w, std::get<Beam>(c.record)); });
    else if (only == "geometries")
        each_of(GeometryKind::geometry,
                [&](const GeometryElement& c) { geometry_node(w, std::get<Geometry>(c.record), c.kind); });
    else if (only == "geometryReferences")
        each_of(GeometryKind::geometry_reference, [&](const GeometryElement& c) {
            const auto& r = std::get<GeometryReference>(c.record);
            w.open_object();
            w.text("geometry", r.geometry);
            w.text("name", r.name);
            w.text("position", r.position);
            w.text("type", "GeometryReference");
            w.close_object();
        });
    else if (only == "wiringObjects")
        each_of(GeometryKind::wiring_object, [&](const GeometryElement& c) {
            const auto& o = std::get<WiringObject>(c.record);
            w.open_object();
            w.text("componentType", o.component_type);
            w.text("connectorType", o.connector_type);
            w.number("cosPhi", o.cos_phi);
            w.number("electricalPayLoad", o.electrical_payload);
            w.text("name", o.name);
            w.close_object();
        });
}

void geometry_node(Writer& w, const Geometry& g, GeometryKind kind) {
    w.open_object();
    group_geometry_children(w, g, "axes");
    group_geometry_children(w, g, "beams");
    group_geometry_children(w, g, "geometries");
    group_geometry_children(w, g, "geometryReferences");
    w.text("model", g.model);
    w.text("name", g.name);
    w.text("position", g.position);
    w.text("type", kind == GeometryKind::axis ? "Axis" : "Geometry");
    group_geometry_children(w, g, "wiringObjects");
    w.close_object();
}

void physical_descriptions(Writer& w, const std::optional<PhysicalDescriptions>& pd) {
    w.key("physicalDescriptions");
    if (!pd) {
        w.json.null();
        return;
    }
    w.open_object();
    static const std::vector<Connector> none;
    w.array("connectors", pd->connectors ? pd->connectors->connector : none, [&](const Connector& c) {
        w.open_object();
        w.text("name", c.name);
        w.text("type", c.type);
        w.close_object();
    });
    w.key("properties");
    if (!pd->properties) {
        w.json.null();
    } else {
        auto value = [](const std::optional<PhysicalValue>& v) { return v ? v->value : std::nullopt; };
        w.open_object();
        w.number("legHeight", value(pd->properties->leg_height));
        w.number("weight", value(pd->properties->weight));
        w.close_object();
    }
    w.close_object();
}

}  // namespace

std::string build_summary(const FixtureType& ft) {
    static const std::vector<GeometryElement> no_geometry;
    const auto& top_level = ft.geometries ? ft.geometries->elements : no_geometry;

    Writer w;
    w.open_object();
    w.text("dataVersion", "1.2");
    w.key("fixtureType");
    w.open_object();
    w.wrapper("attributeDefinitions", "attributes",
              ft.attribute_definitions ? &ft.attribute_definitions->list() : nullptr, [&](const Attribute& a) {
                  w.open_object();
                  w.text("feature", a.feature);
                  w.text("name", a.name);
                  w.text("physicalUnit", a.physical_unit);
                  w.text("pretty", a.pretty);
                  w.close_object();
              });
    w.text("description", ft.description);
    w.wrapper("dmxModes", "dmxModes", ft.dmx_modes ? &ft.dmx_modes->mode : nullptr, [&](const DMXMode& m) {
        w.open_object();
        w.key("channelCount");
        w.json.integer(mode_channel_count(m, top_level));
        w.text("geometry", m.geometry);
        w.text("name", m.name);
        w.close_object();
    });
    w.text("fixtureTypeID", ft.fixture_type_id);
    // Only Geometry, Axis and Beam elements stand at the top of the tree.
    std::vector<const GeometryElement*> roots;
    for (const auto& e : top_level)
        if (e.kind == GeometryKind::geometry || e.kind == GeometryKind::axis || e.kind == GeometryKind::beam)
            roots.push_back(&e);
    w.wrapper("geometries", "geometries", &roots, [&](const GeometryElement* e) {
        if (e->kind == GeometryKind::beam)
            beam_node(w, std::get<Beam>(e->record));
        else
            geometry_node(w, std::get<Geometry>(e->record), e->kind);
    });
    w.text("longName", ft.long_name);
    w.text("manufacturer", ft.manufacturer);
    w.wrapper("models", "models", ft.models ? &ft.models->model : nullptr, [&](const Model& m) {
        w.open_object();
        w.text("file", m.file);
        w.number("height", m.height);
        w.number("length", m.length);
        w.text("name", m.name);
        w.text("primitiveType", m.primitive_type);
        w.number("width", m.width);
        w.close_object();
    });
    w.text("name", ft.name);
    physical_descriptions(w, ft.physical_descriptions);
    w.text("shortName", ft.short_name);
    w.wrapper("wheels", "wheels", ft.wheels ? &ft.wheels->wheel : nullptr, [&](const Wheel& wheel) {
        w.open_object();
        w.text("name", wheel.name);
        w.array("slots", wheel.slot, [&](const Slot& s) {
            w.open_object();
            w.text("color", s.color);
            w.text("name", s.name);
            w.close_object();
        });
        w.close_object();
    });
    w.close_object();
    w.close_object();
    return w.json.take();
}

Expected<std::string> gdtf_description_to_json(std::string_view description) {
    auto fixture = read_fixture_description(description);
    if (!fixture) return make_error("Failed to parse GDTF XML: " + fixture.error());
    return build_summary(*fixture);
}

}  // namespace quarvine::gdtf
