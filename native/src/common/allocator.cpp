#include "common/allocator.hpp"

#include <malloc.h>

namespace quarvine::common {

void keep_heap_lean() {
    (void)mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    (void)mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

void release_free_memory() { (void)malloc_trim(0); }

}  // namespace quarvine::common
