// What the page hands to the MVR export: the show as a tree of scene objects
// with their named positions. Read from the `showJson` text by the strict
// record reader; field order is declaration order (it matters for the array
// form of each record and for which missing key is reported first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/expected.hpp"
#include "json/reader.hpp"
#include "mvr/kept_elements_json.hpp"

namespace quarvine::mvr {

// A CIE 1931 xyY colour; `y` and `Y` are different keys.
struct MvrColor {
    double x = 0;
    double y = 0;
    double Y = 0;
};

// One DMX address of a fixture; universes count from 1.
struct MvrAddress {
    std::uint32_t universe = 0;
    std::uint32_t address = 0;
    std::optional<std::uint32_t> break_id;  // breakId
};

// One model file of a truss or scene object, placed by its matrix.
struct GeometryPart {
    std::string file_name;  // fileName
    std::optional<std::string> matrix;
};

// One named hanging position.
struct PositionEntry {
    std::string uuid;
    std::string name;
};

// One class of the show: objects point to it with `classing`.
struct ClassEntry {
    std::string uuid;
    std::string name;
};

// One scene object (31 fields). Several are read only to be type-checked:
// the scene writer does not use layerColor, length, classColor, classVisible
// and multipatch.
struct MvrData {
    std::string type;
    std::string uuid;
    std::string name;
    std::string matrix;
    std::optional<std::string> classing;
    std::vector<MvrData> children;
    std::optional<std::string> gdtf_spec;            // gdtfSpec
    std::optional<std::string> gdtf_mode;            // gdtfMode
    std::optional<std::string> fixture_id;           // fixtureID
    std::optional<std::int64_t> fixture_id_numeric;  // fixtureIDNumeric
    std::vector<MvrAddress> addresses;
    std::optional<std::string> layer_color;  // layerColor
    std::optional<double> length;
    std::optional<std::string> class_color;    // classColor
    std::optional<bool> class_visible;         // classVisible
    std::optional<std::string> geometry_file;  // geometryFile
    std::vector<GeometryPart> geometries;
    std::optional<std::int64_t> unit_number;  // unitNumber
    std::optional<std::string> focus;
    std::optional<std::string> mvr_position;  // mvrPosition
    std::optional<MvrColor> color;
    std::optional<bool> dmx_invert_pan;   // dmxInvertPan
    std::optional<bool> dmx_invert_tilt;  // dmxInvertTilt
    std::optional<std::string> function;
    std::optional<std::int64_t> custom_id;  // customId
    std::optional<std::string> multipatch;
    std::optional<std::int64_t> custom_id_type;  // customIdType
    // What the import kept of the object's elements, written back where the
    // schema places them; elements the fields above stand for are passed over.
    std::vector<KeptElement> kept_elements;       // keptElements
    std::vector<KeptElement> symbols;             // Symbol elements of its Geometries
    std::vector<std::uint32_t> unpatched_breaks;  // unpatchedBreaks: written as "0" unless patched
    std::optional<double> chain_length;           // chainLength
};

struct ShowData {
    std::string name;
    std::vector<MvrData> objects;
    std::vector<PositionEntry> positions;
    std::vector<ClassEntry> classes;        // absent: the show has no classes
    std::vector<KeptElement> aux_elements;  // auxElements: Symdef and MappingDefinition, as imported
    std::vector<KeptElement> user_data;     // userData: Data elements, as imported
};

const json::Record<MvrColor>& json_record(std::type_identity<MvrColor>);
const json::Record<MvrAddress>& json_record(std::type_identity<MvrAddress>);
const json::Record<GeometryPart>& json_record(std::type_identity<GeometryPart>);
const json::Record<PositionEntry>& json_record(std::type_identity<PositionEntry>);
const json::Record<ClassEntry>& json_record(std::type_identity<ClassEntry>);
const json::Record<MvrData>& json_record(std::type_identity<MvrData>);
const json::Record<ShowData>& json_record(std::type_identity<ShowData>);

// Reads the `showJson` text: exactly one ShowData, optionally surrounded by
// whitespace. The error is the reader's text with " at line L column C".
Expected<ShowData> read_show_data(std::string_view text);

}  // namespace quarvine::mvr
