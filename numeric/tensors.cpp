// f3tensor, c3tensor and their releases.
#include <stdlib.h>

#include "numeric/arrays.h"
#include "numeric/index_range.h"

namespace numeric {

namespace {

// What differs between the tensor routines besides the element type: the name given in range
// errors and one message for each of the three allocations.
struct TensorTexts {
    const char* routine;
    const char* rowTableFailure;
    const char* planeTableFailure;
    const char* blockFailure;
};

template <typename T>
T*** allocateTensor(int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh, int32_t depLow, int32_t depHigh,
    const TensorTexts& texts)
{
    // Every size is checked before the first allocation. Three 32-bit extents
    // can multiply past even a 64-bit size_t.
    const char* routine = texts.routine;
    const size_t nrow = rangeExtent(rowLow, rowHigh, routine);
    const size_t ncol = rangeExtent(colLow, colHigh, routine);
    const size_t ndep = rangeExtent(depLow, depHigh, routine);
    const size_t nplane = checkedProduct(nrow, ncol, routine);
    const size_t rowBytes = checkedProduct(nrow, sizeof(T**), routine);
    const size_t planeBytes = checkedProduct(nplane, sizeof(T*), routine);
    const size_t blockBytes = checkedProduct(checkedProduct(nplane, ndep, routine), sizeof(T), routine);

    T*** rows = static_cast<T***>(malloc(rowBytes));
    if (rows == nullptr) {
        numeric_error(texts.rowTableFailure);
    }
    T** planes = static_cast<T**>(malloc(planeBytes));
    if (planes == nullptr) {
        numeric_error(texts.planeTableFailure);
    }
    T* block = static_cast<T*>(malloc(blockBytes));
    if (block == nullptr) {
        numeric_error(texts.blockFailure);
    }

    // Row r owns the ncol plane entries from entry (r - rowLow) * ncol; plane
    // entries, taken in order, step through the block by ndep elements.
    linkRows(rows, nrow, planes, ncol, colLow);
    // One call over all nplane entries suffices, because planes of neighbouring rows are adjacent
    // in the block too.
    linkRows(planes, nplane, block, ndep, depLow);
    return displaced(rows, -static_cast<int64_t>(rowLow));
}

// Recovers the three malloc addresses from the handle alone: entry 0 of each table points at the
// start of the next block, less the low bound that is added back here. With another low bound than
// the allocation's, free would get an address malloc never returned.
template <typename T> void releaseTensor(T*** t, int32_t rowLow, int32_t colLow, int32_t depLow)
{
    T*** rows = displaced(t, rowLow);
    T** planes = displaced(rows[0], colLow);
    // The order matters: the block's address is read from planes and that of planes from rows, so
    // each table must outlive what it leads to.
    free(displaced(planes[0], depLow));
    free(planes);
    free(rows);
}

const TensorTexts f3tensorTexts = {"f3tensor", "allocation failure 1 in f3tensor()",
    "allocation failure 2 in f3tensor()", "allocation failure 3 in f3tensor()"};
const TensorTexts c3tensorTexts = {"c3tensor", "allocation failure 1 in c3tensor()",
    "allocation failure 2 in c3tensor()", "allocation failure 3 in c3tensor()"};

} // namespace

float*** f3tensor(int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh, int32_t depLow, int32_t depHigh)
{
    return allocateTensor<float>(rowLow, rowHigh, colLow, colHigh, depLow, depHigh, f3tensorTexts);
}

// Elements are one byte, so the block's byte size equals its element count.
unsigned char*** c3tensor(
    int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh, int32_t depLow, int32_t depHigh)
{
    return allocateTensor<unsigned char>(rowLow, rowHigh, colLow, colHigh, depLow, depHigh, c3tensorTexts);
}

void release_f3tensor(float*** t, int32_t rowLow, int32_t, int32_t colLow, int32_t, int32_t depLow, int32_t)
{
    releaseTensor(t, rowLow, colLow, depLow);
}

void release_c3tensor(unsigned char*** t, int32_t rowLow, int32_t, int32_t colLow, int32_t, int32_t depLow, int32_t)
{
    releaseTensor(t, rowLow, colLow, depLow);
}

} // namespace numeric
