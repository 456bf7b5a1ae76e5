// submatrix, convert_matrix and their releases: row tables into storage that
// belongs to the caller.
#include <stdlib.h>

#include "numeric/arrays.h"
#include "numeric/index_range.h"

namespace numeric {

float** submatrix(float** source, int32_t oldRowLow, int32_t oldRowHigh, int32_t oldColLow, int32_t /*oldColHigh*/,
    int32_t newRowLow, int32_t newColLow)
{
    const size_t nrow = rangeExtent(oldRowLow, oldRowHigh, "submatrix");
    float** view = static_cast<float**>(malloc(checkedProduct(nrow, sizeof(float*), "submatrix")));
    if (view == nullptr) {
        numeric_error("allocation failure in submatrix()");
    }

    // view[newRowLow + i] is source row oldRowLow + i, shifted so that column
    // newColLow of the view is column oldColLow of the source.
    const int64_t columnShift = static_cast<int64_t>(oldColLow) - newColLow;
    float** sourceRow = displaced(source, oldRowLow);
    for (size_t i = 0; i < nrow; ++i) {
        view[i] = displaced(sourceRow[i], columnShift);
    }
    return displaced(view, -static_cast<int64_t>(newRowLow));
}

float** convert_matrix(float* first, int32_t rowLow, int32_t rowHigh, int32_t colLow, int32_t colHigh)
{
    const size_t nrow = rangeExtent(rowLow, rowHigh, "convert_matrix");
    const size_t ncol = rangeExtent(colLow, colHigh, "convert_matrix");
    // No block of more than size_t bytes can exist to be viewed.
    checkedProduct(checkedProduct(nrow, ncol, "convert_matrix"), sizeof(float), "convert_matrix");
    float** view = static_cast<float**>(malloc(checkedProduct(nrow, sizeof(float*), "convert_matrix")));
    if (view == nullptr) {
        numeric_error("allocation failure in convert_matrix()");
    }

    linkRows(view, nrow, first, ncol, colLow);
    return displaced(view, -static_cast<int64_t>(rowLow));
}

void release_submatrix(float** view, int32_t rowLow, int32_t, int32_t, int32_t)
{
    free(displaced(view, rowLow));
}

void release_convert_matrix(float** view, int32_t rowLow, int32_t, int32_t, int32_t)
{
    free(displaced(view, rowLow));
}

} // namespace numeric
