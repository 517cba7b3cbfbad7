/*
 * Applies one pair of malloc thresholds to this process through mallopt and to later child
 * processes through the environment, and trims free memory on request.
 */
#include "common/allocator.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string>

namespace quarvine::common {

namespace {
constexpr int kMmapThreshold = 256 * 1024;
constexpr int kTrimThreshold = 1024 * 1024;
}  // namespace

void keep_heap_lean() {
    (void)mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void keep_child_heaps_lean() {
    // Yields glibc.malloc.mmap_threshold=262144:glibc.malloc.trim_threshold=1048576, with the
    // colon separating the two tunables.
    const std::string tunables = "glibc.malloc.mmap_threshold=" + std::to_string(kMmapThreshold) +
                                 ":glibc.malloc.trim_threshold=" + std::to_string(kTrimThreshold);
    (void)setenv("GLIBC_TUNABLES", tunables.c_str(), 0);
}

void release_free_memory() { (void)malloc_trim(0); }

}  // namespace quarvine::common
