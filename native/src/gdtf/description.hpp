// The fixture description model: the plain records that description.xml is
// read into, rooted in `FixtureType`. Each record is read from the element of
// its name; texts are stored exactly as written (references replaced), and
// only the members declared as floats are parsed.
//
// Member comments give the XML name each member is read from; "@" marks an
// attribute.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/expected.hpp"

namespace quarvine::gdtf {

// ---- AttributeDefinitions, Wheels ----------------------------------------

struct Attribute {
    std::string name;           // @Name
    std::string pretty;         // @Pretty
    std::string feature;        // @Feature
    std::string physical_unit;  // @PhysicalUnit
};

struct Attributes {
    std::vector<Attribute> attribute;  // Attribute
};

struct AttributeDefinitions {
    std::optional<Attributes> attributes;  // Attributes

    // The attribute list, empty when there is no Attributes element.
    const std::vector<Attribute>& list() const;
};

struct Slot {
    std::string name;   // @Name
    std::string color;  // @Color, as written
};

struct Wheel {
    std::string name;        // @Name
    std::vector<Slot> slot;  // Slot
};

struct Wheels {
    std::vector<Wheel> wheel;  // Wheel
};

// ---- Models --------------------------------------------------------------

struct Model {
    std::string name;            // @Name
    float length = 0;            // @Length
    float width = 0;             // @Width
    float height = 0;            // @Height
    std::string primitive_type;  // @PrimitiveType
    std::string file;            // @File
};

struct Models {
    std::vector<Model> model;  // Model
};

// ---- Geometries ----------------------------------------------------------

// The element names of the geometry tree, in this order: every geometry
// kind of GDTF 1.2, and Motor and LaserProtocol that older files write.
enum class GeometryKind {
    geometry,
    axis,
    beam,
    geometry_reference,
    filter_beam,
    filter_color,
    filter_gobo,
    filter_shaper,
    display,
    media_server_layer,
    media_server_camera,
    media_server_master,
    wiring_object,
    motor,
    support,
    magnet,
    laser_protocol,
    laser,
    inventory,
    structure,
};

inline constexpr std::string_view kGeometryKindNames[] = {
    "Geometry",
    "Axis",
    "Beam",
    "GeometryReference",
    "FilterBeam",
    "FilterColor",
    "FilterGobo",
    "FilterShaper",
    "Display",
    "MediaServerLayer",
    "MediaServerCamera",
    "MediaServerMaster",
    "WiringObject",
    "Motor",
    "Support",
    "Magnet",
    "LaserProtocol",
    "Laser",
    "Inventory",
    "Structure",
};

struct GeometryElement;

// Every geometry kind may hold child geometries (pixels under a beam, parts
// under a filter); each record keeps them in document order.

// A Geometry or an Axis element (the element's kind tells them apart).
struct Geometry {
    std::string name;                       // @Name
    std::string model;                      // @Model
    std::string position;                   // @Position, the matrix text as written
    std::vector<GeometryElement> children;  // $value: every child element, in order
};

struct Beam {
    std::string name;                       // @Name
    std::string model;                      // @Model
    std::string position;                   // @Position
    std::string beam_type;                  // @BeamType
    std::vector<GeometryElement> children;  // child geometries
};

struct Break {
    std::string dmx_break;   // @DMXBreak, as written
    std::string dmx_offset;  // @DMXOffset, as written
};

struct GeometryReference {
    std::string name;                       // @Name
    std::string geometry;                   // @Geometry: the name of the geometry it refers to
    std::string position;                   // @Position
    std::vector<Break> breaks;              // Break
    std::vector<GeometryElement> children;  // child geometries
};

struct WiringObject {
    std::string name;                         // @Name
    std::string connector_type;               // @ConnectorType
    std::optional<float> electrical_payload;  // @ElectricalPayLoad
    std::optional<float> cos_phi;             // @CosPhi
    std::string component_type;               // @ComponentType
    std::vector<GeometryElement> children;    // child geometries
};

// The kinds read for their name alone: the filters, displays, media server
// layers, Motor, Support, Magnet, LaserProtocol, Laser, Inventory and
// Structure. Model and Position place the child geometries they may hold.
struct NamedGeometry {
    std::string name;                       // @Name
    std::string model;                      // @Model
    std::string position;                   // @Position
    std::vector<GeometryElement> children;  // child geometries
};

struct GeometryElement {
    GeometryKind kind = GeometryKind::geometry;
    std::variant<Geometry, Beam, GeometryReference, WiringObject, NamedGeometry> record;

    // The child geometries, whatever the kind.
    const std::vector<GeometryElement>& children() const {
        return std::visit([](const auto& r) -> const std::vector<GeometryElement>& { return r.children; }, record);
    }
};

struct Geometries {
    std::vector<GeometryElement> elements;  // $value
};

// ---- DMXModes ------------------------------------------------------------

struct DMXChannel {
    std::string dmx_break;  // @DMXBreak, as written
    std::string offset;     // @Offset, as written ("1,2" for a 16-bit channel)
    std::string geometry;   // @Geometry
};

struct DMXChannels {
    std::vector<DMXChannel> channel;  // DMXChannel
};

struct DMXMode {
    std::string name;                     // @Name
    std::string geometry;                 // @Geometry
    std::optional<DMXChannels> channels;  // DMXChannels
};

struct DMXModes {
    std::vector<DMXMode> mode;  // DMXMode
};

// ---- PhysicalDescriptions ------------------------------------------------

struct PhysicalValue {
    std::optional<float> value;  // @Value
};

struct Properties {
    std::optional<PhysicalValue> weight;      // Weight
    std::optional<PhysicalValue> leg_height;  // LegHeight
};

struct Connector {
    std::string name;  // @Name
    std::string type;  // @Type
};

struct Connectors {
    std::vector<Connector> connector;  // Connector
};

struct PhysicalDescriptions {
    std::optional<Properties> properties;  // Properties
    std::optional<Connectors> connectors;  // Connectors
};

// ---- FixtureType ---------------------------------------------------------

struct FixtureType {
    std::string name;                                           // @Name
    std::string short_name;                                     // @ShortName
    std::string long_name;                                      // @LongName
    std::string manufacturer;                                   // @Manufacturer
    std::string description;                                    // @Description
    std::string fixture_type_id;                                // @FixtureTypeID
    std::optional<AttributeDefinitions> attribute_definitions;  // AttributeDefinitions
    std::optional<Wheels> wheels;                               // Wheels
    std::optional<Models> models;                               // Models
    std::optional<Geometries> geometries;                       // Geometries
    std::optional<DMXModes> dmx_modes;                          // DMXModes
    std::optional<PhysicalDescriptions> physical_descriptions;  // PhysicalDescriptions
};

// Reads the text of description.xml. The first element is the description
// root, whatever its name; its FixtureType child is the result (every member
// absent when it has none). Fails with the reader's or the mapping's text.
Expected<FixtureType> read_fixture_description(std::string_view text);

}  // namespace quarvine::gdtf
