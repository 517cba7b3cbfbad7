// Feeds arbitrary bytes to the XML pull reader in both of its modes, walking
// every attribute and decoding every value and text, and skipping every other
// element, so the lazy paths are exercised as well as the eager ones; then
// through the fixture description reader and summary, its main consumer.
// Two bounded paths are checked against a plain reference: repeated
// attributes (found through a hash past the first few) and the DMX footprint
// (counted without making the slots).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gdtf/description.hpp"
#include "gdtf/footprint.hpp"
#include "gdtf/summary.hpp"
#include "xml/pull_reader.hpp"

namespace xml = quarvine::xml;

namespace {

void walk(std::string_view doc, bool expand, bool skip_some) {
    xml::ReaderOptions options;
    options.expand_empty_elements = expand;
    xml::PullReader reader(doc, options);
    std::size_t starts = 0;
    for (std::size_t guard = 0; guard <= doc.size() + 2; ++guard) {
        auto ev = reader.next();
        if (!ev || ev->is_eof()) return;
        if (ev->is_start() || ev->is_empty()) {
            auto attrs = ev->attributes();
            std::vector<std::string_view> names;  // every well-formed name so far
            while (auto a = attrs.next()) {
                if (*a) (void)(*a)->value();
                // A repeat is an error exactly when the name came before.
                if (*a) {
                    if (std::find(names.begin(), names.end(), (*a)->name) != names.end()) __builtin_trap();
                    names.push_back((*a)->name);
                } else if (a->error().find("duplicated attribute") != std::string::npos && names.empty()) {
                    __builtin_trap();
                }
            }
            if (ev->is_start() && skip_some && (++starts % 3) == 0) {
                if (!reader.skip_element()) return;
            }
        } else if (ev->is_text() || ev->is_cdata()) {
            (void)ev->text();
        }
    }
    __builtin_trap();  // every event consumes input: the loop must end
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view doc(reinterpret_cast<const char*>(data), size);
    walk(doc, false, false);
    walk(doc, true, true);
    (void)quarvine::gdtf::gdtf_description_to_json(doc);

    namespace gdtf = quarvine::gdtf;
    auto ft = gdtf::read_fixture_description(doc);
    if (ft && ft->dmx_modes) {
        static const std::vector<gdtf::GeometryElement> kNone;
        const auto& top = ft->geometries ? ft->geometries->elements : kNone;
        for (const auto& mode : ft->dmx_modes->mode) {
            // The reference: every slot made, the highest offset in the lowest break.
            auto slots = gdtf::mode_dmx_slots(mode, top);
            std::uint32_t expected = 0;
            if (!slots.empty()) {
                auto low = std::min_element(slots.begin(), slots.end(), [](auto& a, auto& b) {
                               return a.dmx_break < b.dmx_break;
                           })->dmx_break;
                for (const auto& slot : slots)
                    if (slot.dmx_break == low) expected = std::max(expected, slot.offset);
            }
            if (gdtf::mode_channel_count(mode, top) != expected) __builtin_trap();
        }
    }
    return 0;
}
