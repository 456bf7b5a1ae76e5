// Helpers shared by the array routines: the size of an index range, checked
// before anything is allocated, and the displacement of handles.
#ifndef CHROMIRA_NUMERIC_INDEX_RANGE_H
#define CHROMIRA_NUMERIC_INDEX_RANGE_H

#include <stddef.h>
#include <stdint.h>

namespace numeric {

// The number of elements in low..high. A high bound below its low bound, or
// an extent that does not fit size_t (on 32-bit targets a range can span
// 2^32 elements), is reported through numeric_error and names `routine`:
// "invalid index range in <routine>()" or "index range too large in <routine>()".
size_t rangeExtent(int32_t low, int32_t high, const char* routine);

// a * b, or "index range too large in <routine>()" when the product does
// not fit size_t. Every element count and byte size of an allocation goes
// through here, so an overflowed size never reaches malloc.
size_t checkedProduct(size_t a, size_t b, const char* routine);

// The address `count` elements after `p` (before it when count < 0).
// Handles point -low elements away from their storage, usually outside any
// object, and pointer arithmetic that leaves its object is undefined (the
// sanitizers flag it when it wraps around the address space). The address is
// therefore computed on integers, where wrap-around is defined; a subscript
// with an index in range then lands back inside the storage.
template <typename T> inline T* displaced(T* p, int64_t count)
{
    const uintptr_t bytes = static_cast<uintptr_t>(count) * static_cast<uintptr_t>(sizeof(T));
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p) + bytes);
}

// Points table[0..count-1] at `count` adjacent rows of `rowLength` elements
// each, the first starting at `first`, every handle displaced so that index
// `low` is the first element of its row.
template <typename T> inline void linkRows(T** table, size_t count, T* first, size_t rowLength, int32_t low)
{
    T* rowStart = first;
    for (size_t r = 0; r < count; ++r, rowStart += rowLength) {
        table[r] = displaced(rowStart, -static_cast<int64_t>(low));
    }
}

} // namespace numeric

#endif // CHROMIRA_NUMERIC_INDEX_RANGE_H
