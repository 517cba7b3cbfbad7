// The import's records described once: fields in declaration order, optional
// fields without a value left out, except parentId, written as null.
#include "mvr/import_records.hpp"

#include "json/reader.hpp"
#include "mvr/kept_elements_json.hpp"

namespace quarvine::mvr::importer {

// The std::type_identity argument carries no data; its type alone picks the overload, so a record
// type nested in another can be looked up the same way. The description is a function-local
// static: the language builds it once, on the first call, even when several threads arrive
// together, and the reference handed back stays good after the return.
const json::Record<ImportedGeometry>& json_record(std::type_identity<ImportedGeometry>) {
    static const auto r = json::Record<ImportedGeometry>("ImportedGeometry")
                              .required("fileName", &ImportedGeometry::file_name)
                              .required("matrix", &ImportedGeometry::matrix)
                              .required("instanceKey", &ImportedGeometry::instance_key);
    return r;
}

// The three numbers are required, so a zero is written out as 0 and not dropped: a default
// ImportedAddress still gives universe, address and breakId.
const json::Record<ImportedAddress>& json_record(std::type_identity<ImportedAddress>) {
    static const auto r = json::Record<ImportedAddress>("ImportedAddress")
                              .required("universe", &ImportedAddress::universe)
                              .required("address", &ImportedAddress::address)
                              .required("breakId", &ImportedAddress::break_id);
    return r;
}

// The keys "y" and "Y" differ only in letter case and hold separate values, so neither may be
// renamed or folded to the other's case.
const json::Record<ImportedColor>& json_record(std::type_identity<ImportedColor>) {
    static const auto r = json::Record<ImportedColor>("ImportedColor")
                              .required("x", &ImportedColor::x)
                              .required("y", &ImportedColor::y)
                              .required("Y", &ImportedColor::Y);
    return r;
}

const json::Record<PositionEntry>& json_record(std::type_identity<PositionEntry>) {
    static const auto r = json::Record<PositionEntry>("PositionEntry")
                              .required("uuid", &PositionEntry::uuid)
                              .required("name", &PositionEntry::name);
    return r;
}

// A struct member reaches the page only through a line in this chain, so a new member needs one
// here as well as in the header.
const json::Record<MvrImportObject>& json_record(std::type_identity<MvrImportObject>) {
    using O = MvrImportObject;
    // skip_if_absent() applies to the optional field just before it. parentId has none, which is
    // why an object without a parent still carries the key with null. An optional that holds false
    // or 0 does have a value and is written: dmxInvertPan set to false appears as false, while an
    // unset one leaves no key. fixtureIdNumeric is required, so it appears as 0 even when
    // fixtureId is left out.
    static const auto r = json::Record<O>("MvrImportObject")
                              .required("id", &O::id)
                              .optional("parentId", &O::parent_id)
                              .required("name", &O::name)
                              .required("type", &O::type)
                              .required("matrix", &O::matrix)
                              .optional("gdtfSpec", &O::gdtf_spec)
                              .skip_if_absent()
                              .optional("gdtfMode", &O::gdtf_mode)
                              .skip_if_absent()
                              .optional("fixtureId", &O::fixture_id)
                              .skip_if_absent()
                              .required("fixtureIdNumeric", &O::fixture_id_numeric)
                              .required("addresses", &O::addresses)
                              .optional("classing", &O::classing)
                              .skip_if_absent()
                              .optional("geometryFile", &O::geometry_file)
                              .skip_if_absent()
                              .required("geometries", &O::geometries)
                              .optional("geometrySourceName", &O::geometry_source_name)
                              .skip_if_absent()
                              .optional("unitNumber", &O::unit_number)
                              .skip_if_absent()
                              .optional("focusUuid", &O::focus_uuid)
                              .skip_if_absent()
                              .optional("positionUuid", &O::position_uuid)
                              .skip_if_absent()
                              .optional("color", &O::color)
                              .skip_if_absent()
                              .optional("dmxInvertPan", &O::dmx_invert_pan)
                              .skip_if_absent()
                              .optional("dmxInvertTilt", &O::dmx_invert_tilt)
                              .skip_if_absent()
                              .optional("function", &O::function)
                              .skip_if_absent()
                              .optional("customId", &O::custom_id)
                              .skip_if_absent()
                              .optional("multipatch", &O::multipatch)
                              .skip_if_absent()
                              .optional("customIdType", &O::custom_id_type)
                              .skip_if_absent()
                              .optional("keptElements", &O::kept_elements)
                              .skip_if_absent()
                              .optional("symbols", &O::symbols)
                              .skip_if_absent()
                              .optional("unpatchedBreaks", &O::unpatched_breaks)
                              .skip_if_absent()
                              .optional("chainLength", &O::chain_length)
                              .skip_if_absent();
    return r;
}

// A failed import has the same shape as a good one: success is false, the counts are 0, the lists
// it never filled are empty, and error holds the reason. When no fixture or layer was found,
// warnings and skippedTypes are still filled beside the error.
const json::Record<MvrImportResult>& json_record(std::type_identity<MvrImportResult>) {
    using R = MvrImportResult;
    // import_mvr sets auxElements and userData only when their lists hold something, so the page
    // sees a missing key there and not an empty array.
    static const auto r = json::Record<R>("MvrImportResult")
                              .required("success", &R::success)
                              .required("objects", &R::objects)
                              .required("positions", &R::positions)
                              .required("fixtureCount", &R::fixture_count)
                              .required("layerCount", &R::layer_count)
                              .required("warnings", &R::warnings)
                              .required("skippedTypes", &R::skipped_types)
                              .optional("auxElements", &R::aux_elements)
                              .skip_if_absent()
                              .optional("userData", &R::user_data)
                              .skip_if_absent()
                              .optional("error", &R::error)
                              .skip_if_absent();
    return r;
}

// The stages "preparing" and "extracting" are sent without numbers and give an object with stage
// alone. The first "parsing" message has completed set to 0, which counts as a value, so the key
// is written.
const json::Record<MvrImportProgress>& json_record(std::type_identity<MvrImportProgress>) {
    static const auto r = json::Record<MvrImportProgress>("MvrImportProgress")
                              .required("stage", &MvrImportProgress::stage)
                              .optional("completed", &MvrImportProgress::completed)
                              .skip_if_absent()
                              .optional("total", &MvrImportProgress::total)
                              .skip_if_absent();
    return r;
}

// Adds to the end of `out` and keeps what it already holds; separators between objects are left to
// the caller.
void append_json(std::string& out, const MvrImportObject& o) { out += json::write_text(o); }

// The second argument grows with the number of objects: 256 for a result without objects, 800,256
// for one with 2,000.
std::string to_json(const MvrImportResult& r) { return json::write_text(r, 256 + r.objects.size() * 400); }

// send_progress calls this only when it has a channel, so an import without one builds no progress
// text.
std::string to_json(const MvrImportProgress& p) { return json::write_text(p); }

}  // namespace quarvine::mvr::importer
