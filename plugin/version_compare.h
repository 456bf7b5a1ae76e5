// Comparison of two version-like triples of integers.
#ifndef CHROMIRA_PLUGIN_VERSION_COMPARE_H
#define CHROMIRA_PLUGIN_VERSION_COMPARE_H

#include <stdint.h>

// True when (a1, a2, a3) is lexicographically greater than or equal to
// (b1, b2, b3): first elements first, then second, then third.
bool tripleAtLeast(int32_t a1, int32_t a2, int32_t a3, int32_t b1, int32_t b2, int32_t b3);

#endif
