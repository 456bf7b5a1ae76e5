/*
 * Orders two triples by their first unequal pair, so (2, 0, 0) beats (1, 9, 9).
 */
#include "plugin/version_compare.h"

bool tripleAtLeast(int32_t a1, int32_t a2, int32_t a3, int32_t b1, int32_t b2, int32_t b3)
{
    if (a1 != b1) {
        return a1 > b1;
    }
    if (a2 != b2) {
        return a2 > b2;
    }
    return a3 >= b3;
}
