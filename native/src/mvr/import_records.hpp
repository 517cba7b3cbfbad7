// What import_mvr hands back to the page and sends on its progress channel.
// The JSON forms are the contract with the page: key names, their order and
// the rules for absent values are fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mvr/kept_elements.hpp"

namespace quarvine::mvr::importer {

struct ImportedGeometry {
    std::string file_name;  // fileName
    std::string matrix;
    std::string instance_key;  // instanceKey
};

struct ImportedAddress {
    std::uint32_t universe = 0;
    std::uint32_t address = 0;
    std::uint32_t break_id = 0;  // breakId
};

struct ImportedColor {
    double x = 0, y = 0, Y = 0;
};

struct PositionEntry {
    std::string uuid;
    std::string name;
};

struct MvrImportObject {
    std::string id;
    std::optional<std::string> parent_id;  // parentId, written as null when absent
    std::string name;
    std::string type;
    std::string matrix;
    std::optional<std::string> gdtf_spec;
    std::optional<std::string> gdtf_mode;
    std::optional<std::string> fixture_id;
    std::int64_t fixture_id_numeric = 0;
    std::vector<ImportedAddress> addresses;
    std::optional<std::string> classing;
    std::optional<std::string> geometry_file;
    std::vector<ImportedGeometry> geometries;
    std::optional<std::string> geometry_source_name;
    std::optional<std::int64_t> unit_number;
    std::optional<std::string> focus_uuid;
    std::optional<std::string> position_uuid;
    std::optional<ImportedColor> color;
    std::optional<bool> dmx_invert_pan;
    std::optional<bool> dmx_invert_tilt;
    std::optional<std::string> function;
    std::optional<std::int64_t> custom_id;
    std::optional<std::string> multipatch;
    std::optional<std::int64_t> custom_id_type;  // customIdType: the group CustomId counts in
    // What the plan does not model, handed back on export (absent when none).
    std::optional<std::vector<KeptElement>> kept_elements;       // keptElements
    std::optional<std::vector<KeptElement>> symbols;             // the Symbol elements of its Geometries
    std::optional<std::vector<std::uint32_t>> unpatched_breaks;  // unpatchedBreaks: "0" on these breaks
    std::optional<double> chain_length;                          // chainLength
};

struct MvrImportResult {
    bool success = false;
    std::vector<MvrImportObject> objects;
    std::vector<PositionEntry> positions;
    std::uint64_t fixture_count = 0;
    std::uint64_t layer_count = 0;
    std::vector<std::string> warnings;
    std::vector<std::string> skipped_types;
    std::optional<std::vector<KeptElement>> aux_elements;  // auxElements: Symdef and MappingDefinition
    std::optional<std::vector<KeptElement>> user_data;     // userData: the Data elements
    std::optional<std::string> error;
};

struct MvrImportProgress {
    std::string stage;
    std::optional<std::uint32_t> completed;
    std::optional<std::uint32_t> total;
};

// Compact JSON, keys in declaration order; optional fields without a value are
// left out, except parentId which is written as null.
void append_json(std::string& out, const MvrImportObject& o);
std::string to_json(const MvrImportResult& r);
std::string to_json(const MvrImportProgress& p);

}  // namespace quarvine::mvr::importer
