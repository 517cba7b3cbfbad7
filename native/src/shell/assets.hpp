// The embedded web assets and the two protocols that serve the page: the
// application protocol (embedded files, with the single-page fallbacks) and
// the asset protocol (local files inside the path scope).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "acl/acl.hpp"
#include "common/utf8.hpp"

namespace quarvine::shell {

// One embedded file: its request key ("/index.html") and its bytes as one
// brotli stream. The build's packer emits the entries sorted by key bytes.
struct AssetEntry {
    std::string_view key;
    const std::uint8_t* stored;
    std::size_t stored_size;
    std::size_t size;  // decompressed length, so one allocation serves it
};

// Constant data of the executable, produced at build time.
struct AssetTable {
    std::span<const AssetEntry> entries;
    // "'sha256-<base64>'" of each decompressed JavaScript asset.
    std::span<const std::string_view> script_hashes;
};

// The four operations the shell calls on the table.
class AssetProvider {
public:
    explicit AssetProvider(const AssetTable& table) : table_(&table) {}
    void setup() const {}
    // The decompressed bytes, or nothing for a missing key or damaged data.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    // (key, stored bytes) in entry order.
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const;
    // Every global script hash, then the page's own (none in this build).
    std::vector<std::string_view> page_script_hashes(std::string_view page_key) const;
    const AssetTable& table() const { return *table_; }

private:
    const AssetTable* table_;
};

// Decompresses one brotli stream; nothing on a decoder error.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored, std::size_t size_hint);

// The table key of a request path: "index.html" -> "/index.html".
std::string asset_key(std::string_view path);

// Percent-decoding of a URL path; invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view text);

// The content type of a served file: leading bytes first (except for SVG),
// then the extension.
std::string asset_content_type(std::string_view key, std::span<const std::uint8_t> bytes);

struct HttpResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::uint8_t> body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Serves one request of the application protocol. `origin` fills
// Access-Control-Allow-Origin on the failure answer.
HttpResponse serve_application_request(const AssetProvider& assets, std::string_view request_path,
                                       std::string_view origin);

// Serves one request of the asset protocol: the path (percent-encoded in the
// URL) must be admitted by the asset scope; 403 with an empty body otherwise.
HttpResponse serve_local_file(const acl::Authority& authority, std::string_view request_path, std::string_view origin);

// Serves one asset-protocol request by its whole URI: only the host
// "localhost" (the one convert_file_src writes) is served, 403 for any other,
// so no second spelling of a URL reaches the files.
HttpResponse serve_asset_request(const acl::Authority& authority, std::string_view uri, std::string_view origin);

// The URL under which the page loads a local file through the asset protocol.
std::string convert_file_src(std::string_view path, std::string_view protocol = "asset");

}  // namespace quarvine::shell
