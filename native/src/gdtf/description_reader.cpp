// The members of every record of the fixture description, and the readers of
// the geometry tree: Geometries, Geometry and Axis take every child element
// by its kind; the other kinds take the child geometries among their
// children and pass over the rest.
#include "gdtf/description.hpp"
#include "gdtf/record_mapping.hpp"

namespace quarvine::gdtf {

// Returns a reference in both cases, so the empty list has to be a static that outlives the call.
// When Attributes is present, the reference points into this object and lasts no longer than it
// does.
const std::vector<Attribute>& AttributeDefinitions::list() const {
    static const std::vector<Attribute> none;
    return attributes ? attributes->attribute : none;
}

namespace {
// The description root: only its FixtureType child counts.
struct DescriptionRoot {
    // Stays empty when the root has no such child, which read_fixture_description turns into a
    // default FixtureType instead of an error.
    std::optional<FixtureType> fixture_type;
};
}  // namespace

namespace mapping {

// These two specialisations must be declared before anything uses read_element for the same types,
// or the general template would be instantiated for them. Their bodies stand near the end because
// they need the geometry helpers defined in between.
template <>
Expected<Geometries> read_element<Geometries>(xml::PullReader&, const xml::Event&);
template <>
Expected<Geometry> read_element<Geometry>(xml::PullReader&, const xml::Event&);

template <>
struct Fields<DescriptionRoot> {
    // The root's own name has no entry here, because read_fixture_description hands over whichever
    // element comes first.
    static constexpr auto list =
        std::make_tuple(Child<DescriptionRoot, FixtureType>{"FixtureType", &DescriptionRoot::fixture_type});
};

template <>
struct Fields<FixtureType> {
    using R = FixtureType;
    // Keys with "@" name attributes, the others child elements. Geometries has no field table of
    // its own; its read_element specialisation reads it.
    static constexpr auto list = std::make_tuple(
        TextAttr<R>{"@Name", &R::name}, TextAttr<R>{"@ShortName", &R::short_name},
        TextAttr<R>{"@LongName", &R::long_name}, TextAttr<R>{"@Manufacturer", &R::manufacturer},
        TextAttr<R>{"@Description", &R::description}, TextAttr<R>{"@FixtureTypeID", &R::fixture_type_id},
        Child<R, AttributeDefinitions>{"AttributeDefinitions", &R::attribute_definitions},
        Child<R, Wheels>{"Wheels", &R::wheels}, Child<R, Models>{"Models", &R::models},
        Child<R, Geometries>{"Geometries", &R::geometries}, Child<R, DMXModes>{"DMXModes", &R::dmx_modes},
        Child<R, PhysicalDescriptions>{"PhysicalDescriptions", &R::physical_descriptions});
};

// ---- attribute definitions and wheels ----

template <>
struct Fields<AttributeDefinitions> {
    static constexpr auto list =
        std::make_tuple(Child<AttributeDefinitions, Attributes>{"Attributes", &AttributeDefinitions::attributes});
};

template <>
struct Fields<Attributes> {
    // Attribute elements may repeat, so List fills a vector where Child fills an optional.
    static constexpr auto list = std::make_tuple(List<Attributes, Attribute>{"Attribute", &Attributes::attribute});
};

template <>
struct Fields<Attribute> {
    using R = Attribute;
    static constexpr auto list =
        std::make_tuple(TextAttr<R>{"@Name", &R::name}, TextAttr<R>{"@Pretty", &R::pretty},
                        TextAttr<R>{"@Feature", &R::feature}, TextAttr<R>{"@PhysicalUnit", &R::physical_unit});
};

template <>
struct Fields<Wheels> {
    static constexpr auto list = std::make_tuple(List<Wheels, Wheel>{"Wheel", &Wheels::wheel});
};

template <>
struct Fields<Wheel> {
    static constexpr auto list =
        std::make_tuple(TextAttr<Wheel>{"@Name", &Wheel::name}, List<Wheel, Slot>{"Slot", &Wheel::slot});
};

template <>
struct Fields<Slot> {
    static constexpr auto list =
        std::make_tuple(TextAttr<Slot>{"@Name", &Slot::name}, TextAttr<Slot>{"@Color", &Slot::color});
};

// ---- models ----

template <>
struct Fields<Models> {
    static constexpr auto list = std::make_tuple(List<Models, Model>{"Model", &Models::model});
};

template <>
struct Fields<Model> {
    using R = Model;
    // The three sizes are plain floats that start at 0, so the finished record cannot tell a
    // written 0 from a size that was never set. PhysicalValue holds an optional where that
    // difference is kept.
    static constexpr auto list =
        std::make_tuple(TextAttr<R>{"@Name", &R::name}, FloatAttr<R>{"@Length", &R::length},
                        FloatAttr<R>{"@Width", &R::width}, FloatAttr<R>{"@Height", &R::height},
                        TextAttr<R>{"@PrimitiveType", &R::primitive_type}, TextAttr<R>{"@File", &R::file});
};

// ---- DMX modes ----

template <>
struct Fields<DMXModes> {
    static constexpr auto list = std::make_tuple(List<DMXModes, DMXMode>{"DMXMode", &DMXModes::mode});
};

template <>
struct Fields<DMXMode> {
    using R = DMXMode;
    static constexpr auto list = std::make_tuple(TextAttr<R>{"@Name", &R::name}, TextAttr<R>{"@Geometry", &R::geometry},
                                                 Child<R, DMXChannels>{"DMXChannels", &R::channels});
};

template <>
struct Fields<DMXChannels> {
    static constexpr auto list = std::make_tuple(List<DMXChannels, DMXChannel>{"DMXChannel", &DMXChannels::channel});
};

template <>
struct Fields<DMXChannel> {
    using R = DMXChannel;
    // Break and offset remain text: an offset such as "1,2" is not a single number, so splitting
    // it is left to the user of the record.
    static constexpr auto list =
        std::make_tuple(TextAttr<R>{"@DMXBreak", &R::dmx_break}, TextAttr<R>{"@Offset", &R::offset},
                        TextAttr<R>{"@Geometry", &R::geometry});
};

// ---- physical descriptions ----

template <>
struct Fields<PhysicalDescriptions> {
    using R = PhysicalDescriptions;
    static constexpr auto list = std::make_tuple(Child<R, Properties>{"Properties", &R::properties},
                                                 Child<R, Connectors>{"Connectors", &R::connectors});
};

template <>
struct Fields<Properties> {
    using R = Properties;
    // Both elements share one record type, with the number in its Value attribute. There are two
    // levels of absence to check: no element at all, or an element without a value.
    static constexpr auto list = std::make_tuple(Child<R, PhysicalValue>{"Weight", &R::weight},
                                                 Child<R, PhysicalValue>{"LegHeight", &R::leg_height});
};

template <>
struct Fields<PhysicalValue> {
    static constexpr auto list = std::make_tuple(OptionalFloatAttr<PhysicalValue>{"@Value", &PhysicalValue::value});
};

template <>
struct Fields<Connectors> {
    static constexpr auto list = std::make_tuple(List<Connectors, Connector>{"Connector", &Connectors::connector});
};

template <>
struct Fields<Connector> {
    static constexpr auto list =
        std::make_tuple(TextAttr<Connector>{"@Name", &Connector::name}, TextAttr<Connector>{"@Type", &Connector::type});
};

// ---- geometry tree leaves ----

template <>
struct Fields<Beam> {
    using R = Beam;
    // Lists attributes only. Child geometries have no key here, since they can be of many kinds;
    // they arrive through UnnamedChild<Beam>.
    static constexpr auto list =
        std::make_tuple(TextAttr<R>{"@Name", &R::name}, TextAttr<R>{"@Model", &R::model},
                        TextAttr<R>{"@Position", &R::position}, TextAttr<R>{"@BeamType", &R::beam_type});
};

template <>
struct Fields<GeometryReference> {
    using R = GeometryReference;
    // Break needs its own entry because it is not a geometry kind: take_child_geometry would
    // decline it.
    static constexpr auto list =
        std::make_tuple(TextAttr<R>{"@Name", &R::name}, TextAttr<R>{"@Geometry", &R::geometry},
                        TextAttr<R>{"@Position", &R::position}, List<R, Break>{"Break", &R::breaks});
};

template <>
struct Fields<Break> {
    static constexpr auto list = std::make_tuple(TextAttr<Break>{"@DMXBreak", &Break::dmx_break},
                                                 TextAttr<Break>{"@DMXOffset", &Break::dmx_offset});
};

template <>
struct Fields<WiringObject> {
    using R = WiringObject;
    static constexpr auto list = std::make_tuple(
        TextAttr<R>{"@Name", &R::name}, TextAttr<R>{"@ConnectorType", &R::connector_type},
        OptionalFloatAttr<R>{"@ElectricalPayLoad", &R::electrical_payload},
        OptionalFloatAttr<R>{"@CosPhi", &R::cos_phi}, TextAttr<R>{"@ComponentType", &R::component_type});
};

template <>
struct Fields<NamedGeometry> {
    using R = NamedGeometry;
    // One table serves the fifteen kinds that reach the default branch of read_geometry_element.
    // The record does not say which kind it was; GeometryElement::kind does.
    static constexpr auto list = std::make_tuple(TextAttr<R>{"@Name", &R::name}, TextAttr<R>{"@Model", &R::model},
                                                 TextAttr<R>{"@Position", &R::position});
};

// The leaf kinds keep the geometries written inside them.
Expected<bool> take_child_geometry(xml::PullReader& reader, const xml::Event& start,
                                   std::vector<GeometryElement>& children);

// The hooks for Beam, GeometryReference, WiringObject and NamedGeometry differ only in the vector
// they pass on. They stand before the geometry readers, whose read_element calls depend on them,
// while take_child_geometry itself needs those readers; hence its declaration ahead of its
// definition.
template <>
struct UnnamedChild<Beam> {
    static Expected<bool> take(xml::PullReader& r, const xml::Event& e, Beam& b) {
        return take_child_geometry(r, e, b.children);
    }
};
template <>
struct UnnamedChild<GeometryReference> {
    static Expected<bool> take(xml::PullReader& r, const xml::Event& e, GeometryReference& g) {
        return take_child_geometry(r, e, g.children);
    }
};
template <>
struct UnnamedChild<WiringObject> {
    static Expected<bool> take(xml::PullReader& r, const xml::Event& e, WiringObject& w) {
        return take_child_geometry(r, e, w.children);
    }
};
template <>
struct UnnamedChild<NamedGeometry> {
    static Expected<bool> take(xml::PullReader& r, const xml::Event& e, NamedGeometry& n) {
        return take_child_geometry(r, e, n.children);
    }
};

// The attributes of a Geometry or Axis element (its children are read apart).
template <>
struct Fields<Geometry> {
    using R = Geometry;
    // Used by read_list_owner_attributes, which drops the first character of each key before
    // comparing. Entries here must therefore be attributes with their "@"; a child element's key
    // would be compared without its first letter.
    static constexpr auto list = std::make_tuple(TextAttr<R>{"@Name", &R::name}, TextAttr<R>{"@Model", &R::model},
                                                 TextAttr<R>{"@Position", &R::position});
};

}  // namespace mapping

namespace {

using mapping::kUnexpectedEof;

// Builds the message from kGeometryKindNames, so it follows that array when a kind is added. The
// name "Foo" gives: unknown variant `Foo`, expected one of `Geometry`, `Axis` and so on. Text
// found between elements is reported the same way under the name "$text".
std::string kind_failure(std::string_view name) {
    std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
    bool first = true;
    for (auto kind : kGeometryKindNames) {
        if (!first) text += ", ";
        first = false;
        text += "`" + std::string(kind) + "`";
    }
    return text;
}

std::optional<GeometryKind> geometry_kind_field(std::string_view local) {
    // The position in the name array is the enum value, so both lists must keep the same order:
    // "Beam" is found at index 2, which is GeometryKind::beam. A name inserted in only one of them
    // would shift the kinds after it. The match is exact, including case.
    for (std::size_t i = 0; i < std::size(kGeometryKindNames); ++i)
        if (kGeometryKindNames[i] == local) return static_cast<GeometryKind>(i);
    return std::nullopt;
}

// `R` decides which alternative the variant holds, while `kind` is stored as given. The two must
// agree, and the switch in read_geometry_element is where they are paired.
template <class R>
Expected<GeometryElement> read_kind(xml::PullReader& reader, const xml::Event& start, GeometryKind kind) {
    auto record = mapping::read_element<R>(reader, start);
    if (!record) return make_error(record.error());
    return GeometryElement{kind, std::move(*record)};
}

// One geometry element whose start tag has been taken, by its kind. Each
// level nests one more call, which the reader's depth bound limits.
Expected<GeometryElement> read_geometry_element(xml::PullReader& reader, const xml::Event& start, GeometryKind kind) {
    switch (kind) {
        case GeometryKind::geometry:
        case GeometryKind::axis:
            return read_kind<Geometry>(reader, start, kind);
        case GeometryKind::beam:
            return read_kind<Beam>(reader, start, kind);
        case GeometryKind::geometry_reference:
            return read_kind<GeometryReference>(reader, start, kind);
        case GeometryKind::wiring_object:
            return read_kind<WiringObject>(reader, start, kind);
        // Takes the kinds that need just name, model and position. A new enum value also lands
        // here without a compiler warning, so a kind with a record of its own needs its own case.
        default:
            return read_kind<NamedGeometry>(reader, start, kind);
    }
}

// Every child element of a mixed list, by its kind, up to the parent's end
// tag (not taken).
Expected<std::vector<GeometryElement>> deserialize_geometry_list(xml::PullReader& reader) {
    std::vector<GeometryElement> list;
    for (;;) {
        // Peeking leaves the parent's end tag in the reader, and both callers take it after this
        // function returns.
        auto next = reader.peek();
        if (!next) return make_error(next.error());
        if (next->is_end()) return list;
        // Input that ends here has left the parent element unclosed, so the children gathered so
        // far are dropped and the call fails.
        if (next->is_eof()) return make_error(std::string(kUnexpectedEof));
        if (next->is_text() || next->is_cdata()) return mapping::text_failure(*next, kind_failure("$text"));
        // Relies on the successful peek above: the same event is now taken, so it is used without
        // another check.
        auto start = reader.next();
        auto kind = geometry_kind_field(start->local_name());
        // An unknown element is an error in a mixed list, whereas take_child_geometry answers
        // false for one and lets its caller go on.
        if (!kind) return make_error(kind_failure(start->local_name()));
        auto element = read_geometry_element(reader, *start, *kind);
        if (!element) return make_error(element.error());
        list.push_back(std::move(*element));
    }
}

// Parses the attributes of a mixed-list element for the record `R`.
template <class R>
Expected<R> read_list_owner_attributes(const xml::Event& start) {
    R record{};
    constexpr auto& fields = mapping::Fields<R>::list;
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    // One flag per table entry, at the same index, to notice an attribute written twice.
    std::array<bool, n> seen{};
    auto attrs = start.attributes();
    // Two layers to unwrap: an empty result ends the loop, while a result holding an error means
    // that the attribute could not be read.
    while (auto a = attrs.next()) {
        if (!*a) return make_error(a->error());
        const xml::Attribute& attr = **a;
        const std::string_view key = attr.local_name();
        Expected<void> status;
        // An attribute that matches no entry leaves `status` at its initial success and is
        // ignored.
        mapping::detail::find_field(
            fields,
            [&](const auto& f, std::size_t i) {
                // "@Name" has 5 characters and "Name" has 4, so the lengths must differ by one.
                // Testing that first also ensures that the key is not empty, which substr(1)
                // needs.
                if (f.key.size() != key.size() + 1 || f.key.substr(1) != key) return false;
                // A repeated attribute fails the whole record; its second value is not stored.
                if (seen[i])
                    status = mapping::duplicate_field(f.key);
                else {
                    seen[i] = true;
                    status = mapping::detail::set_attribute(f, record, attr);
                }
                return true;
            },
            std::make_index_sequence<n>{});
        // The lambda can only report whether the field was found, so a failure travels out through
        // `status`.
        if (!status) return make_error(status.error());
    }
    return record;
}

}  // namespace

namespace mapping {

// False means that the element is no geometry kind and that the reader has not been moved, so the
// caller still has to deal with it. True means that the element was read and appended. An error
// means that it was a geometry but reading it failed, and `children` is unchanged.
Expected<bool> take_child_geometry(xml::PullReader& reader, const xml::Event& start,
                                   std::vector<GeometryElement>& children) {
    auto kind = geometry_kind_field(start.local_name());
    if (!kind) return false;
    auto element = read_geometry_element(reader, start, *kind);
    if (!element) return make_error(element.error());
    children.push_back(std::move(*element));
    return true;
}

template <>
Expected<Geometry> read_element<Geometry>(xml::PullReader& reader, const xml::Event& start) {
    auto record = read_list_owner_attributes<Geometry>(start);
    if (!record) return record;
    auto children = deserialize_geometry_list(reader);
    if (!children) return make_error(children.error());
    record->children = std::move(*children);
    // Without this step the enclosing list would see this element's end tag, take it for its
    // parent's and stop early. With an Axis followed by a Beam inside one Geometry, the Beam would
    // be lost to that list.
    reader.next();  // the end tag that the list stopped at
    return record;
}

template <>
Expected<Geometries> read_element<Geometries>(xml::PullReader& reader, const xml::Event& start) {
    // No attribute of Geometries is stored. The loop runs just so that a malformed one still fails
    // the read.
    auto attrs = start.attributes();
    while (auto a = attrs.next())
        if (!*a) return make_error(a->error());
    auto children = deserialize_geometry_list(reader);
    if (!children) return make_error(children.error());
    // Takes the end tag of Geometries, so that reading goes on with its next sibling.
    reader.next();
    return Geometries{std::move(*children)};
}

}  // namespace mapping

Expected<FixtureType> read_fixture_description(std::string_view text) {
    xml::PullReader reader(text, mapping::reader_options());
    auto first = reader.next();
    if (!first) return make_error(first.error());
    // Input with no content at all is an error, unlike a root without a FixtureType, which
    // succeeds further down.
    if (first->is_eof()) return make_error(std::string(kUnexpectedEof));
    if (first->is_text() || first->is_cdata()) return mapping::text_failure(*first, mapping::kExpectingStart);
    auto root = mapping::read_record<DescriptionRoot>(reader, *first);
    if (!root) return make_error(root.error());
    if (!root->fixture_type) return FixtureType{};
    // A member of a local is not moved on return by itself; without std::move the whole tree would
    // be copied.
    return std::move(*root->fixture_type);
}

}  // namespace quarvine::gdtf
