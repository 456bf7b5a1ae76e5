// matrix, dmatrix, imatrix and their releases.
#include <stdlib.h>

#include "numeric/arrays.h"
#include "numeric/index_range.h"

namespace numeric {

namespace {

// The three element types share one layout and, by long-standing convention,
// the failure texts of matrix().
template <typename T>
T** allocateMatrix(int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh, const char* routine)
{
    // Every size is checked before the first allocation.
    const size_t nrow = rangeExtent(rowLow, rowHigh, routine);
    const size_t ncol = rangeExtent(colLow, colHigh, routine);
    const size_t tableBytes = checkedProduct(nrow, sizeof(T*), routine);
    const size_t blockBytes = checkedProduct(checkedProduct(nrow, ncol, routine), sizeof(T), routine);

    T** table = static_cast<T**>(malloc(tableBytes));
    if (table == nullptr) {
        numeric_error("allocation failure 1 in matrix()");
    }
    T* block = static_cast<T*>(malloc(blockBytes));
    if (block == nullptr) {
        numeric_error("allocation failure 2 in matrix()");
    }

    // Rows are adjacent: each starts right after the last element of the one before.
    linkRows(table, nrow, block, ncol, colLow);
    return displaced(table, -static_cast<int64_t>(rowLow));
}

template <typename T> void releaseMatrix(T** m, int32_t rowLow, int32_t colLow)
{
    T** table = displaced(m, rowLow);
    free(displaced(table[0], colLow));
    free(table);
}

} // namespace

float** matrix(int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh)
{
    return allocateMatrix<float>(rowLow, rowHigh, colLow, colHigh, "matrix");
}

double** dmatrix(int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh)
{
    return allocateMatrix<double>(rowLow, rowHigh, colLow, colHigh, "dmatrix");
}

int** imatrix(int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh)
{
    return allocateMatrix<int>(rowLow, rowHigh, colLow, colHigh, "imatrix");
}

void release_matrix(float** m, int32_t rowLow, int32_t, int32_t colLow, int32_t)
{
    releaseMatrix(m, rowLow, colLow);
}

void release_dmatrix(double** m, int32_t rowLow, int32_t, int32_t colLow, int32_t)
{
    releaseMatrix(m, rowLow, colLow);
}

void release_imatrix(int** m, int32_t rowLow, int32_t, int32_t colLow, int32_t)
{
    releaseMatrix(m, rowLow, colLow);
}

} // namespace numeric
