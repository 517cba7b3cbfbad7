// The share records described once for reading (the service's replies:
// strict, serde-style, with positions) and for writing (the commands'
// answers: compact, fields in declaration order).
#include "share/records.hpp"
#include "json/reader.hpp"

namespace quarvine::share {

// Log-in, list and error replies: every field is there in the array form;
// revisions and modes may leave their optional tail out. Written, the
// log-in, list and download results leave out what they do not hold, while
// revisions and modes write it as null.
const json::Record<GdtfLoginResponse>& json_record(std::type_identity<GdtfLoginResponse>) {
    static const auto r = json::Record<GdtfLoginResponse>("GdtfLoginResponse")
                              .required("result", &GdtfLoginResponse::result)
                              .optional("notice", &GdtfLoginResponse::notice)
                              .skip_if_absent()
                              .optional("error", &GdtfLoginResponse::error)
                              .skip_if_absent();
    return r;
}

const json::Record<GdtfMode>& json_record(std::type_identity<GdtfMode>) {
    static const auto r = json::Record<GdtfMode>("GdtfMode")
                              .required("name", &GdtfMode::name)
                              .defaulted("dmxfootprint", &GdtfMode::dmxfootprint);
    return r;
}

const json::Record<GdtfRevision>& json_record(std::type_identity<GdtfRevision>) {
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

const json::Record<GdtfListResponse>& json_record(std::type_identity<GdtfListResponse>) {
    static const auto r = json::Record<GdtfListResponse>("GdtfListResponse")
                              .required("result", &GdtfListResponse::result)
                              .optional("timestamp", &GdtfListResponse::timestamp)
                              .skip_if_absent()
                              .optional("list", &GdtfListResponse::list)
                              .skip_if_absent()
                              .optional("error", &GdtfListResponse::error)
                              .skip_if_absent();
    return r;
}

const json::Record<ErrorResponse>& json_record(std::type_identity<ErrorResponse>) {
    static const auto r = json::Record<ErrorResponse>("ErrorResponse").required("error", &ErrorResponse::error);
    return r;
}

// Written only: the answer of gdtf_download_file.
const json::Record<DownloadResult>& json_record(std::type_identity<DownloadResult>) {
    static const auto r = json::Record<DownloadResult>("DownloadResult")
                              .required("result", &DownloadResult::result)
                              .optional("filePath", &DownloadResult::file_path)
                              .skip_if_absent()
                              .optional("error", &DownloadResult::error)
                              .skip_if_absent();
    return r;
}

Expected<GdtfLoginResponse> read_login_response(std::string_view body) {
    return json::read_text<GdtfLoginResponse>(body);
}

Expected<GdtfListResponse> read_list_response(std::string_view body) { return json::read_text<GdtfListResponse>(body); }

Expected<ErrorResponse> read_error_response(std::string_view body) { return json::read_text<ErrorResponse>(body); }

std::string write_json(const GdtfLoginResponse& r) { return json::write_text(r); }

std::string write_json(const GdtfListResponse& r) {
    // A list holds about 17,000 revisions of some 400 bytes each.
    return json::write_text(r, r.list ? r.list->size() * 400 + 64 : 64);
}

std::string write_json(const DownloadResult& r) { return json::write_text(r); }

std::string login_body(std::string_view user, std::string_view password) {
    // A map: keys in byte order.
    json::Writer w(user.size() + password.size() + 32);
    w.begin_object().key("password").string(password).key("user").string(user).end_object();
    return w.take();
}

}  // namespace quarvine::share
