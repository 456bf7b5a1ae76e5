// Gives back the blocks a tool run keeps by design, for programs that run
// the tool many times in one process (fuzzers, benchmarks).
//
// A program that uses this links run_allocations.cpp with
//   -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free
// so that the plug-in's allocations pass through the wrappers, which note
// the blocks allocated between beginRunAllocations and
// releaseRunAllocations and free those still live at the end.
#ifndef CHROMIRA_TESTS_SUPPORT_RUN_ALLOCATIONS_H
#define CHROMIRA_TESTS_SUPPORT_RUN_ALLOCATIONS_H

#include <cstddef>

// Starts noting the blocks allocated from now on.
void beginRunAllocations();
// Stops noting and frees every noted block that is still live; returns how
// many there were.
size_t releaseRunAllocations();

#endif
