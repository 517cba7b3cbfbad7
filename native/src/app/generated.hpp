// Data the build generates into the executable: the web UI and the icons.
#pragma once

#include <cstdint>
#include <span>

#include "shell/assets.hpp"

namespace quarvine::generated {

const shell::AssetTable& embedded_assets();
// The window icon: a 512 x 512 RGBA PNG.
std::span<const std::uint8_t> window_icon_png();
// The default window icon: 32 x 32 RGBA pixels.
std::span<const std::uint8_t> default_icon_rgba();

}  // namespace quarvine::generated
