#include "mvr/model_companions.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

namespace quarvine::mvr {

namespace {

bool ends_with_ci(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The JSON part of a model: the whole text of a .gltf, the first chunk of a
// binary .glb.
std::string_view json_part(std::span<const std::uint8_t> bytes) {
    const auto* p = bytes.data();
    if (bytes.size() >= 20 && std::memcmp(p, "glTF", 4) == 0) {
        std::uint32_t length = le32(p + 12), type = le32(p + 16);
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

// A relative reference as a confined path, or nothing.
std::optional<Companion> companion_of(std::string_view uri) {
    // A scheme ("data:", "http:", "C:") comes before any "/", "?" or "#".
    auto colon = uri.find(':');
    if (colon != std::string_view::npos && colon < uri.find_first_of("/?#")) return std::nullopt;
    uri = uri.substr(0, uri.find_first_of("?#"));
    if (uri.empty() || uri.front() == '/') return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && hex_value(uri[i + 1]) >= 0 && hex_value(uri[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
            i += 2;
        } else {
            decoded += uri[i];
        }
    }
    if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos) return std::nullopt;
    std::string path;
    std::size_t start = 0;
    for (;;) {
        auto end = decoded.find('/', start);
        std::string_view part(decoded.data() + start, (end == std::string::npos ? decoded.size() : end) - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") {
            if (!path.empty()) path += '/';
            path += part;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (path.empty() || decoded.front() == '/') return std::nullopt;
    return Companion{std::move(path), std::string(uri)};
}

}  // namespace

bool is_gltf_name(std::string_view name) { return ends_with_ci(name, ".gltf") || ends_with_ci(name, ".glb"); }

std::string_view entry_folder(std::string_view name) {
    auto slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

std::vector<Companion> model_companions(std::span<const std::uint8_t> model) {
    std::vector<Companion> out;
    auto text = json_part(model);
    if (text.empty()) return out;
    auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!doc.is_object()) return out;
    for (const char* list : {"buffers", "images"}) {
        auto it = doc.find(list);
        if (it == doc.end() || !it->is_array()) continue;
        for (const auto& item : *it) {
            if (!item.is_object()) continue;
            auto uri = item.find("uri");
            if (uri == item.end() || !uri->is_string()) continue;
            auto c = companion_of(uri->get_ref<const std::string&>());
            if (!c) continue;
            bool seen = std::any_of(out.begin(), out.end(), [&](const Companion& o) { return o.path == c->path; });
            if (!seen) out.push_back(std::move(*c));
        }
    }
    return out;
}

}  // namespace quarvine::mvr
