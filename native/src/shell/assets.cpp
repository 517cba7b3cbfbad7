/*
 * Answers the web view's requests, from compressed assets in the program's table or from files on
 * disk. An application request is turned into a list of candidate keys; the first one found is
 * decompressed, typed and, if HTML, given a security policy. A local-file request is cut down to
 * its path, put to the authority, and only then read. Both routes share the type detection, which
 * looks at the first bytes before the extension, but they differ in the type given to unknown
 * data.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "acl/acl.hpp"
#include "common/files.hpp"
#include "shell/csp.hpp"

namespace quarvine::shell {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Compares bytes from position at; a negative entry matches any byte. The length is tested first,
// so short data gives false and is never read past its end.
bool starts_with(std::span<const std::uint8_t> b, std::initializer_list<int> prefix, std::size_t at = 0) {
    if (b.size() < at + prefix.size()) return false;
    std::size_t i = at;
    for (int v : prefix) {
        if (v >= 0 && b[i] != static_cast<std::uint8_t>(v)) return false;
        ++i;
    }
    return true;
}

// Types told by the first bytes; nothing for text and unknown data.
const char* sniff(std::span<const std::uint8_t> b) {
    if (starts_with(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
    if (starts_with(b, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
    if (starts_with(b, {'G', 'I', 'F', '8'})) return "image/gif";
    // RIFF is a container that other formats use too. Bytes 4 to 7 hold a size, so the format name
    // is looked for at offset 8.
    if (starts_with(b, {'R', 'I', 'F', 'F'}) && starts_with(b, {'W', 'E', 'B', 'P'}, 8)) return "image/webp";
    // Two letters are a weak sign, as text may start with "BM" too; the data must also be longer
    // than the 14-byte bitmap file header.
    if (starts_with(b, {'B', 'M'}) && b.size() > 14) return "image/bmp";
    if (starts_with(b, {0, 0, 1, 0})) return "image/x-icon";
    if (starts_with(b, {'w', 'O', 'F', 'F'})) return "font/woff";
    if (starts_with(b, {'w', 'O', 'F', '2'})) return "font/woff2";
    if (starts_with(b, {0, 1, 0, 0, 0})) return "font/ttf";
    if (starts_with(b, {'O', 'T', 'T', 'O'})) return "font/otf";
    if (starts_with(b, {0, 'a', 's', 'm'})) return "application/wasm";
    if (starts_with(b, {'%', 'P', 'D', 'F', '-'})) return "application/pdf";
    if (starts_with(b, {'g', 'l', 'T', 'F'})) return "model/gltf-binary";
    // Formats packed as ZIP start the same way, so they are reported as ZIP whatever their
    // extension says.
    if (starts_with(b, {'P', 'K', 3, 4})) return "application/zip";
    if (starts_with(b, {0x1F, 0x8B})) return "application/gzip";
    return nullptr;
}

struct ExtType {
    std::string_view ext;
    std::string_view type;
};

// Keys are lower case and without the dot, the form extension() returns; an entry written
// otherwise would never match.
constexpr ExtType kExtensions[] = {
    {"html", "text/html"},        {"htm", "text/html"},         {"js", "text/javascript"},
    {"mjs", "text/javascript"},   {"css", "text/css"},          {"json", "application/json"},
    {"map", "application/json"},  {"svg", "image/svg+xml"},     {"png", "image/png"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"webp", "image/webp"},       {"ico", "image/x-icon"},      {"bmp", "image/bmp"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
    {"otf", "font/otf"},          {"wasm", "application/wasm"}, {"txt", "text/plain"},
    {"csv", "text/csv"},          {"xml", "application/xml"},   {"pdf", "application/pdf"},
    {"glb", "model/gltf-binary"}, {"gltf", "model/gltf+json"},  {"bin", "application/octet-stream"},
    {"mp3", "audio/mpeg"},        {"mp4", "video/mp4"},         {"webm", "video/webm"},
};

// The extension of the last component, when it has one.
std::optional<std::string> extension(std::string_view key) {
    auto slash = key.rfind('/');
    std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension, so ".env" has none. "a.b/readme" has
    // none either, as only the last component counts. "x." gives an empty extension, which the
    // table does not know.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Has two fallbacks: a name without an extension is always application/octet-stream, while an
// extension missing from the table gives the caller's unknown type.
std::string type_by_extension(std::string_view key, std::string_view unknown) {
    auto ext = extension(key);
    if (!ext) return "application/octet-stream";
    for (const auto& e : kExtensions)
        if (e.ext == *ext) return std::string(e.type);
    return std::string(unknown);
}

HttpResponse text_response(int status, std::string text, std::string_view origin) {
    HttpResponse r;
    r.status = status;
    r.content_type = "text/plain";
    r.body.assign(text.begin(), text.end());
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    return r;
}

}  // namespace

// Gives the data only if the stream is complete and uses up all of stored; damaged, cut-off or
// overlong input gives nullopt. size_hint affects only the first reservation, so a wrong hint does
// no harm to the result.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored,
                                                           std::size_t size_hint) {
    // The deleter frees the decoder on each of the return paths below.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!dec) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(std::max(size_hint, stored.size()));
    constexpr std::size_t kWindow = 4096;
    std::uint8_t window[kWindow];
    const std::uint8_t* next_in = stored.data();
    std::size_t avail_in = 0;
    std::size_t offered = 0;
    for (;;) {
        // Offers the next slice only once the decoder has used up the last one. 10,000 stored
        // bytes go in as 4096, 4096 and 1808.
        if (avail_in == 0 && offered < stored.size()) {
            avail_in = std::min(kWindow, stored.size() - offered);
            next_in = stored.data() + offered;
            offered += avail_in;
        }
        // The output window is reused on each pass, so what was written must be copied to out
        // before the next one. A result asking for more output needs no branch of its own: the
        // loop simply comes round with an empty window.
        std::uint8_t* next_out = window;
        std::size_t avail_out = kWindow;
        auto result = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), window, next_out);
        // The stream's own end is not enough: bytes left in this slice or not yet offered mean the
        // entry is not just one stream, and it is refused.
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return avail_in == 0 && offered == stored.size() ? std::optional(std::move(out)) : std::nullopt;
        if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
        // Without this exit the loop would never end, since no further input can come. Empty input
        // leaves here too.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 && offered == stored.size())
            return std::nullopt;  // truncated stream
    }
}

std::optional<std::vector<std::uint8_t>> AssetProvider::get(std::string_view key) const {
    auto entries = table_->entries;
    // The binary search needs the table sorted by key in string order; an entry out of place may
    // not be found. lower_bound gives the first key not below the wanted one, hence the test for
    // equality after it.
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (it == entries.end() || it->key != key) return std::nullopt;
    return brotli_decompress({it->stored, it->stored_size}, it->size);
}

// The spans hold the stored, still compressed bytes and, like the keys, point into the table;
// nothing is copied or decompressed here.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetProvider::iter() const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
    out.reserve(table_->entries.size());
    for (const auto& e : table_->entries) out.emplace_back(e.key, std::span(e.stored, e.stored_size));
    return out;
}

// The key is ignored: each page gets the hashes of the whole table.
std::vector<std::string_view> AssetProvider::page_script_hashes(std::string_view) const {
    return {table_->script_hashes.begin(), table_->script_hashes.end()};
}

// Brings a path to the one form used for look-ups: a leading slash, no empty or "." components, no
// trailing slash. "a//./b/" becomes "/a/b" and an empty path "/". ".." is kept as an ordinary
// name, not resolved.
std::string asset_key(std::string_view path) {
    std::string key = "/";
    std::size_t i = 0;
    // i may equal the size, as after a trailing slash; that pass sees an empty part and ends the
    // loop.
    while (i <= path.size()) {
        auto end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") {
            key.append(part);
            key.push_back('/');
        }
        i = end + 1;
    }
    if (key.size() > 1) key.pop_back();
    return key;
}

// Decoding can yield bytes that are not UTF-8, so the repair has to come after it.
std::string percent_decode(std::string_view text) { return to_valid_utf8(acl::percent_decode(text)); }

std::string asset_content_type(std::string_view key, std::span<const std::uint8_t> bytes) {
    // SVG is text with no signature to go by, so its extension decides. Elsewhere the bytes win: a
    // PNG named logo.jpg is served as image/png. An unknown extension is taken for a page.
    if (!ends_with(key, ".svg"))
        if (const char* t = sniff(bytes)) return t;
    return type_by_extension(key, "text/html");
}

HttpResponse serve_application_request(const AssetProvider& assets, std::string_view request_path,
                                       std::string_view origin) {
    std::string raw(request_path);
    // One trailing slash is dropped before decoding, so an encoded slash at the end is not
    // mistaken for it.
    if (!raw.empty() && raw.back() == '/') raw.pop_back();
    std::string path = percent_decode(raw);
    if (path.empty())
        path = "index.html";
    else if (path[0] == '/')
        path.erase(0, 1);
    // Tested again because removing the slash may leave nothing: "%2F" decodes to "/" and then
    // becomes empty.
    if (path.empty()) path = "index.html";

    // The order sets the precedence. "docs" tries /docs, /docs.html, /docs/index.html and at last
    // /index.html, so an unknown address gets the start page, and the 500 below is reached only
    // when that cannot be had either.
    std::string keys[] = {asset_key(path), asset_key(path + ".html"), asset_key(path + "/index.html"),
                          asset_key("index.html")};
    for (const auto& key : keys) {
        auto bytes = assets.get(key);
        // An entry that fails to decompress looks the same as a missing one, and the next
        // candidate is tried.
        if (!bytes) continue;
        HttpResponse r;
        r.content_type = asset_content_type(key, *bytes);
        if (r.content_type.starts_with("text/html"))
            r.headers.emplace_back("Content-Security-Policy", page_security_policy(*bytes));
        // The type and the policy are worked out from the bytes, so the move has to come last.
        r.body = std::move(*bytes);
        return r;
    }
    return text_response(500, "asset not found: " + path, origin);
}

HttpResponse serve_local_file(const acl::Authority& authority, std::string_view request_path, std::string_view origin) {
    // The page asks for "/<encodeURIComponent(path)>"; an unencoded
    // "/home/u/a.glb" names the same file.
    std::string_view encoded = request_path;
    // Drops the separator in front of an encoded absolute path: "/%2Fhome%2Fu%2Fa.glb" becomes
    // "%2Fhome%2Fu%2Fa.glb", which decodes to one leading slash, not two.
    if (encoded.size() >= 4 && encoded[0] == '/' && encoded[1] == '%' && encoded[2] == '2' &&
        (encoded[3] == 'F' || encoded[3] == 'f'))
        encoded.remove_prefix(1);
    HttpResponse r;
    // Set before any early return, so the page can read the status of a refusal or a failed read
    // as well.
    r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    auto path = authority.check_asset_path(encoded);
    if (!path) {
        r.status = 403;
        return r;
    }
    // Reads the path the authority returned, not the one requested, so what is opened is what was
    // checked.
    auto read = files::read_bytes(*path);
    if (read.status != files::ReadStatus::ok) {
        r.status = read.status == files::ReadStatus::not_found ? 404 : 500;
        return r;
    }
    const char* sniffed = sniff(read.bytes);
    // Unknown files become plain binary data here, not text/html as for the program's own assets.
    r.content_type = sniffed ? sniffed : type_by_extension(path->string(), "application/octet-stream");
    r.body = std::move(read.bytes);
    return r;
}

HttpResponse serve_asset_request(const acl::Authority& authority, std::string_view uri, std::string_view origin) {
    // scheme "://" host, then the path up to a query or fragment.
    const auto scheme_end = uri.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? std::string_view() : uri.substr(scheme_end + 3);
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (scheme_end == std::string_view::npos || host != "localhost") {
        HttpResponse r;
        r.status = 403;
        r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
        return r;
    }
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    // Cut before decoding, so a "?" in a file name survives as %3F. With neither mark present,
    // find_first_of gives npos and the path stays whole.
    path = path.substr(0, path.find_first_of("?#"));
    return serve_local_file(authority, path, origin);
}

std::string convert_file_src(std::string_view path, std::string_view protocol) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(protocol);
    out += "://localhost/";
    for (unsigned char c : path) {
        // These marks, with letters and digits, are what encodeURIComponent leaves alone. The rest
        // is escaped byte by byte, so a two-byte UTF-8 character gives two escapes.
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace quarvine::shell
