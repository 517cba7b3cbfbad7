#include "gdtf/footprint.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace quarvine::gdtf {

namespace {

// Decodes the UTF-8 character at s[i] (length in `len`); U+FFFD for a
// malformed byte, which is no white space.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    len = 1;
    if (c < 0x80) return c;
    std::size_t need = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (need == 0 || i + need > s.size()) return 0xFFFD;
    std::uint32_t cp = c & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    len = need;
    return cp;
}

// Unicode's White_Space property.
bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
    for (;;) {
        if (s.empty()) return s;
        std::size_t len;
        if (!is_white_space(decode_at(s, 0, len))) break;
        s.remove_prefix(len);
    }
    for (;;) {
        if (s.empty()) return s;
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t len;
        std::uint32_t cp = decode_at(s, start, len);
        if (start + len != s.size() || !is_white_space(cp)) break;
        s.remove_suffix(len);
    }
    return s;
}

using ReferenceTable = std::unordered_map<std::string_view, std::vector<DmxSlot>>;

// Every GeometryReference below `list`, at any depth and below any kind of
// geometry (pixels under a beam count too), adds its breaks under the name
// of the geometry it refers to.
void collect_reference_breaks(const std::vector<GeometryElement>& list, ReferenceTable& table) {
    for (const auto& element : list) {
        if (element.kind == GeometryKind::geometry_reference) {
            const auto& reference = std::get<GeometryReference>(element.record);
            auto& slots = table[reference.geometry];
            for (const auto& b : reference.breaks)
                slots.push_back(
                    {parse_u32_trimmed(b.dmx_break).value_or(1), parse_u32_trimmed(b.dmx_offset).value_or(1)});
        }
        collect_reference_breaks(element.children(), table);
    }
}

void channel_dmx_slots(const DMXChannel& channel, const ReferenceTable& table, std::vector<DmxSlot>& out) {
    std::vector<std::uint32_t> offsets;
    std::string_view rest = channel.offset;
    for (;;) {
        auto comma = rest.find(',');
        if (auto n = parse_u32_trimmed(rest.substr(0, comma))) offsets.push_back(*n);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (auto it = table.find(channel.geometry); it != table.end()) {
        // Shifted per instance. Offsets and reference offsets of 0 would give
        // a slot before the first address, and large ones a slot past the
        // last: such slots cannot exist and are dropped, not wrapped.
        for (const auto& reference : it->second)
            for (auto o : offsets) {
                std::int64_t shifted = std::int64_t{o} + std::int64_t{reference.offset} - 1;
                if (shifted < 0 || shifted > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) continue;
                out.push_back({reference.dmx_break, static_cast<std::uint32_t>(shifted)});
            }
        return;
    }
    std::uint32_t dmx_break = parse_u32_trimmed(channel.dmx_break).value_or(1);
    for (auto o : offsets) out.push_back({dmx_break, o});
}

}  // namespace

std::optional<std::uint32_t> parse_u32_trimmed(std::string_view text) {
    text = trim_white_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<DmxSlot> mode_dmx_slots(const DMXMode& mode, const std::vector<GeometryElement>& top_level) {
    std::vector<DmxSlot> slots;
    if (!mode.channels) return slots;
    ReferenceTable table;
    for (const auto& element : top_level)
        if ((element.kind == GeometryKind::geometry || element.kind == GeometryKind::axis) &&
            std::get<Geometry>(element.record).name == mode.geometry)
            collect_reference_breaks(std::get<Geometry>(element.record).children, table);
    for (const auto& channel : mode.channels->channel) channel_dmx_slots(channel, table, slots);
    return slots;
}

std::uint32_t mode_channel_count(const DMXMode& mode, const std::vector<GeometryElement>& top_level) {
    auto slots = mode_dmx_slots(mode, top_level);
    if (slots.empty()) return 0;
    std::uint32_t lowest = std::min_element(slots.begin(), slots.end(), [](auto& a, auto& b) {
                               return a.dmx_break < b.dmx_break;
                           })->dmx_break;
    std::uint32_t count = 0;
    for (const auto& s : slots)
        if (s.dmx_break == lowest) count = std::max(count, s.offset);
    return count;
}

}  // namespace quarvine::gdtf
