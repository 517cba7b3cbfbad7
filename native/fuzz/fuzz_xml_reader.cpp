// Feeds arbitrary bytes to the XML pull reader in both of its modes, walking
// every attribute and decoding every value and text, and skipping every other
// element, so the lazy paths are exercised as well as the eager ones; then
// through the fixture description reader and summary, its main consumer.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
            while (auto a = attrs.next())
                if (*a) (void)(*a)->value();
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
    return 0;
}
