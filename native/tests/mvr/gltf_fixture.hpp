// Small glTF models for the tests: a .gltf text or a binary .glb whose JSON
// names external buffers and images by URI, as textured models do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarvine::testing {

// A minimal valid glTF 2.0 document: one triangle whose buffer and texture
// are the given URIs (further images may be added to "images").
inline nlohmann::json gltf_document(const std::string& buffer_uri, const std::vector<std::string>& image_uris) {
    nlohmann::json images = nlohmann::json::array();
    for (const auto& uri : image_uris) images.push_back({{"uri", uri}});
    return {{"asset", {{"version", "2.0"}}},
            {"buffers", {{{"uri", buffer_uri}, {"byteLength", 36}}}},
            {"bufferViews", {{{"buffer", 0}, {"byteLength", 36}}}},
            {"accessors", {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}}}},
            {"images", images},
            {"textures", image_uris.empty() ? nlohmann::json::array() : nlohmann::json::array({{{"source", 0}}})},
            {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
            {"nodes", {{{"mesh", 0}}}},
            {"scenes", {{{"nodes", {0}}}}}};
}

// The binary container: a 12-byte header, then the JSON chunk padded with
// spaces to four bytes.
inline std::string glb_bytes(const nlohmann::json& document) {
    std::string json = document.dump();
    while (json.size() % 4) json += ' ';
    auto u32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string out = "glTF";
    u32(out, 2);
    u32(out, static_cast<std::uint32_t>(12 + 8 + json.size()));
    u32(out, static_cast<std::uint32_t>(json.size()));
    out += "JSON";
    out += json;
    return out;
}

}  // namespace quarvine::testing
