/*
 * Collects the file references in a model, choosing the scanner by the file's extension. glTF is
 * read as JSON, OBJ and MTL line by line through for_each_line, and 3DS as nested chunks. The
 * scanners pass what they find through companion_of, which normalises or refuses a reference, and
 * add_once, which drops repeats by path. is_compressed_data is separate: it tests leading bytes
 * and, for a binary glTF, uses json_part to weigh the pictures inside.
 */
#include "mvr/model_companions.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

namespace quarvine::mvr {

namespace {

// Lower-cases s but not tail, so the tail has to be passed in lower case. The length check comes
// first because the start of the comparison is counted back from the end of s.
bool ends_with_ci(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Joins the bytes one by one, so neither alignment nor the host's byte order matters: 01 02 00 00
// gives 513. The caller makes sure that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The JSON part of a model: the whole text of a .gltf, the first chunk of a
// binary .glb.
std::string_view json_part(std::span<const std::uint8_t> bytes) {
    const auto* p = bytes.data();
    // The leading bytes decide here, not the file name. The 20 bytes are the file header of 12 and
    // the first chunk's header of 8, which holds the chunk's length and type.
    if (bytes.size() >= 20 && std::memcmp(p, "glTF", 4) == 0) {
        std::uint32_t length = le32(p + 12), type = le32(p + 16);
        // The size is at least 20 here, so the subtraction cannot wrap. An empty result makes the
        // callers treat the model as having no readable JSON.
        if (type != 0x4E4F534Au || length > bytes.size() - 20) return {};  // "JSON"
        return {reinterpret_cast<const char*>(p + 20), length};
    }
    return {reinterpret_cast<const char*>(p), bytes.size()};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A relative reference as a confined path, or nothing. glTF references are
// URIs (percent escapes, "/" only); the other formats write plain paths, often
// with "\" between folders.
std::optional<Companion> companion_of(std::string_view uri, bool is_uri) {
    // Declared out here because uri becomes a view of it and is used until the return.
    std::string plain;
    if (!is_uri) {
        plain.assign(uri);
        std::replace(plain.begin(), plain.end(), '\\', '/');
        uri = plain;
    }
    // A scheme ("data:", "http:", "C:") comes before any "/", "?" or "#".
    auto colon = uri.find(':');
    // Without any of the three characters the search gives npos, which is larger than any
    // position, so "C:wood.png" is refused. In "maps/a:b.png" the colon comes after the slash and
    // passes.
    if (colon != std::string_view::npos && colon < uri.find_first_of("/?#")) return std::nullopt;
    // Query and fragment exist in URIs; in a plain path "#" and "?" are part of the name.
    if (is_uri) uri = uri.substr(0, uri.find_first_of("?#"));
    if (uri.empty() || uri.front() == '/') return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // "wood%201.png" becomes "wood 1.png", as 2 * 16 + 0 is 32, a space. An incomplete or
        // malformed escape, like the end of "100%", stays as written.
        if (is_uri && uri[i] == '%' && i + 2 < uri.size() && hex_value(uri[i + 1]) >= 0 && hex_value(uri[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
            i += 2;
        } else {
            decoded += uri[i];
        }
    }
    // Tested after decoding, since "%5C" and "%00" turn into these characters there.
    if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos) return std::nullopt;
    std::string path;
    std::size_t start = 0;
    for (;;) {
        auto end = decoded.find('/', start);
        std::string_view part(decoded.data() + start, (end == std::string::npos ? decoded.size() : end) - start);
        // Refused wherever it stands, even in "a/../b.png", and also when it was written as
        // "%2E%2E".
        if (part == "..") return std::nullopt;
        // Empty and "." components disappear: "./tex//wood.png" becomes "tex/wood.png".
        if (!part.empty() && part != ".") {
            if (!path.empty()) path += '/';
            path += part;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The first slash check saw the undecoded text; this one also catches a leading "%2F". The
    // path is empty for references such as "./".
    if (path.empty() || decoded.front() == '/') return std::nullopt;
    return Companion{std::move(path), std::string(uri)};
}

// Two spellings of one path count as the same file, and the raw form of the first is the one that
// stays.
void add_once(std::vector<Companion>& out, std::optional<Companion> c) {
    if (!c) return;
    bool seen = std::any_of(out.begin(), out.end(), [&](const Companion& o) { return o.path == c->path; });
    if (!seen) out.push_back(std::move(*c));
}

std::vector<Companion> gltf_companions(std::span<const std::uint8_t> model) {
    std::vector<Companion> out;
    auto text = json_part(model);
    if (text.empty()) return out;
    // Parsing without exceptions gives a discarded value on bad JSON, which the object check below
    // turns into an empty result.
    auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!doc.is_object()) return out;
    for (const char* list : {"buffers", "images"}) {
        auto it = doc.find(list);
        if (it == doc.end() || !it->is_array()) continue;
        for (const auto& item : *it) {
            if (!item.is_object()) continue;
            auto uri = item.find("uri");
            // Buffers and images stored inside the model have no uri and are skipped here.
            if (uri == item.end() || !uri->is_string()) continue;
            add_once(out, companion_of(uri->get_ref<const std::string&>(), true));
        }
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Each line's keyword and the rest of it, trimmed.
template <typename Visit>
void for_each_line(std::span<const std::uint8_t> bytes, Visit visit) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!text.empty()) {
        // Cuts at either character, so CR LF leaves an empty line between the two, which the check
        // for a gap drops.
        auto end = text.find_first_of("\r\n");
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto gap = line.find_first_of(" \t");
        // A keyword with nothing after it is not visited, so visitors see lines with a value.
        if (gap == std::string_view::npos) continue;
        visit(line.substr(0, gap), trim(line.substr(gap)));
    }
}

// An OBJ model's material libraries ("mtllib <file>"): the rest of the line
// is one name, as the page's loader reads it.
std::vector<Companion> obj_companions(std::span<const std::uint8_t> model) {
    std::vector<Companion> out;
    for_each_line(model, [&](std::string_view key, std::string_view rest) {
        // Compared in exact case, unlike the map keywords of a material library.
        if (key == "mtllib") add_once(out, companion_of(rest, false));
    });
    return out;
}

// A material library's pictures: the map statements' file, after the options
// the page's loader reads (-bm v, -s u v w, -o u v w).
std::vector<Companion> mtl_companions(std::span<const std::uint8_t> library) {
    static constexpr std::string_view kMaps[] = {"map_kd",   "map_ka", "map_ks", "map_ke", "map_ns", "map_d",
                                                 "map_bump", "bump",   "disp",   "decal",  "refl",   "norm"};
    std::vector<Companion> out;
    for_each_line(library, [&](std::string_view key, std::string_view rest) {
        if (std::none_of(std::begin(kMaps), std::end(kMaps), [&](std::string_view m) { return same_word(key, m); }))
            return;
        // Options can follow one another, so they are stripped until the rest starts with
        // something else.
        for (;;) {
            int skip = rest.starts_with("-bm ") ? 1 : rest.starts_with("-s ") || rest.starts_with("-o ") ? 3 : 0;
            if (skip == 0) break;
            // Three characters cover "-bm" as well as "-s " and "-o ". For "-s 2 2 1 wood.png"
            // this leaves "2 2 1 wood.png", and dropping three values leaves "wood.png".
            rest = trim(rest.substr(3));
            for (int i = 0; i < skip && !rest.empty(); ++i) {
                auto gap = rest.find_first_of(" \t");
                rest = gap == std::string_view::npos ? std::string_view() : trim(rest.substr(gap));
            }
        }
        if (!rest.empty()) add_once(out, companion_of(rest, false));
    });
    return out;
}

std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// A 3DS model's picture names: the map-name chunks of its materials' maps,
// found by walking the chunk tree down the containers that hold them.
std::vector<Companion> tds_companions(std::span<const std::uint8_t> model) {
    constexpr std::uint16_t kMain = 0x4D4D, kEditor = 0x3D3D, kMaterial = 0xAFFF, kMapName = 0xA300;
    // The name chunk's id lies inside the range of the map ids and is taken out, because it holds
    // text and not further chunks.
    auto is_map = [](std::uint16_t id) { return id >= 0xA200 && id <= 0xA3FF && id != kMapName; };
    std::vector<Companion> out;
    if (model.size() < 6 || le16(model.data()) != kMain) return out;
    // (begin, end) of chunk lists still to walk; the tree is at most four deep.
    std::vector<std::pair<std::size_t, std::size_t>> lists{{0, model.size()}};
    while (!lists.empty()) {
        auto [at, end] = lists.back();
        lists.pop_back();
        // A chunk starts with a 2-byte id and a 4-byte length that includes these 6 bytes.
        while (at + 6 <= end) {
            std::uint16_t id = le16(model.data() + at);
            std::uint32_t length = le32(model.data() + at + 2);
            // A length below 6 could keep the walk from moving on, and one beyond the list would
            // read past it. Either ends this list; the others are still walked.
            if (length < 6 || length > end - at) break;
            std::size_t body = at + 6, next = at + length;
            if (id == kMapName) {
                std::string_view text(reinterpret_cast<const char*>(model.data() + body), next - body);
                // The name ends at its first NUL, or at the chunk's end if there is none.
                add_once(out, companion_of(text.substr(0, text.find('\0')), false));
            } else if (id == kMain || id == kEditor || id == kMaterial || is_map(id)) {
                lists.emplace_back(body, next);
            }
            // Chunks of other kinds are stepped over by their length without being looked into.
            at = next;
        }
    }
    return out;
}

}  // namespace

bool is_gltf_name(std::string_view name) { return ends_with_ci(name, ".gltf") || ends_with_ci(name, ".glb"); }

// Takes the last slash of either kind: "models/chair.gltf" gives "models/". The result is a view
// into name.
std::string_view entry_folder(std::string_view name) {
    auto slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

std::vector<Companion> model_companions(std::span<const std::uint8_t> model) { return gltf_companions(model); }

std::vector<Companion> model_companions(std::string_view name, std::span<const std::uint8_t> model) {
    if (is_gltf_name(name)) return gltf_companions(model);
    if (ends_with_ci(name, ".obj")) return obj_companions(model);
    if (ends_with_ci(name, ".mtl")) return mtl_companions(model);
    if (ends_with_ci(name, ".3ds")) return tds_companions(model);
    return {};
}

// Has to list the same extensions as the choice in model_companions; a format added there alone
// would be missed by callers that ask here first.
bool names_companions(std::string_view name) {
    return is_gltf_name(name) || ends_with_ci(name, ".obj") || ends_with_ci(name, ".mtl") || ends_with_ci(name, ".3ds");
}

bool is_compressed_data(std::span<const std::uint8_t> data) {
    auto starts = [&](std::string_view magic) {
        return data.size() >= magic.size() && std::memcmp(data.data(), magic.data(), magic.size()) == 0;
    };
    if (starts("PK\x03\x04") || starts("\x89PNG\r\n\x1a\n") || starts("\xFF\xD8\xFF") || starts("GIF8")) return true;
    // RIFF is a general container; its kind stands at byte 8, after the tag and a 4-byte size.
    if (starts("RIFF") && data.size() >= 12 && std::memcmp(data.data() + 8, "WEBP", 4) == 0) return true;
    if (!starts("glTF") || data.size() < 20) return false;
    // A binary glTF: compressed when the pictures it carries in its buffer
    // make up most of the file (a scanned texture); vertex data deflates well.
    auto text = json_part(data);
    auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!doc.is_object()) return false;
    auto views = doc.find("bufferViews");
    auto images = doc.find("images");
    if (views == doc.end() || !views->is_array() || images == doc.end() || !images->is_array()) return false;
    std::uint64_t pictures = 0;
    for (const auto& image : *images) {
        if (!image.is_object()) continue;
        auto view = image.find("bufferView");
        // The index comes from the file, so it must be an unsigned number within the list before
        // it is used below.
        if (view == image.end() || !view->is_number_unsigned() || view->get<std::uint64_t>() >= views->size()) continue;
        const auto& v = (*views)[view->get<std::size_t>()];
        auto length = v.is_object() ? v.find("byteLength") : v.end();
        if (length != v.end() && length->is_number_unsigned()) pictures += length->get<std::uint64_t>();
    }
    // Doubling avoids a division: in a file of 1000 bytes, 501 bytes of pictures count as most of
    // it and 500 do not.
    return pictures * 2 > data.size();
}

}  // namespace quarvine::mvr
