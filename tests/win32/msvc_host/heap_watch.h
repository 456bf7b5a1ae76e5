// Watches the heap calls of a loaded module: its import table slots for
// malloc, calloc, realloc and free (from ucrtbase.dll) are rewritten to lead
// through this program, which keeps the blocks the module allocated and
// notes every release or reallocation of a block it did not.
#ifndef CHROMIRA_TESTS_WIN32_MSVC_HOST_HEAP_WATCH_H
#define CHROMIRA_TESTS_WIN32_MSVC_HOST_HEAP_WATCH_H

#include "win32_api.h"

namespace heap_watch {

// Rewrites the four slots of `module`; false when one of them is not found.
bool watch(WindowsModule* module);

struct Counts {
    int allocations;          // malloc, calloc and realloc results
    int releases;             // free of a block the module allocated
    int foreignReleases;      // free of a block the module did not allocate
    int foreignReallocations; // realloc of a block the module did not allocate
    const void* lastReleased;
};
const Counts& counts();
void resetCounts();
// Whether `block` was allocated by the module and is not yet released.
bool isLive(const void* block);

} // namespace heap_watch

#endif
