// Small models for the tests: a .gltf text or a binary .glb whose JSON
// names external buffers and images by URI, as textured models do, and a
// 3DS file whose material names its picture.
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

// A 3DS file whose one material's colour map names `picture`: the chunks
// main > editor > material > colour map > map name.
inline std::string tds_with_picture(const std::string& picture) {
    auto chunk = [](std::uint16_t id, const std::string& body) {
        std::string out;
        std::uint32_t length = static_cast<std::uint32_t>(6 + body.size());
        out += static_cast<char>(id & 0xFF);
        out += static_cast<char>(id >> 8);
        for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
        return out + body;
    };
    std::string name = chunk(0xA300, picture + std::string(1, '\0'));
    return chunk(0x4D4D,
                 chunk(0x0002, std::string("\3\0\0\0", 4)) +
                     chunk(0x3D3D, chunk(0xAFFF, chunk(0xA000, std::string("Brick", 6)) + chunk(0xA200, name))));
}

}  // namespace quarvine::testing
