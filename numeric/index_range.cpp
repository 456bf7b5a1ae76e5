#include "numeric/index_range.h"

#include <stdio.h>

#include "numeric/arrays.h"

namespace numeric {

namespace {

[[noreturn]] void rangeError(const char* what, const char* routine)
{
    char message[96];
    snprintf(message, sizeof message, "%s in %s()", what, routine);
    numeric_error(message);
}

} // namespace

size_t rangeExtent(int32_t low, int32_t high, const char* routine)
{
    if (high < low) {
        rangeError("invalid index range", routine);
    }
    // At most 2^32, which needs 64 bits; only additions, so 32-bit targets
    // need no helper routines from a runtime library.
    const uint64_t extent = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1u;
    const size_t narrowed = static_cast<size_t>(extent);
    if (narrowed != extent) {
        rangeError("index range too large", routine);
    }
    return narrowed;
}

size_t checkedProduct(size_t a, size_t b, const char* routine)
{
    if (a != 0 && b > SIZE_MAX / a) {
        rangeError("index range too large", routine);
    }
    return a * b;
}

} // namespace numeric
