/*
 * Describes to the JSON reader how the show's records map to C++ structs: one table per struct,
 * pairing each key with a member pointer and marking it required or defaulted. read_show_data
 * starts the read at ShowData, whose objects lead to the nested records. The tables hold no rules
 * about values, so range and kind decisions are left to the scene writer. Each table is built on
 * first use and then shared by every later read.
 */
#include "mvr/show_data.hpp"

namespace quarvine::mvr {

using json::Record;

// The type_identity parameter carries no data: it picks the overload by type and lets
// argument-dependent lookup find it in this namespace from a template elsewhere.
const Record<MvrColor>& json_record(std::type_identity<MvrColor>) {
    // A function-local static is initialised once, even with concurrent first calls, and lives
    // until program exit, so returning a reference to it is sound.
    static const auto r = Record<MvrColor>("MvrColor")
                              .required("x", &MvrColor::x)
                              .required("y", &MvrColor::y)
                              .required("Y", &MvrColor::Y);
    return r;
}

const Record<MvrAddress>& json_record(std::type_identity<MvrAddress>) {
    // An address without breakId is written under break 0. Universe 2 with address 5 becomes
    // channel (2 - 1) * 512 + 5 = 517.
    static const auto r = Record<MvrAddress>("MvrAddress")
                              .required("universe", &MvrAddress::universe)
                              .required("address", &MvrAddress::address)
                              .defaulted("breakId", &MvrAddress::break_id);
    return r;
}

const Record<GeometryPart>& json_record(std::type_identity<GeometryPart>) {
    // A part with an empty fileName is passed over by collect_geometry_refs, and an empty matrix
    // there counts the same as an absent one.
    static const auto r = Record<GeometryPart>("GeometryPart")
                              .required("fileName", &GeometryPart::file_name)
                              .defaulted("matrix", &GeometryPart::matrix);
    return r;
}

const Record<PositionEntry>& json_record(std::type_identity<PositionEntry>) {
    // Both members are strings, so swapping these two entries would still compile but exchange
    // uuid and name in the array form.
    static const auto r = Record<PositionEntry>("PositionEntry")
                              .required("uuid", &PositionEntry::uuid)
                              .required("name", &PositionEntry::name);
    return r;
}

const Record<ClassEntry>& json_record(std::type_identity<ClassEntry>) {
    static const auto r =
        Record<ClassEntry>("ClassEntry").required("uuid", &ClassEntry::uuid).required("name", &ClassEntry::name);
    return r;
}

const Record<MvrData>& json_record(std::type_identity<MvrData>) {
    // Keep this chain in step with the struct's declaration order when adding a field. The matrix
    // key must be present, but its text may be empty, which the writer takes as identity. Since
    // children holds MvrData again, this one table serves every depth of the tree.
    static const auto r = Record<MvrData>("MvrData")
                              .required("type", &MvrData::type)
                              .required("uuid", &MvrData::uuid)
                              .required("name", &MvrData::name)
                              .required("matrix", &MvrData::matrix)
                              .defaulted("classing", &MvrData::classing)
                              .defaulted("children", &MvrData::children)
                              .defaulted("gdtfSpec", &MvrData::gdtf_spec)
                              .defaulted("gdtfMode", &MvrData::gdtf_mode)
                              .defaulted("fixtureID", &MvrData::fixture_id)
                              .defaulted("fixtureIDNumeric", &MvrData::fixture_id_numeric)
                              .defaulted("addresses", &MvrData::addresses)
                              .defaulted("layerColor", &MvrData::layer_color)
                              .defaulted("length", &MvrData::length)
                              .defaulted("classColor", &MvrData::class_color)
                              .defaulted("classVisible", &MvrData::class_visible)
                              .defaulted("geometryFile", &MvrData::geometry_file)
                              .defaulted("geometries", &MvrData::geometries)
                              .defaulted("unitNumber", &MvrData::unit_number)
                              .defaulted("focus", &MvrData::focus)
                              .defaulted("mvrPosition", &MvrData::mvr_position)
                              .defaulted("color", &MvrData::color)
                              .defaulted("dmxInvertPan", &MvrData::dmx_invert_pan)
                              .defaulted("dmxInvertTilt", &MvrData::dmx_invert_tilt)
                              .defaulted("function", &MvrData::function)
                              .defaulted("customId", &MvrData::custom_id)
                              .defaulted("multipatch", &MvrData::multipatch)
                              .defaulted("customIdType", &MvrData::custom_id_type)
                              .defaulted("keptElements", &MvrData::kept_elements)
                              .defaulted("symbols", &MvrData::symbols)
                              .defaulted("unpatchedBreaks", &MvrData::unpatched_breaks)
                              .defaulted("chainLength", &MvrData::chain_length);
    return r;
}

const Record<ShowData>& json_record(std::type_identity<ShowData>) {
    // The name is required although write_scene does not put it in the document.
    static const auto r = Record<ShowData>("ShowData")
                              .required("name", &ShowData::name)
                              .required("objects", &ShowData::objects)
                              .defaulted("positions", &ShowData::positions)
                              .defaulted("classes", &ShowData::classes)
                              .defaulted("auxElements", &ShowData::aux_elements)
                              .defaulted("userData", &ShowData::user_data);
    return r;
}

Expected<ShowData> read_show_data(std::string_view text) { return json::read_text<ShowData>(text); }

}  // namespace quarvine::mvr
