// Layout of the index-ranged arrays: where every subscript lands, what views
// share with their source, and the fatal error report. What reaches the heap
// (sizes, failures, releases, refused bounds) is checked in allocation_test.cpp.
#include "numeric/arrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <type_traits>

#include "death_report.h"

namespace {

// Element types: 32-bit integers on every platform, unsigned bytes.
static_assert(std::is_same_v<decltype(numeric::lvector(0, 0)), int32_t*>);
static_assert(std::is_same_v<decltype(numeric::ivector(0, 0)), int*> && sizeof(int) == 4);
static_assert(std::is_same_v<decltype(numeric::imatrix(0, 0, 0, 0)), int**>);
static_assert(std::is_same_v<decltype(numeric::cvector(0, 0)), unsigned char*>);
static_assert(std::is_same_v<decltype(numeric::c3tensor(0, 0, 0, 0, 0, 0)), unsigned char***>);
static_assert(std::is_same_v<decltype(numeric::vector(0, 0)), float*>);
static_assert(std::is_same_v<decltype(numeric::dvector(0, 0)), double*>);
static_assert(std::is_same_v<decltype(numeric::dmatrix(0, 0, 0, 0)), double**>);

// Elements between `base` and `p`, taken on addresses so that a stray handle
// gives a wrong number rather than undefined behaviour in the test.
template <typename T> int64_t elementsFrom(const T* base, const T* p)
{
    // The distance is signed, so an element that lies before `base` gives a negative count. Two
    // floats 12 bytes apart give 3.
    const intptr_t bytes = reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(base);
    return bytes / static_cast<intptr_t>(sizeof(T));
}

int64_t extentOf(int32_t low, int32_t high)
{
    // Both bounds are inclusive, hence the + 1. The subtraction is done in 64 bits because a range
    // may span more than an int32_t can hold: INT32_MIN..INT32_MAX has 2^32 elements. For -3..-1
    // the result is 3.
    return static_cast<int64_t>(high) - low + 1;
}

std::string rangeText(int32_t low, int32_t high)
{
    return std::to_string(low) + ".." + std::to_string(high);
}

// ---- Matrices ---------------------------------------------------------------

struct MatrixRanges {
    int32_t rowLow, rowHigh, colLow, colHigh;
};

// Inclusive bounds, ten elements at most. Besides the plain 1-based case there are negative and
// mixed lows, a single element, a single row and a single column. The last two put one index at
// the top of int32_t and the other at the bottom, where offset arithmetic done in 32 bits would
// overflow.
const MatrixRanges matrixCases[] = {
    {1, 2, 1, 3},
    {0, 2, -1, 1},
    {-3, -1, 4, 6},
    {5, 5, 5, 5},
    {0, 0, 0, 9},
    {0, 9, 0, 0},
    {INT32_MAX - 1, INT32_MAX, INT32_MIN, INT32_MIN + 2},
    {INT32_MIN, INT32_MIN + 2, INT32_MAX - 1, INT32_MAX},
};

// Every m[r][c] is block element (r - rowLow) * ncol + (c - colLow), counted
// from m[rowLow][colLow], and every element can be written (the sanitizers
// catch a block that is too small).
template <typename T>
void expectMatrixLayout(
    T** (*allocate)(int32_t, int32_t, int32_t, int32_t), void (*release)(T**, int32_t, int32_t, int32_t, int32_t))
{
    // T is deduced from both function pointers, so an allocator paired with the release function
    // of another element type does not compile.
    for (const MatrixRanges& c : matrixCases) {
        SCOPED_TRACE("rows " + rangeText(c.rowLow, c.rowHigh) + ", columns " + rangeText(c.colLow, c.colHigh));
        T** m = allocate(c.rowLow, c.rowHigh, c.colLow, c.colHigh);
        const int64_t ncol = extentOf(c.colLow, c.colHigh);
        // All distances are measured from this element, so the check concerns the position of
        // elements relative to each other, whatever address the allocator returned.
        const T* first = &m[c.rowLow][c.colLow];
        // The counters are 64 bits wide because some ranges end at INT32_MAX: an int32_t counter
        // could not step past that bound to end the loop.
        for (int64_t r = c.rowLow; r <= c.rowHigh; ++r) {
            for (int64_t col = c.colLow; col <= c.colHigh; ++col) {
                // With rows -3..-1 and columns 4..6, ncol is 3 and m[-2][5] is expected at (1 * 3)
                // + 1 = 4.
                const int64_t expected = (r - c.rowLow) * ncol + (col - c.colLow);
                // This must be an ASSERT and must come before the write: on a wrong address it
                // leaves the function, so nothing is stored through a stray pointer. It leaves
                // only this helper, so the calling test still goes on to the next element type.
                ASSERT_EQ(elementsFrom(first, &m[r][col]), expected) << "m[" << r << "][" << col << "]";
                m[r][col] = static_cast<T>(expected);
            }
        }
        // Release gets the same bounds as the allocation, since the handle alone does not tell
        // where the ranges start.
        release(m, c.rowLow, c.rowHigh, c.colLow, c.colHigh);
    }
}

TEST(NumericMatrix, RowsAreAdjacentInOneRowMajorBlock)
{
    {
        // The braces end each trace before the next begins, so a failure names only the allocator
        // it belongs to.
        SCOPED_TRACE("matrix");
        expectMatrixLayout(numeric::matrix, numeric::release_matrix);
    }
    {
        SCOPED_TRACE("dmatrix");
        expectMatrixLayout(numeric::dmatrix, numeric::release_dmatrix);
    }
    {
        SCOPED_TRACE("imatrix");
        expectMatrixLayout(numeric::imatrix, numeric::release_imatrix);
    }
}

TEST(NumericMatrix, SecondRowStartsRightAfterFirstRowEnds)
{
    float** m = numeric::matrix(1, 2, 1, 3);
    // With three columns, m[1][3] is block element 2 and m[2][1] is element 3. This states the
    // adjacency directly, without the index formula used above.
    EXPECT_EQ(&m[2][1], &m[1][3] + 1);
    numeric::release_matrix(m, 1, 2, 1, 3);
}

// ---- Views ------------------------------------------------------------------

// The source of the submatrix cases: rows 1..4, columns 1..5, a[r][c] = 10r + c.
class NumericSubmatrix : public ::testing::Test {
protected:
    // Column numbers stay below 10, so 10r + c is different for every element and a wrong value
    // shows which element was read.
    static constexpr int32_t kRowLow = 1, kRowHigh = 4, kColLow = 1, kColHigh = 5;

    // GoogleTest builds a new fixture for each test, so a test may overwrite the source without
    // affecting the next one.
    void SetUp() override
    {
        a = numeric::matrix(kRowLow, kRowHigh, kColLow, kColHigh);
        for (int r = kRowLow; r <= kRowHigh; ++r)
            for (int c = kColLow; c <= kColHigh; ++c)
                a[r][c] = static_cast<float>(10 * r + c);
    }
    // Runs after each test body. The tests release their views themselves and must leave the
    // source allocated for this call.
    void TearDown() override { numeric::release_matrix(a, kRowLow, kRowHigh, kColLow, kColHigh); }

    float** a = nullptr;
};

TEST_F(NumericSubmatrix, ViewCornerIsSourceCorner)
{
    // The arguments after the source are its row range, its column range and the new low bounds.
    // The new high bounds follow from the sizes: 2..3 with a new low of 1 becomes 1..2, which is
    // what the release below is given.
    float** b = numeric::submatrix(a, 2, 3, 2, 3, 1, 1);
    EXPECT_EQ(&b[1][1], &a[2][2]);
    EXPECT_EQ(&b[1][2], &a[2][3]);
    EXPECT_EQ(&b[2][1], &a[3][2]);
    EXPECT_EQ(&b[2][2], &a[3][3]);
    numeric::release_submatrix(b, 1, 2, 1, 2);
}

TEST_F(NumericSubmatrix, EveryViewElementIsItsSourceElement)
{
    struct Case {
        int32_t oldRowLow, oldRowHigh, oldColLow, oldColHigh, newRowLow, newColLow;
    };
    const Case cases[] = {
        {2, 3, 2, 3, 1, 1},   // inner block from 1
        {1, 4, 1, 5, 1, 1},   // whole source, same indices
        {1, 4, 1, 5, 0, 0},   // whole source from 0
        {2, 4, 3, 5, -1, -7}, // negative new bounds
        {3, 3, 1, 5, 10, 20}, // one row, new bounds above the old
        {1, 4, 5, 5, 0, 0},   // one column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("old rows " + rangeText(c.oldRowLow, c.oldRowHigh) + ", old columns " +
                     rangeText(c.oldColLow, c.oldColHigh) + ", new lows " + std::to_string(c.newRowLow) + "/" +
                     std::to_string(c.newColLow));
        float** b =
            numeric::submatrix(a, c.oldRowLow, c.oldRowHigh, c.oldColLow, c.oldColHigh, c.newRowLow, c.newColLow);
        // The view keeps the size of the source range. For old rows 2..4 with new low -1 the high
        // is -1 + 2 = 1, and for old columns 3..5 with new low -7 it is -5.
        const int32_t newRowHigh = c.newRowLow + (c.oldRowHigh - c.oldRowLow);
        const int32_t newColHigh = c.newColLow + (c.oldColHigh - c.oldColLow);
        for (int32_t j = c.newRowLow; j <= newRowHigh; ++j) {
            for (int32_t k = c.newColLow; k <= newColHigh; ++k) {
                // Addresses are compared, not values, so a view that held a copy of the data would
                // fail. In the case with lows -1/-7, b[0][-6] must be a[3][4].
                EXPECT_EQ(&b[j][k], &a[c.oldRowLow + (j - c.newRowLow)][c.oldColLow + (k - c.newColLow)])
                    << "b[" << j << "][" << k << "]";
            }
        }
        // The view is released with its own new bounds, not with the range it was cut from.
        numeric::release_submatrix(b, c.newRowLow, newRowHigh, c.newColLow, newColHigh);
    }
}

TEST_F(NumericSubmatrix, WriteThroughViewChangesSourceAndReleaseLeavesSource)
{
    float** b = numeric::submatrix(a, 2, 3, 2, 3, 1, 1);
    // Old row 2 and column 2 became 1, so b[1][2] is a[2][3] and b[2][1] is a[3][2]. The two
    // places mirror each other, so swapped indices would show.
    b[1][2] = -1.0f;
    b[2][1] = -2.0f;
    numeric::release_submatrix(b, 1, 2, 1, 2);
    // The source is still whole after the view is gone (TearDown releases it).
    for (int r = kRowLow; r <= kRowHigh; ++r) {
        for (int c = kColLow; c <= kColHigh; ++c) {
            // Only the two elements written through the view differ from what SetUp stored.
            const float expected = (r == 2 && c == 3)   ? -1.0f
                                   : (r == 3 && c == 2) ? -2.0f
                                                        : static_cast<float>(10 * r + c);
            EXPECT_EQ(a[r][c], expected) << "a[" << r << "][" << c << "]";
        }
    }
}

TEST(NumericConvertMatrix, ElementsMapOntoRowMajorBlock)
{
    // The block lives on the stack: a release that gave back the viewed storage
    // would be caught by the allocator or the sanitizers.
    float x[12] = {};
    // Each shape covers 6 or 12 elements, so no view reaches beyond the 12 floats of x.
    const MatrixRanges cases[] = {
        {1, 2, 1, 3},
        {0, 1, 0, 2},
        {-1, 0, -5, -3},
        {1, 1, 1, 12},
        {1, 12, 1, 1},
        {3, 5, -2, 1},
    };
    for (const MatrixRanges& c : cases) {
        SCOPED_TRACE("rows " + rangeText(c.rowLow, c.rowHigh) + ", columns " + rangeText(c.colLow, c.colHigh));
        float** m = numeric::convert_matrix(x, c.rowLow, c.rowHigh, c.colLow, c.colHigh);
        const int64_t ncol = extentOf(c.colLow, c.colHigh);
        for (int32_t r = c.rowLow; r <= c.rowHigh; ++r) {
            for (int32_t col = c.colLow; col <= c.colHigh; ++col) {
                // With rows 3..5 and columns -2..1, ncol is 4 and m[4][0] must be x[1 * 4 + 2] =
                // x[6].
                EXPECT_EQ(&m[r][col], &x[(r - c.rowLow) * ncol + (col - c.colLow)]) << "m[" << r << "][" << col << "]";
            }
        }
        numeric::release_convert_matrix(m, c.rowLow, c.rowHigh, c.colLow, c.colHigh);
    }
}

TEST(NumericConvertMatrix, TwoByThreeViewSharesTheBlock)
{
    float x[2][3] = {{1, 2, 3}, {4, 5, 6}};
    // The function takes a pointer to the first element, not an array of rows. A built-in
    // two-dimensional array is already one row-major block, so its first element stands for the
    // whole.
    float** m = numeric::convert_matrix(&x[0][0], 1, 2, 1, 3);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(&m[r][c], &x[r - 1][c - 1]);
    // The view counts from 1 and x from 0, so m[2][3] is x[1][2], the last element.
    m[2][3] = 60;
    EXPECT_EQ(x[1][2], 60);
    numeric::release_convert_matrix(m, 1, 2, 1, 3);
    EXPECT_EQ(x[0][0], 1);
    EXPECT_EQ(x[1][2], 60);
}

// ---- Three-dimensional arrays ------------------------------------------------

struct TensorRanges {
    int32_t rowLow, rowHigh, colLow, colHigh, depLow, depHigh;
};

const TensorRanges tensorCases[] = {
    {0, 1, 0, 1, 0, 1},
    {1, 2, 1, 3, 1, 4},
    {-1, 1, -2, 0, 3, 5},
    {0, 0, 0, 0, 0, 0},
    {0, 2, 0, 0, 0, 3},
    {0, 0, 0, 3, -2, -2},
    {INT32_MAX - 1, INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 2, INT32_MAX},
};

// t[r][c] is plane entry (r - rowLow) * ncol + (c - colLow) of one plane
// table, and t[r][c][d] is block element
// ((r - rowLow) * ncol + (c - colLow)) * ndep + (d - depLow).
template <typename T>
void expectTensorLayout(T*** (*allocate)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t),
    void (*release)(T***, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t))
{
    for (const TensorRanges& c : tensorCases) {
        SCOPED_TRACE("rows " + rangeText(c.rowLow, c.rowHigh) + ", columns " + rangeText(c.colLow, c.colHigh) +
                     ", depths " + rangeText(c.depLow, c.depHigh));
        T*** t = allocate(c.rowLow, c.rowHigh, c.colLow, c.colHigh, c.depLow, c.depHigh);
        const int64_t ncol = extentOf(c.colLow, c.colHigh);
        const int64_t ndep = extentOf(c.depLow, c.depHigh);
        // This points into the table of plane pointers, not at elements, so elementsFrom counts
        // pointers when it is given this base.
        T* const* firstPlane = &t[c.rowLow][c.colLow];
        const T* firstElement = &t[c.rowLow][c.colLow][c.depLow];
        for (int64_t r = c.rowLow; r <= c.rowHigh; ++r) {
            for (int64_t col = c.colLow; col <= c.colHigh; ++col) {
                const int64_t plane = (r - c.rowLow) * ncol + (col - c.colLow);
                // The table slot is checked before the loop below reads the pointer in it.
                ASSERT_EQ(elementsFrom(firstPlane, &t[r][col]), plane) << "t[" << r << "][" << col << "]";
                for (int64_t d = c.depLow; d <= c.depHigh; ++d) {
                    // With ranges 1..2, 1..3 and 1..4, t[2][1][3] lies in plane 1 * 3 + 0 = 3 and
                    // is element 3 * 4 + 2 = 14.
                    const int64_t expected = plane * ndep + (d - c.depLow);
                    ASSERT_EQ(elementsFrom(firstElement, &t[r][col][d]), expected)
                        << "t[" << r << "][" << col << "][" << d << "]";
                    // The largest case has 27 elements, so the stored index is at most 26 and fits
                    // an unsigned char too.
                    t[r][col][d] = static_cast<T>(expected);
                }
            }
        }
        release(t, c.rowLow, c.rowHigh, c.colLow, c.colHigh, c.depLow, c.depHigh);
    }
}

TEST(NumericTensor, PlanesAndElementsAreContiguous)
{
    {
        SCOPED_TRACE("f3tensor");
        expectTensorLayout(numeric::f3tensor, numeric::release_f3tensor);
    }
    {
        SCOPED_TRACE("c3tensor");
        expectTensorLayout(numeric::c3tensor, numeric::release_c3tensor);
    }
}

TEST(NumericTensor, ElementIndexOfTwoCube)
{
    float*** t = numeric::f3tensor(0, 1, 0, 1, 0, 1);
    // t[1][0] is plane 2, so depth 1 is element 2 * 2 + 1 = 5. Below, t[1][1][1] is 3 * 2 + 1 = 7,
    // the last of the eight.
    EXPECT_EQ(&t[1][0][1], &t[0][0][0] + 5);
    EXPECT_EQ(&t[1][1][1], &t[0][0][0] + 7);
    numeric::release_f3tensor(t, 0, 1, 0, 1, 0, 1);

    unsigned char*** b = numeric::c3tensor(0, 1, 0, 1, 0, 1);
    EXPECT_EQ(&b[1][0][1], &b[0][0][0] + 5);
    // A signed byte would read back as -1 here.
    b[1][1][1] = 255; // bytes are unsigned
    EXPECT_EQ(static_cast<int>(b[1][1][1]), 255);
    numeric::release_c3tensor(b, 0, 1, 0, 1, 0, 1);
}

// ---- Fatal error report -----------------------------------------------------

TEST(NumericErrorDeathTest, WritesThreeLinesAndExitsWithOne)
{
    // The empty message still takes its line: the report then has an empty line in the middle.
    const char* messages[] = {"allocation failure 2 in matrix()", "any text at all", ""};
    for (const char* message : messages) {
        SCOPED_TRACE(message);
        // The statement runs in a child process, so the exit does not end the test program. The
        // child's exit status and its stderr are both checked, and the pattern is anchored at both
        // ends.
        EXPECT_EXIT(
            {
                numeric_test::ignoreLeaksFromHere();
                numeric::numeric_error(message);
            },
            ::testing::ExitedWithCode(1), numeric_test::reportPattern(message));
    }
}

void announceExitHandler()
{
    // Written to stderr because that is the stream a death test matches.
    std::fputs("exit handler ran\n", stderr);
}

TEST(NumericErrorDeathTest, EndsThroughNormalExitSoExitHandlersRun)
{
    // Handlers registered with atexit run on exit() but not on abort() or _Exit(), so the extra
    // line proves which way the process ended. It is expected after the report, which is written
    // before the exit begins. The handler is registered in the child alone.
    EXPECT_EXIT(
        {
            numeric_test::ignoreLeaksFromHere();
            std::atexit(announceExitHandler);
            numeric::numeric_error("allocation failure in vector()");
        },
        ::testing::ExitedWithCode(1),
        numeric_test::reportPattern("allocation failure in vector()", "", "exit handler ran\n"));
}

} // namespace
