// Feeds arbitrary bytes to the ZIP reader: opening, lookup and reading every
// entry must fail cleanly, never crash, hang or run out of memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zip/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = quarvine::zip::Archive::open_memory(std::vector<std::uint8_t>(data, data + size));
    if (!archive) return 0;
    for (std::size_t i = 0; i < archive->size() && i < 64; ++i) {
        const auto& e = archive->entry(i);
        (void)archive->find(e.name);
        // A small cap keeps inflation bombs quick; the limit path is the same.
        (void)archive->read(i, 1 << 20);
    }
    return 0;
}
