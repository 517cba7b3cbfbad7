// Readers of the service's replies: strict, serde-style, with positions.
#include "json/reader.hpp"
#include "share/records.hpp"

namespace quarvine::share {

// Log-in, list and error replies: every field is there in the array form;
// revisions and modes may leave their optional tail out.
const json::Record<GdtfLoginResponse>& json_record(std::type_identity<GdtfLoginResponse>) {
    // The static is built on the first call, once even when threads race, and later calls return
    // the same object, so the reference stays valid. The parameter has no name and no value; its
    // type alone picks this overload. The fields called optional here are the ones write_json
    // leaves out when empty.
    static const auto r = json::Record<GdtfLoginResponse>("GdtfLoginResponse")
                              .required("result", &GdtfLoginResponse::result)
                              .optional("notice", &GdtfLoginResponse::notice)
                              .optional("error", &GdtfLoginResponse::error);
    return r;
}

// A mode needs only its name. A missing dmxfootprint leaves an empty optional, which write_mode
// turns into null rather than dropping the member.
const json::Record<GdtfMode>& json_record(std::type_identity<GdtfMode>) {
    static const auto r = json::Record<GdtfMode>("GdtfMode")
                              .required("name", &GdtfMode::name)
                              .defaulted("dmxfootprint", &GdtfMode::dmxfootprint);
    return r;
}

const json::Record<GdtfRevision>& json_record(std::type_identity<GdtfRevision>) {
    // Order counts in the array form, where there are no names to go by. creationDate and
    // lastModified are defaulted but stand before required fields, so only the last four, from
    // creator on, can be the tail that is left out. write_revision writes its members in this same
    // order; keep the two in step.
    static const auto r = json::Record<GdtfRevision>("GdtfRevision")
                              .required("rid", &GdtfRevision::rid)
                              .required("fixture", &GdtfRevision::fixture)
                              .required("manufacturer", &GdtfRevision::manufacturer)
                              .required("revision", &GdtfRevision::revision)
                              .defaulted("creationDate", &GdtfRevision::creation_date)
                              .defaulted("lastModified", &GdtfRevision::last_modified)
                              .required("uploader", &GdtfRevision::uploader)
                              .required("rating", &GdtfRevision::rating)
                              .required("version", &GdtfRevision::version)
                              .defaulted("creator", &GdtfRevision::creator)
                              .defaulted("uuid", &GdtfRevision::uuid)
                              .defaulted("filesize", &GdtfRevision::filesize)
                              .defaulted("modes", &GdtfRevision::modes);
    return r;
}

// Only result must be there, so a refusal such as {"result":false,"error":"x"} reads well and
// leaves timestamp and list empty. Test list before using it, whatever result says.
const json::Record<GdtfListResponse>& json_record(std::type_identity<GdtfListResponse>) {
    static const auto r = json::Record<GdtfListResponse>("GdtfListResponse")
                              .required("result", &GdtfListResponse::result)
                              .optional("timestamp", &GdtfListResponse::timestamp)
                              .optional("list", &GdtfListResponse::list)
                              .optional("error", &GdtfListResponse::error);
    return r;
}

const json::Record<ErrorResponse>& json_record(std::type_identity<ErrorResponse>) {
    static const auto r = json::Record<ErrorResponse>("ErrorResponse").required("error", &ErrorResponse::error);
    return r;
}

// The template argument chooses the record description above. A failed read comes back in the
// Expected, so test it before using the value.
Expected<GdtfLoginResponse> read_login_response(std::string_view body) {
    return json::read_text<GdtfLoginResponse>(body);
}

Expected<GdtfListResponse> read_list_response(std::string_view body) { return json::read_text<GdtfListResponse>(body); }

Expected<ErrorResponse> read_error_response(std::string_view body) { return json::read_text<ErrorResponse>(body); }

}  // namespace quarvine::share
