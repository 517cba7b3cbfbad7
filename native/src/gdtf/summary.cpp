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
    // Public because some values bypass the helpers: child_group opens its arrays here, and
    // build_summary writes the channel count and takes the finished string from it.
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
        // The key and brackets are written even for an empty list, which gives `[]`; child_group
        // is the one that leaves an empty group out.
        json.key(k).begin_array();
        for (const auto& item : list) each(item);
        json.end_array();
    }
    // {"inner":[...]} under `outer`: the list wrappers of the fixture type.
    template <class List, class Each>
    void wrapper(std::string_view outer, std::string_view inner, const List* list, Each each) {
        key(outer);
        open_object();
        // A null `list` means the section was absent. This empty list takes its place, so the
        // output is still {"inner":[]} and the wrapper's shape does not depend on the input.
        static const List none;
        array(inner, list ? *list : none, each);
        close_object();
    }
};

void node(Writer& w, const GeometryElement& e);

// A kind read for its name alone has a node only when it holds geometries:
// a geometry node of its own type, whose position places its children.
bool named_with_children(const GeometryElement& e) {
    // The record is tested, not the kind, so the named kinds need no listing here, and node()
    // relies on the same NamedGeometry record in its default case. A childless one fails the test
    // and gets no node at any depth, since child_group and build_summary both filter through it.
    return std::holds_alternative<NamedGeometry>(e.record) && !e.children().empty();
}

// The children of a node under `key`, grouped by kind in document order; the
// key only when its group holds something.
void child_group(Writer& w, const std::vector<GeometryElement>& children, std::string_view key) {
    // Becomes true once the first match has opened the array, so the key and the closing bracket
    // appear together or not at all. For children axis A, beam B, axis C, the key "axes" gives
    // "axes":[A,C] and "beams" gives "beams":[B].
    bool any = false;
    for (const auto& child : children) {
        bool in_group = false;
        // A key missing from this chain matches no child and writes nothing, without an error. A
        // new group needs a branch here and a call in each node writer.
        if (key == "axes")
            in_group = child.kind == GeometryKind::axis;
        else if (key == "beams")
            in_group = child.kind == GeometryKind::beam;
        else if (key == "geometries")
            in_group = child.kind == GeometryKind::geometry || named_with_children(child);
        else if (key == "geometryReferences")
            in_group = child.kind == GeometryKind::geometry_reference;
        else if (key == "wiringObjects")
            in_group = child.kind == GeometryKind::wiring_object;
        if (!in_group) continue;
        if (!any) w.json.key(key).begin_array();
        any = true;
        // node() calls child_group again for the child's own children, so the recursion runs as
        // deep as the geometry tree.
        node(w, child);
    }
    if (any) w.json.end_array();
}

// Geometry, Axis and the named kinds that hold geometries.
void geometry_node(Writer& w, const GeometryElement& e, std::string_view name, std::string_view model,
                   std::string_view position) {
    const auto& children = e.children();
    w.open_object();
    // The groups are interleaved with the texts to keep the keys in byte order whichever groups
    // turn out empty: "geometries" precedes "geometryReferences" because 'i' is below 'y'.
    child_group(w, children, "axes");
    child_group(w, children, "beams");
    child_group(w, children, "geometries");
    child_group(w, children, "geometryReferences");
    w.text("model", model);
    w.text("name", name);
    w.text("position", position);
    // The kind's numeric value indexes the name table, so the table must follow the order of the
    // enum. A named kind writes its own name here although its parent lists it under "geometries".
    w.text("type", kGeometryKindNames[static_cast<std::size_t>(e.kind)]);
    child_group(w, children, "wiringObjects");
    w.close_object();
}

void node(Writer& w, const GeometryElement& e) {
    const auto& children = e.children();
    // The kind decides which record type is read, and std::get throws std::bad_variant_access if
    // the two disagree, so an element's kind and record must be set together. Geometry and axis
    // share the Geometry record.
    switch (e.kind) {
        case GeometryKind::geometry:
        case GeometryKind::axis: {
            const auto& g = std::get<Geometry>(e.record);
            geometry_node(w, e, g.name, g.model, g.position);
            return;
        }
        case GeometryKind::beam: {
            const auto& b = std::get<Beam>(e.record);
            w.open_object();
            child_group(w, children, "axes");
            // "beamType" goes before "beams": after the common "beam", 'T' (0x54) is below 's'
            // (0x73).
            w.text("beamType", b.beam_type);
            child_group(w, children, "beams");
            child_group(w, children, "geometries");
            child_group(w, children, "geometryReferences");
            w.text("model", b.model);
            w.text("name", b.name);
            w.text("position", b.position);
            w.text("type", "Beam");
            child_group(w, children, "wiringObjects");
            w.close_object();
            return;
        }
        case GeometryKind::geometry_reference: {
            const auto& r = std::get<GeometryReference>(e.record);
            w.open_object();
            child_group(w, children, "axes");
            child_group(w, children, "beams");
            child_group(w, children, "geometries");
            // "geometry" sorts after "geometries" but before "geometryReferences", of which it is
            // a prefix, so it has to stand between the two groups.
            w.text("geometry", r.geometry);
            child_group(w, children, "geometryReferences");
            w.text("name", r.name);
            w.text("position", r.position);
            w.text("type", "GeometryReference");
            child_group(w, children, "wiringObjects");
            w.close_object();
            return;
        }
        case GeometryKind::wiring_object: {
            const auto& o = std::get<WiringObject>(e.record);
            // Unlike the other nodes, a wiring object is written without a position or type; its
            // two numbers are null when absent.
            w.open_object();
            child_group(w, children, "axes");
            child_group(w, children, "beams");
            w.text("componentType", o.component_type);
            w.text("connectorType", o.connector_type);
            w.number("cosPhi", o.cos_phi);
            w.number("electricalPayLoad", o.electrical_payload);
            child_group(w, children, "geometries");
            child_group(w, children, "geometryReferences");
            w.text("name", o.name);
            child_group(w, children, "wiringObjects");
            w.close_object();
            return;
        }
        default: {
            // Every kind without a case above must hold a NamedGeometry; a new kind with a record
            // of its own needs its own case, or std::get throws. Both callers of node() let only
            // named elements with children get this far.
            const auto& n = std::get<NamedGeometry>(e.record);
            geometry_node(w, e, n.name, n.model, n.position);
            return;
        }
    }
}

void physical_descriptions(Writer& w, const std::optional<PhysicalDescriptions>& pd) {
    // Written before the test, so the key is present either way. An absent section is null here,
    // whereas the list wrappers turn one into an empty list.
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
        // Two kinds of absence become one null: the element may be missing, or present without a
        // value. The keys below are written in both cases.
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
        // Counted against the whole top level, including the elements that `roots` leaves out
        // below.
        w.json.integer(mode_channel_count(m, top_level));
        w.text("geometry", m.geometry);
        w.text("name", m.name);
        w.close_object();
    });
    w.text("fixtureTypeID", ft.fixture_type_id);
    // Geometry, Axis and Beam elements stand at the top of the tree, and the
    // named kinds that hold geometries.
    std::vector<const GeometryElement*> roots;
    // A geometry reference or wiring object at the top is dropped, although child_group writes one
    // found under a parent. The kinds kept share a single list in document order. The pointers
    // avoid copying subtrees and hold only while `ft` is unchanged.
    for (const auto& e : top_level)
        if (e.kind == GeometryKind::geometry || e.kind == GeometryKind::axis || e.kind == GeometryKind::beam ||
            named_with_children(e))
            roots.push_back(&e);
    w.wrapper("geometries", "geometries", &roots, [&](const GeometryElement* e) { node(w, *e); });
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
        // The slots are a plain array inside each wheel, without the extra object that wrapper()
        // puts around the outer lists.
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
    // The whole fixture type is read before any JSON is written, so a failure yields an error and
    // never partial output.
    auto fixture = read_fixture_description(description);
    if (!fixture) return make_error("Failed to parse GDTF XML: " + fixture.error());
    return build_summary(*fixture);
}

}  // namespace quarvine::gdtf
