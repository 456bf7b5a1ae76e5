// The one wrapper around the heap for test programs, fuzzers and benchmarks:
// it watches the allocations a stretch of code (a run) makes, can make one of
// them fail, records the calls, and gives back what a run keeps by design.
//
// A program that uses it links run_allocations.cpp (the chromira_heap_wrap
// target) with
//   -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free
// so that the heap calls made from the program's own objects (the plug-in's
// among them) pass through the wrappers; the C++ library's own allocations
// do not. The wrappers allocate nothing themselves while they record.
#ifndef CHROMIRA_TESTS_SUPPORT_RUN_ALLOCATIONS_H
#define CHROMIRA_TESTS_SUPPORT_RUN_ALLOCATIONS_H

#include <cstddef>

// One call of a wrapped heap function.
struct HeapCall {
    enum Function { Malloc, Calloc, Realloc, Free };
    Function function;
    size_t size;  // bytes asked for (count * size for calloc); 0 for free
    void* block;  // the block given to realloc or free, else null
    void* result; // what the caller got back; null for free and failures
};

// The calls recorded at most; later ones are still counted.
constexpr size_t heapCallCapacity = 64;

// Starts watching from now: counts and records every heap call, and makes
// allocation number `failAt` (counted from 1; malloc, calloc and realloc
// count, free does not) return null. 0 fails none.
void watchRunAllocations(size_t failAt = 0);
// Stops watching; what was seen stays readable until the next watch.
void stopWatchingRunAllocations();
// Allocations asked for since the watch began, the failed one included.
size_t runAllocationCount();
// True when the allocation to fail was asked for (and failed).
bool runAllocationFailed();
// The heap calls seen (the first heapCallCapacity), and how many were made.
const HeapCall* runHeapCalls();
size_t runHeapCallCount();

// While watching, also writes one line per allocation to standard error:
// "malloc(<size>)", with " refused" after the failed one. For death-test
// children, whose standard error the parent matches.
void traceRunAllocations(bool on);

// For programs that run the tool many times in one process: notes the blocks
// allocated from beginRunAllocations on, and releaseRunAllocations stops
// noting and frees those still live; it returns how many there were.
void beginRunAllocations();
size_t releaseRunAllocations();

#endif
