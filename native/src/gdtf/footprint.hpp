// The DMX footprint of a mode: the addresses its channels occupy, with the
// channels of referenced geometries shifted through the Break entries of the
// geometry references below the mode's geometry.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gdtf/description.hpp"

namespace quarvine::gdtf {

struct DmxSlot {
    std::uint32_t dmx_break = 0;
    std::uint32_t offset = 0;  // counted from 1
    bool operator==(const DmxSlot&) const = default;
};

// A decimal unsigned 32-bit number with optional "+", leading zeros allowed,
// after removing Unicode white space at both ends; nullopt for anything else.
std::optional<std::uint32_t> parse_u32_trimmed(std::string_view text);

// Every slot of the mode's channels, in channel order.
std::vector<DmxSlot> mode_dmx_slots(const DMXMode& mode, const std::vector<GeometryElement>& top_level);

// The highest offset used in the lowest break that the mode uses; 0 without
// any slot.
std::uint32_t mode_channel_count(const DMXMode& mode, const std::vector<GeometryElement>& top_level);

}  // namespace quarvine::gdtf
