// The files a model refers to besides itself: the buffers and images that a
// glTF model (.gltf, or .glb with external parts) names by relative URI, the
// material libraries of an OBJ model and the pictures those name, and the
// pictures of a 3DS model's materials. The import extracts them beside the
// model and the export packs them with it, so a textured model looks the
// same after a round trip.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarvine::mvr {

struct Companion {
    // The reference as a relative path below the model's folder, percent-
    // decoded (glTF) or with "\" read as "/" (OBJ, MTL, 3DS), "." components
    // dropped: "textures/wood 1.png".
    std::string path;
    // The reference's path as written (before decoding), for archives that
    // store names undecoded.
    std::string raw;
};

// True for a name ending in ".gltf" or ".glb" (any letter case).
bool is_gltf_name(std::string_view name);

// True when a file of this name can refer to companions: glTF, OBJ, MTL and
// 3DS files (by their extension, any letter case).
bool names_companions(std::string_view name);

// The companions of the model `name` (its kind taken from its extension),
// each once, in the order the model names them (a glTF's buffers, then its
// images). Only relative references that stay inside the model's folder
// count: data URIs, URIs with a scheme, absolute paths and paths with a ".."
// component or a NUL are passed over. Bytes that are not such a model give
// none. A material library's own pictures are its companions in turn.
std::vector<Companion> model_companions(std::string_view name, std::span<const std::uint8_t> model);

// The companions of a glTF model.
std::vector<Companion> model_companions(std::span<const std::uint8_t> model);

// The folder part of an archive entry name, with its trailing "/" ("" for a
// name at the root).
std::string_view entry_folder(std::string_view name);

// True when the data is compressed already, so that deflating it again would
// cost time and save next to nothing: ZIP archives (GDTF, MVR), PNG, JPEG,
// GIF and WebP pictures, and binary glTF whose pictures hold most of it.
bool is_compressed_data(std::span<const std::uint8_t> data);

}  // namespace quarvine::mvr
