// Feeds arbitrary bytes to the ZIP reader: opening, lookup and reading every
// entry must fail cleanly, never crash, hang or run out of memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zip/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = quarvine::zip::Archive::open_memory(std::vector<std::uint8_t>(data, data + size));
    if (!archive) return 0;
    for (std::size_t i = 0; i < archive->size() && i < 64; ++i) {
        const auto& e = archive->entry(i);
        (void)archive->find(e.name);
        // A small cap keeps inflation bombs quick; the limit path is the same.
        auto whole = archive->read(i, 1 << 20);
        // No compressed entry yields more than it declares, nor past the
        // ratio bound; the declaration check never admits what a read refuses
        // for its declaration.
        if (whole && e.method != 0) {
            if (whole->size() > e.uncompressed_size) __builtin_trap();
            if (whole->size() > quarvine::zip::kRatioFloor &&
                whole->size() / quarvine::zip::kMaxInflationRatio > e.compressed_size)
                __builtin_trap();
        }
        if (whole && !archive->check_declared(i, 1 << 20)) __builtin_trap();
        // A streamed read gives the same bytes, or fails too (not always with the
        // same text: a damaged stream that also overruns its declared size is
        // caught by whichever check the read's buffer sizes reach first).
        auto opened = archive->open_entry(i);
        if (!opened) continue;
        std::vector<std::uint8_t> streamed;
        auto n = archive->read_to(
            *opened,
            [&](std::span<const std::uint8_t> piece) {
                if (piece.size() > (256u << 10)) __builtin_trap();
                streamed.insert(streamed.end(), piece.begin(), piece.end());
                return quarvine::Expected<void>{};
            },
            1 << 20);
        if (bool(n) != bool(whole)) __builtin_trap();
        if (n && (streamed != *whole || *n != whole->size())) __builtin_trap();
    }
    return 0;
}
