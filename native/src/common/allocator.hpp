// How the process's allocator gives memory back.
#pragma once

namespace quarvine::common {

// Fixes glibc's thresholds, before any thread starts. Left to itself, the
// allocator raises them after the first large block is freed, so later large
// blocks come from the arenas and stay there when freed: every worker thread
// has an arena of its own, and each command that ran on another worker (an
// import, a GDTF parse) left its whole peak behind. Fixed, blocks from 256 KiB
// are mapped and unmapped on their own, and an arena's free top beyond 1 MiB
// goes back to the system.
void keep_heap_lean();

// Gives the processes started from here on (the web view's content and
// network processes) the same thresholds, through glibc's tunables, which a
// process reads as it starts: left to itself, the web process kept some
// 80 MiB of freed memory after a few shows had been opened and left. A
// GLIBC_TUNABLES the user set is kept as it is. Before any thread starts.
void keep_child_heaps_lean();

// Gives the pages of freed memory in every arena back to the system; for the
// end of a command that made and freed a large working set. It walks every
// arena (a millisecond or two), so small commands do without.
void release_free_memory();

}  // namespace quarvine::common
