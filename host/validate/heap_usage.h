// How much memory the process holds, measured as the platform allows, for
// the checks that a plug-in gives back what it takes.
#ifndef TALVENOR_HOST_VALIDATE_HEAP_USAGE_H
#define TALVENOR_HOST_VALIDATE_HEAP_USAGE_H

#include <cstddef>
#include <cstdint>

namespace talvenor {

// Natively the bytes allocated from the C heap (mallinfo2: small blocks and
// mapped large ones; the sanitizer's own count under AddressSanitizer); on
// Windows the process's private bytes. Only differences are meaningful.
int64_t heapBytesInUse();

// What heapBytesInUse measures, for reports.
extern const char* const heapMeasureName;

// Whether heapBytesInUse counts bytes, so that a steady growth of a few
// bytes a run over the runs is judged (heap_trend.h): natively; on Windows
// the private bytes count pages, which a few bytes a run move only now and
// then.
#if defined(_WIN32)
constexpr bool heapTrendJudged = false;
#else
constexpr bool heapTrendJudged = true;
#endif

// What a block of the C heap of `size` bytes at `block` adds to
// heapBytesInUse: natively its chunk (malloc_usable_size and the chunk's
// size word; the size itself under AddressSanitizer, which counts what was
// asked for), on Windows its size (the private bytes are pages, only
// roughly a block's).
int64_t heapFootprint(const void* block, size_t size);

// Natively fills the C library's per-thread caches of small freed blocks
// (glibc's tcache, which mallinfo2 counts as in use): filled once before the
// runs, they no longer creep up run by run as blocks of new sizes are freed,
// which would look like a steady growth. Nothing elsewhere.
void primeHeapCaches();

// Natively the process's private bytes beside the heap: its resident
// anonymous pages (/proc/self/statm's resident pages less its shared ones:
// the heap, memory mapped by any route, the touched pages of thread stacks),
// which shows memory the plug-in maps past every call the watch follows;
// -1 where there is no such second measure: on Windows, where
// heapBytesInUse is the private bytes already, and under AddressSanitizer,
// whose allocator keeps the memory a run freed in quarantine.
int64_t privateBytesInUse();

// The least bound a run's growth of the private bytes is held to: pages
// the process touches for the first time (a stack's, the heap's next one)
// move them a little in any run.
constexpr int64_t privateBytesLeastBound = 256 * 1024;

// What privateBytesInUse measures, for reports: the words Windows' heap
// measure has too.
extern const char* const privateMeasureName;

} // namespace talvenor

#endif
