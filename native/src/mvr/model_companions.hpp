// The files a model refers to besides itself: the buffers and images that a
// glTF model (.gltf, or .glb with external parts) names by relative URI. The
// import extracts them beside the model and the export packs them with it,
// so a textured model looks the same after a round trip.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarvine::mvr {

struct Companion {
    // The URI as a relative path below the model's folder, percent-decoded,
    // "." components dropped: "textures/wood 1.png".
    std::string path;
    // The URI's path as written (before decoding), for archives that store
    // names undecoded.
    std::string raw;
};

// True for a name ending in ".gltf" or ".glb" (any letter case).
bool is_gltf_name(std::string_view name);

// The companions of a glTF model, each once, in the order the model names
// them (buffers, then images). Only relative references that stay inside the
// model's folder count: data URIs, URIs with a scheme, absolute paths and
// paths with a ".." component, a backslash or a NUL are passed over. Bytes
// that are not a glTF model give none.
std::vector<Companion> model_companions(std::span<const std::uint8_t> model);

// The folder part of an archive entry name, with its trailing "/" ("" for a
// name at the root).
std::string_view entry_folder(std::string_view name);

}  // namespace quarvine::mvr
