// The records of the share service's replies and of the commands' results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace quarvine::share {

struct GdtfLoginResponse {
    bool result = false;
    std::optional<std::string> notice;
    std::optional<std::string> error;
};

struct GdtfMode {
    std::string name;
    std::optional<std::uint32_t> dmxfootprint;
};

struct GdtfRevision {
    std::uint32_t rid = 0;
    std::string fixture;
    std::string manufacturer;
    std::string revision;
    std::optional<std::uint64_t> creation_date;  // creationDate
    std::optional<std::uint64_t> last_modified;  // lastModified
    std::string uploader;
    std::string rating;  // decimal text as the service sends it ("4.5", "N/A")
    std::string version;
    std::optional<std::string> creator;
    std::optional<std::string> uuid;
    std::optional<std::uint64_t> filesize;
    std::optional<std::vector<GdtfMode>> modes;
};

struct GdtfListResponse {
    bool result = false;
    std::optional<std::uint64_t> timestamp;
    std::optional<std::vector<GdtfRevision>> list;
    std::optional<std::string> error;
};

struct ErrorResponse {
    std::string error;
};

struct DownloadResult {
    bool result = false;
    std::optional<std::string> file_path;  // filePath
    std::optional<std::string> error;
};

// Readers of a whole reply body. The error is the reader's message with its
// position: "{message} at line {l} column {c}".
Expected<GdtfLoginResponse> read_login_response(std::string_view body);
Expected<GdtfListResponse> read_list_response(std::string_view body);
Expected<ErrorResponse> read_error_response(std::string_view body);

// Compact JSON in field order. Login, list and download results leave out
// absent optional fields; revisions and modes write them as null.
std::string write_json(const GdtfLoginResponse& r);
std::string write_json(const GdtfListResponse& r);
std::string write_json(const DownloadResult& r);

}  // namespace quarvine::share

namespace quarvine::share {

// The log-in request body: {"password":…,"user":…}, compact, keys in byte order.
std::string login_body(std::string_view user, std::string_view password);

}  // namespace quarvine::share
