#include "gdtf/footprint.hpp"

#include <algorithm>
#include <limits>
#include <optional>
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

// The offsets of "1,2" and the like; parts that are no number are dropped.
std::vector<std::uint32_t> channel_offsets(const DMXChannel& channel) {
    std::vector<std::uint32_t> offsets;
    std::string_view rest = channel.offset;
    for (;;) {
        auto comma = rest.find(',');
        if (auto n = parse_u32_trimmed(rest.substr(0, comma))) offsets.push_back(*n);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return offsets;
}

void channel_dmx_slots(const DMXChannel& channel, const ReferenceTable& table, std::vector<DmxSlot>& out) {
    const std::vector<std::uint32_t> offsets = channel_offsets(channel);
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

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// The Break entries of the references to one geometry, by break: the
// distinct reference offsets of each break in ascending order. A channel of
// that geometry at offset o has the slot (b, o + r - 1) for every offset r of
// break b, except the impossible ones (below 1 or past the 32-bit range).
struct ReferenceGroup {
    std::vector<std::uint32_t> breaks;                // ascending
    std::vector<std::vector<std::uint32_t>> offsets;  // per break, ascending, distinct
    std::vector<std::uint32_t> prefix_min;            // smallest offset of breaks[0..i]
    std::size_t first_positive = 0;                   // first break holding an offset of 1 or more

    explicit ReferenceGroup(const std::vector<DmxSlot>& slots) {
        std::vector<DmxSlot> sorted = slots;
        std::sort(sorted.begin(), sorted.end(), [](const DmxSlot& a, const DmxSlot& b) {
            return a.dmx_break != b.dmx_break ? a.dmx_break < b.dmx_break : a.offset < b.offset;
        });
        for (const auto& s : sorted) {
            if (breaks.empty() || breaks.back() != s.dmx_break) {
                breaks.push_back(s.dmx_break);
                offsets.emplace_back();
            }
            if (offsets.back().empty() || offsets.back().back() != s.offset) offsets.back().push_back(s.offset);
        }
        std::uint32_t low = std::numeric_limits<std::uint32_t>::max();
        for (const auto& o : offsets) prefix_min.push_back(low = std::min(low, o.front()));
        first_positive = breaks.size();
        for (std::size_t i = 0; i < offsets.size(); ++i)
            if (offsets[i].back() >= 1) {
                first_positive = i;
                break;
            }
    }

    // The index of the lowest break in which offset o has a slot, or size().
    std::size_t lowest_break(std::uint32_t o) const {
        if (o == 0) return first_positive;  // needs a reference offset of 1 or more
        // Needs a reference offset r with o + r - 1 within range: r <= max - o + 1.
        const std::uint64_t top = kMaxU32 + 1 - o;
        auto it = std::partition_point(prefix_min.begin(), prefix_min.end(), [&](std::uint32_t m) { return m > top; });
        return static_cast<std::size_t>(it - prefix_min.begin());
    }

    // The highest shifted offset of o in break index i, if it has one there.
    std::optional<std::uint32_t> highest(std::size_t i, std::uint32_t o) const {
        const auto& r = offsets[i];
        if (o == 0) {
            if (r.back() == 0) return std::nullopt;
            return r.back() - 1;
        }
        const std::uint64_t top = kMaxU32 + 1 - o;
        auto it = std::upper_bound(r.begin(), r.end(), top, [](std::uint64_t t, std::uint32_t v) { return t < v; });
        if (it == r.begin()) return std::nullopt;
        return static_cast<std::uint32_t>(std::uint64_t{o} + *std::prev(it) - 1);
    }
};

}  // namespace

// The same count as the highest offset of mode_dmx_slots in its lowest break,
// without making the slots: a mode whose channels belong to a geometry that
// many references place has channels times references slots (20,000 of
// each made 400 million of them, 35 s and 4 GB for a 166 kB file). Each
// channel instead looks its references up by break, in logarithmic time.
std::uint32_t mode_channel_count(const DMXMode& mode, const std::vector<GeometryElement>& top_level) {
    if (!mode.channels) return 0;
    ReferenceTable table;
    for (const auto& element : top_level)
        if ((element.kind == GeometryKind::geometry || element.kind == GeometryKind::axis) &&
            std::get<Geometry>(element.record).name == mode.geometry)
            collect_reference_breaks(std::get<Geometry>(element.record).children, table);
    std::unordered_map<std::string_view, ReferenceGroup> groups;
    for (const auto& [name, slots] : table) groups.emplace(name, ReferenceGroup(slots));

    struct Channel {
        const ReferenceGroup* group;  // null: not a referenced geometry's channel
        std::uint32_t dmx_break;      // its own break when group is null
        std::vector<std::uint32_t> offsets;
    };
    std::vector<Channel> channels;
    channels.reserve(mode.channels->channel.size());
    for (const auto& c : mode.channels->channel) {
        auto it = groups.find(c.geometry);
        channels.push_back({it == groups.end() ? nullptr : &it->second, parse_u32_trimmed(c.dmx_break).value_or(1),
                            channel_offsets(c)});
    }

    // The lowest break any slot lies in.
    std::optional<std::uint32_t> lowest;
    for (const auto& c : channels) {
        if (c.offsets.empty()) continue;
        if (!c.group) {
            lowest = std::min(lowest.value_or(c.dmx_break), c.dmx_break);
            continue;
        }
        for (auto o : c.offsets)
            if (auto i = c.group->lowest_break(o); i < c.group->breaks.size())
                lowest = std::min(lowest.value_or(c.group->breaks[i]), c.group->breaks[i]);
    }
    if (!lowest) return 0;

    // The highest offset in that break.
    std::uint32_t count = 0;
    for (const auto& c : channels) {
        if (!c.group) {
            if (c.dmx_break == *lowest)
                for (auto o : c.offsets) count = std::max(count, o);
            continue;
        }
        const auto& b = c.group->breaks;
        auto at = std::lower_bound(b.begin(), b.end(), *lowest);
        if (at == b.end() || *at != *lowest) continue;
        const auto i = static_cast<std::size_t>(at - b.begin());
        for (auto o : c.offsets)
            if (auto h = c.group->highest(i, o)) count = std::max(count, *h);
    }
    return count;
}

}  // namespace quarvine::gdtf
