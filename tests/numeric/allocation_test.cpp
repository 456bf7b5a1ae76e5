// What the index-ranged arrays ask of the heap: the exact sizes requested,
// the handles against the blocks malloc returned, the blocks and the order in
// which releases give them back, the report of a failed allocation at each
// position, and bounds that are refused before anything is allocated.
//
// The program links the heap wrapper (support/run_allocations.h), so every
// malloc and free of the array routines passes through it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "death_report.h"
#include "numeric/arrays.h"
#include "support/run_allocations.h"

namespace {

struct Recorded {
    std::vector<size_t> sizes;
    std::vector<const void*> results;
    std::vector<const void*> freed;
};

// Records the heap calls that `body` makes.
Recorded record(const std::function<void()>& body)
{
    watchRunAllocations();
    body();
    stopWatchingRunAllocations();
    Recorded r;
    const size_t kept = runHeapCallCount() < heapCallCapacity ? runHeapCallCount() : heapCallCapacity;
    for (size_t i = 0; i < kept; ++i) {
        const HeapCall& call = runHeapCalls()[i];
        if (call.function == HeapCall::Free) {
            r.freed.push_back(call.block);
        } else {
            r.sizes.push_back(call.size);
            r.results.push_back(call.result);
        }
    }
    if (runHeapCallCount() > kept)
        r.sizes.push_back(0); // too many calls: never expected
    return r;
}

void disarmFailure()
{
    stopWatchingRunAllocations();
}

// In a death-test child: trace every later allocation and refuse number
// `failAt`, until the process exits. The exit handler registered last runs
// first, so what the C++ runtime allocates while it ends the process (as
// MinGW's does) is neither traced nor refused.
void armFailure(size_t failAt)
{
    numeric_test::ignoreLeaksFromHere();
    std::atexit(disarmFailure);
    traceRunAllocations(true);
    watchRunAllocations(failAt);
}

// The trace of `sizes`, the last of which is refused.
std::string traceText(const std::vector<size_t>& sizes)
{
    std::string text;
    for (size_t i = 0; i < sizes.size(); ++i) {
        text += "malloc(" + std::to_string(sizes[i]) + ")" + (i + 1 == sizes.size() ? " refused" : "") + "\n";
    }
    return text;
}

std::string rangeText(int32_t low, int32_t high)
{
    return std::to_string(low) + ".." + std::to_string(high);
}

size_t extentOf(int32_t low, int32_t high)
{
    return static_cast<size_t>(static_cast<int64_t>(high) - low + 1);
}

constexpr bool kSize64 = sizeof(size_t) == 8;

// ---- Sizes requested and blocks given back ---------------------------------

struct Range {
    int32_t low, high;
};

const Range vectorCases[] = {
    {1, 3},
    {-2, 2},
    {0, 0},
    {-7, -3},
    {5, 9},
    {INT32_MAX, INT32_MAX},
    {INT32_MIN, INT32_MIN + 2},
};

// One block of exactly the range's elements, v[low] at its start, and the
// release gives that block back. Every element is written, so the sanitizers
// would see a block that ends early.
template <typename T> void expectVectorHeap(T* (*allocate)(int32_t, int32_t), void (*release)(T*, int32_t, int32_t))
{
    for (const Range& c : vectorCases) {
        SCOPED_TRACE(rangeText(c.low, c.high));
        T* v = nullptr;
        const Recorded made = record([&] { v = allocate(c.low, c.high); });
        ASSERT_EQ(made.sizes, std::vector<size_t> {extentOf(c.low, c.high) * sizeof(T)});
        EXPECT_EQ(made.results[0], &v[c.low]);
        for (int64_t i = c.low; i <= c.high; ++i)
            v[i] = static_cast<T>(i - c.low);
        const Recorded given = record([&] { release(v, c.low, c.high); });
        EXPECT_TRUE(given.sizes.empty());
        EXPECT_EQ(given.freed, made.results);
    }
}

TEST(NumericHeap, VectorIsOneBlockOfItsRange)
{
    {
        SCOPED_TRACE("vector");
        expectVectorHeap(numeric::vector, numeric::release_vector);
    }
    {
        SCOPED_TRACE("ivector");
        expectVectorHeap(numeric::ivector, numeric::release_ivector);
    }
    {
        SCOPED_TRACE("cvector");
        expectVectorHeap(numeric::cvector, numeric::release_cvector);
    }
    {
        SCOPED_TRACE("lvector");
        expectVectorHeap(numeric::lvector, numeric::release_lvector);
    }
    {
        SCOPED_TRACE("dvector");
        expectVectorHeap(numeric::dvector, numeric::release_dvector);
    }
}

struct MatrixRanges {
    int32_t rowLow, rowHigh, colLow, colHigh;
};

const MatrixRanges matrixCases[] = {
    {1, 2, 1, 3},
    {0, 2, -1, 1},
    {-3, -1, 4, 6},
    {5, 5, 5, 5},
    {0, 0, 0, 9},
    {0, 9, 0, 0},
};

// A row table of nrow pointers, then one block of nrow * ncol elements; the
// release gives back the block first, then the table.
template <typename T>
void expectMatrixHeap(
    T** (*allocate)(int32_t, int32_t, int32_t, int32_t), void (*release)(T**, int32_t, int32_t, int32_t, int32_t))
{
    for (const MatrixRanges& c : matrixCases) {
        SCOPED_TRACE("rows " + rangeText(c.rowLow, c.rowHigh) + ", columns " + rangeText(c.colLow, c.colHigh));
        const size_t nrow = extentOf(c.rowLow, c.rowHigh), ncol = extentOf(c.colLow, c.colHigh);
        T** m = nullptr;
        const Recorded made = record([&] { m = allocate(c.rowLow, c.rowHigh, c.colLow, c.colHigh); });
        ASSERT_EQ(made.sizes, (std::vector<size_t> {nrow * sizeof(T*), nrow * ncol * sizeof(T)}));
        EXPECT_EQ(made.results[0], &m[c.rowLow]);
        EXPECT_EQ(made.results[1], &m[c.rowLow][c.colLow]);
        const Recorded given = record([&] { release(m, c.rowLow, c.rowHigh, c.colLow, c.colHigh); });
        EXPECT_EQ(given.freed, (std::vector<const void*> {made.results[1], made.results[0]}));
    }
}

TEST(NumericHeap, MatrixIsRowTableThenBlock)
{
    {
        SCOPED_TRACE("matrix");
        expectMatrixHeap(numeric::matrix, numeric::release_matrix);
    }
    {
        SCOPED_TRACE("dmatrix");
        expectMatrixHeap(numeric::dmatrix, numeric::release_dmatrix);
    }
    {
        SCOPED_TRACE("imatrix");
        expectMatrixHeap(numeric::imatrix, numeric::release_imatrix);
    }
}

// A view allocates only its row table, and its release gives back only that.
TEST(NumericHeap, ViewsOwnOnlyTheirRowTable)
{
    float** a = numeric::matrix(1, 4, 1, 5);
    float** b = nullptr;
    const Recorded madeSub = record([&] { b = numeric::submatrix(a, 2, 4, 2, 3, -1, 0); });
    ASSERT_EQ(madeSub.sizes, std::vector<size_t> {3 * sizeof(float*)});
    EXPECT_EQ(madeSub.results[0], &b[-1]);
    const Recorded givenSub = record([&] { numeric::release_submatrix(b, -1, 1, 0, 1); });
    EXPECT_EQ(givenSub.freed, madeSub.results);

    float x[12];
    float** m = nullptr;
    const Recorded madeConv = record([&] { m = numeric::convert_matrix(x, 3, 6, 0, 2); });
    ASSERT_EQ(madeConv.sizes, std::vector<size_t> {4 * sizeof(float*)});
    EXPECT_EQ(madeConv.results[0], &m[3]);
    const Recorded givenConv = record([&] { numeric::release_convert_matrix(m, 3, 6, 0, 2); });
    EXPECT_EQ(givenConv.freed, madeConv.results);

    numeric::release_matrix(a, 1, 4, 1, 5);
}

struct TensorRanges {
    int32_t rowLow, rowHigh, colLow, colHigh, depLow, depHigh;
};

const TensorRanges tensorCases[] = {
    {0, 1, 0, 1, 0, 1},
    {1, 2, 1, 3, 1, 4},
    {-1, 1, -2, 0, 3, 5},
    {0, 0, 0, 0, 0, 0},
};

// Row table, plane table, element block; released block, planes, rows.
template <typename T>
void expectTensorHeap(T*** (*allocate)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t),
    void (*release)(T***, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t))
{
    for (const TensorRanges& c : tensorCases) {
        SCOPED_TRACE("rows " + rangeText(c.rowLow, c.rowHigh) + ", columns " + rangeText(c.colLow, c.colHigh) +
                     ", depths " + rangeText(c.depLow, c.depHigh));
        const size_t nrow = extentOf(c.rowLow, c.rowHigh), ncol = extentOf(c.colLow, c.colHigh),
                     ndep = extentOf(c.depLow, c.depHigh);
        T*** t = nullptr;
        const Recorded made =
            record([&] { t = allocate(c.rowLow, c.rowHigh, c.colLow, c.colHigh, c.depLow, c.depHigh); });
        ASSERT_EQ(made.sizes,
            (std::vector<size_t> {nrow * sizeof(T**), nrow * ncol * sizeof(T*), nrow * ncol * ndep * sizeof(T)}));
        EXPECT_EQ(made.results[0], &t[c.rowLow]);
        EXPECT_EQ(made.results[1], &t[c.rowLow][c.colLow]);
        EXPECT_EQ(made.results[2], &t[c.rowLow][c.colLow][c.depLow]);
        const Recorded given =
            record([&] { release(t, c.rowLow, c.rowHigh, c.colLow, c.colHigh, c.depLow, c.depHigh); });
        EXPECT_EQ(given.freed, (std::vector<const void*> {made.results[2], made.results[1], made.results[0]}));
    }
}

TEST(NumericHeap, TensorIsRowsThenPlanesThenBlock)
{
    {
        SCOPED_TRACE("f3tensor");
        expectTensorHeap(numeric::f3tensor, numeric::release_f3tensor);
    }
    {
        SCOPED_TRACE("c3tensor");
        expectTensorHeap(numeric::c3tensor, numeric::release_c3tensor);
    }
}

// ---- Failed allocations -------------------------------------------------------

// A fixed 2 x 2 source for submatrix, indexed from 0.
float sourceCells[2][2];
float* sourceRows[2] = {sourceCells[0], sourceCells[1]};
float flatBlock[8];

struct FailureCase {
    const char* name;
    std::function<void()> call;
    std::vector<size_t> sizes; // sizes requested up to and including the refused one
    const char* message;
};

void expectFailureReports(const std::vector<FailureCase>& cases)
{
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                armFailure(c.sizes.size());
                c.call();
            },
            ::testing::ExitedWithCode(1), numeric_test::reportPattern(c.message, traceText(c.sizes)));
    }
}

// A routine that allocates and gives back, and the report for each of its
// allocations failing, in the order it makes them.
struct RoutineCase {
    const char* name;
    std::function<void()> makeAndRelease;
    std::vector<const char*> reports;
};

// Fails the routine's first allocation, then its second, ... until it makes
// no further one: each failure ends the program with its report, after the
// allocations before it succeeded.
TEST(NumericHeapDeathTest, EachFailedAllocationIsReportedWithItsPosition)
{
    const RoutineCase cases[] = {
        {"vector", [] { numeric::release_vector(numeric::vector(1, 3), 1, 3); }, {"allocation failure in vector()"}},
        {"ivector", [] { numeric::release_ivector(numeric::ivector(1, 3), 1, 3); },
            {"allocation failure in ivector()"}},
        {"cvector", [] { numeric::release_cvector(numeric::cvector(1, 3), 1, 3); },
            {"allocation failure in cvector()"}},
        {"lvector", [] { numeric::release_lvector(numeric::lvector(1, 3), 1, 3); },
            {"allocation failure in lvector()"}},
        {"dvector", [] { numeric::release_dvector(numeric::dvector(-2, 2), -2, 2); },
            {"allocation failure in dvector()"}},
        {"matrix", [] { numeric::release_matrix(numeric::matrix(1, 2, 1, 3), 1, 2, 1, 3); },
            {"allocation failure 1 in matrix()", "allocation failure 2 in matrix()"}},
        {"dmatrix", [] { numeric::release_dmatrix(numeric::dmatrix(1, 2, 1, 3), 1, 2, 1, 3); },
            {"allocation failure 1 in matrix()", "allocation failure 2 in matrix()"}},
        {"imatrix", [] { numeric::release_imatrix(numeric::imatrix(0, 0, 0, 4), 0, 0, 0, 4); },
            {"allocation failure 1 in matrix()", "allocation failure 2 in matrix()"}},
        {"submatrix", [] { numeric::release_submatrix(numeric::submatrix(sourceRows, 0, 1, 0, 1, 1, 1), 1, 2, 1, 2); },
            {"allocation failure in submatrix()"}},
        {"convert_matrix",
            [] { numeric::release_convert_matrix(numeric::convert_matrix(flatBlock, 1, 2, 1, 4), 1, 2, 1, 4); },
            {"allocation failure in convert_matrix()"}},
        {"f3tensor", [] { numeric::release_f3tensor(numeric::f3tensor(0, 1, 0, 1, 0, 1), 0, 1, 0, 1, 0, 1); },
            {"allocation failure 1 in f3tensor()", "allocation failure 2 in f3tensor()",
                "allocation failure 3 in f3tensor()"}},
        {"c3tensor", [] { numeric::release_c3tensor(numeric::c3tensor(0, 1, 0, 1, 0, 1), 0, 1, 0, 1, 0, 1); },
            {"allocation failure 1 in c3tensor()", "allocation failure 2 in c3tensor()",
                "allocation failure 3 in c3tensor()"}},
    };
    for (const RoutineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Undisturbed, the routine shows how many allocations it makes.
        const Recorded undisturbed = record(c.makeAndRelease);
        ASSERT_EQ(undisturbed.sizes.size(), c.reports.size()) << "one report for each allocation";
        std::vector<FailureCase> failures;
        for (size_t i = 0; i < c.reports.size(); ++i) {
            failures.push_back({c.name, c.makeAndRelease,
                {undisturbed.sizes.begin(), undisturbed.sizes.begin() + static_cast<std::ptrdiff_t>(i + 1)},
                c.reports[i]});
        }
        expectFailureReports(failures);
    }
}

// The largest ranges that fit reach malloc with their exact byte size, whose
// refusal is then an ordinary allocation failure.
TEST(NumericHeapDeathTest, LargestFittingRangesReachMallocWhole)
{
    if (!kSize64)
        GTEST_SKIP() << "sizes of a 64-bit size_t";
    // Elements in INT32_MIN..INT32_MAX (the cast keeps 32-bit builds, which
    // skip this test, free of an overflowing shift).
    const size_t k = static_cast<size_t>(uint64_t {1} << 32);
    const int32_t k29 = (1 << 29) - 1, k30 = (1 << 30) - 1;
    expectFailureReports({
        {"vector", [] { numeric::vector(INT32_MIN, INT32_MAX); }, {k * 4}, "allocation failure in vector()"},
        {"cvector", [] { numeric::cvector(INT32_MIN, INT32_MAX); }, {k}, "allocation failure in cvector()"},
        {"dvector", [] { numeric::dvector(INT32_MIN, INT32_MAX); }, {k * 8}, "allocation failure in dvector()"},
        // (2^30 - 1) * 2^32 floats: 2^64 - 2^34 bytes still fit; the row table is refused.
        {"matrix", [=] { numeric::matrix(INT32_MIN, INT32_MAX, 0, k30 - 1); }, {k * 8},
            "allocation failure 1 in matrix()"},
        {"dmatrix", [] { numeric::dmatrix(0, 0, INT32_MIN, INT32_MAX); }, {8, k * 8},
            "allocation failure 2 in matrix()"},
        // (2^29 - 1) * 2^32 plane pointers: 2^64 - 2^35 bytes still fit.
        {"f3tensor planes", [=] { numeric::f3tensor(INT32_MIN, INT32_MAX, 0, k29 - 1, 0, 0); }, {k * 8},
            "allocation failure 1 in f3tensor()"},
        {"f3tensor block", [] { numeric::f3tensor(0, 0, 0, 0, INT32_MIN, INT32_MAX); }, {8, 8, k * 4},
            "allocation failure 3 in f3tensor()"},
        // 2^32 * 2^31 bytes = 2^63 still fit.
        {"c3tensor", [] { numeric::c3tensor(INT32_MIN, INT32_MAX, 0, 0, 0, INT32_MAX); }, {k * 8},
            "allocation failure 1 in c3tensor()"},
    });
}

// On a 32-bit size_t the largest ranges that fit reach malloc whole too, up
// to 2^32 - 1 bytes.
TEST(NumericHeapDeathTest, LargestFittingRangesReachMallocWholeOn32Bits)
{
    if (kSize64)
        GTEST_SKIP() << "sizes of a 32-bit size_t";
    const size_t max = 0xFFFFFFFFu;
    expectFailureReports({
        // 2^32 - 1 bytes: the largest size there is.
        {"cvector", [] { numeric::cvector(INT32_MIN, INT32_MAX - 1); }, {max}, "allocation failure in cvector()"},
        {"vector", [] { numeric::vector(0, (1 << 30) - 2); }, {max - 3}, "allocation failure in vector()"},
        {"lvector", [] { numeric::lvector(1, (1 << 30) - 1); }, {max - 3}, "allocation failure in lvector()"},
        {"dvector", [] { numeric::dvector(-(1 << 28), (1 << 28) - 2); }, {max - 7}, "allocation failure in dvector()"},
        {"matrix block", [] { numeric::matrix(0, 0, 0, (1 << 30) - 2); }, {4, max - 3},
            "allocation failure 2 in matrix()"},
        {"dmatrix rows", [] { numeric::dmatrix(0, (1 << 29) - 2, 0, 0); }, {(max >> 1) - 3},
            "allocation failure 1 in matrix()"},
        {"dmatrix block", [] { numeric::dmatrix(0, 0, 0, (1 << 29) - 2); }, {4, max - 7},
            "allocation failure 2 in matrix()"},
        {"f3tensor planes", [] { numeric::f3tensor(0, 0, 0, (1 << 30) - 2, 0, 0); }, {4, max - 3},
            "allocation failure 2 in f3tensor()"},
        {"f3tensor block", [] { numeric::f3tensor(0, 0, 0, 0, 0, (1 << 30) - 2); }, {4, 4, max - 3},
            "allocation failure 3 in f3tensor()"},
        {"c3tensor block", [] { numeric::c3tensor(0, 0, 0, 0, INT32_MIN, INT32_MAX - 1); }, {4, 4, max},
            "allocation failure 3 in c3tensor()"},
    });
}

// ---- Refused bounds -----------------------------------------------------------

struct BoundsCase {
    const char* name;
    std::function<void()> call;
    const char* message;
};

// Armed to trace and refuse the first malloc: the pattern holds the report
// alone, so any allocation before the bounds are refused fails the test.
void expectRefusedBeforeAllocating(const std::vector<BoundsCase>& cases)
{
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                armFailure(1);
                c.call();
            },
            ::testing::ExitedWithCode(1), numeric_test::reportPattern(c.message));
    }
}

TEST(NumericBoundsDeathTest, HighBelowLowIsRefused)
{
    expectRefusedBeforeAllocating({
        {"vector", [] { numeric::vector(1, 0); }, "invalid index range in vector()"},
        {"ivector", [] { numeric::ivector(0, -1); }, "invalid index range in ivector()"},
        {"cvector", [] { numeric::cvector(5, 4); }, "invalid index range in cvector()"},
        {"lvector", [] { numeric::lvector(INT32_MAX, INT32_MIN); }, "invalid index range in lvector()"},
        {"dvector", [] { numeric::dvector(-1, -2); }, "invalid index range in dvector()"},
        {"matrix rows", [] { numeric::matrix(2, 1, 1, 3); }, "invalid index range in matrix()"},
        {"matrix columns", [] { numeric::matrix(1, 2, 3, 1); }, "invalid index range in matrix()"},
        {"dmatrix rows", [] { numeric::dmatrix(0, -1, 0, 0); }, "invalid index range in dmatrix()"},
        {"dmatrix columns", [] { numeric::dmatrix(0, 0, 0, -1); }, "invalid index range in dmatrix()"},
        {"imatrix rows", [] { numeric::imatrix(1, 0, 1, 1); }, "invalid index range in imatrix()"},
        {"imatrix columns", [] { numeric::imatrix(1, 1, 1, 0); }, "invalid index range in imatrix()"},
        // The source is never read when the bounds are refused.
        {"submatrix rows", [] { numeric::submatrix(nullptr, 3, 2, 1, 2, 1, 1); }, "invalid index range in submatrix()"},
        {"convert_matrix rows", [] { numeric::convert_matrix(nullptr, 2, 1, 1, 3); },
            "invalid index range in convert_matrix()"},
        {"convert_matrix columns", [] { numeric::convert_matrix(nullptr, 1, 2, 3, 1); },
            "invalid index range in convert_matrix()"},
        {"f3tensor rows", [] { numeric::f3tensor(1, 0, 0, 1, 0, 1); }, "invalid index range in f3tensor()"},
        {"f3tensor columns", [] { numeric::f3tensor(0, 1, 1, 0, 0, 1); }, "invalid index range in f3tensor()"},
        {"f3tensor depths", [] { numeric::f3tensor(0, 1, 0, 1, 1, 0); }, "invalid index range in f3tensor()"},
        {"c3tensor rows", [] { numeric::c3tensor(1, 0, 0, 1, 0, 1); }, "invalid index range in c3tensor()"},
        {"c3tensor columns", [] { numeric::c3tensor(0, 1, 1, 0, 0, 1); }, "invalid index range in c3tensor()"},
        {"c3tensor depths", [] { numeric::c3tensor(0, 1, 0, 1, 1, 0); }, "invalid index range in c3tensor()"},
    });
}

// Each case lies just past the boundary of a case in
// LargestFittingRangesReachMallocWhole.
TEST(NumericBoundsDeathTest, SizesBeyondSizeTAreRefused)
{
    if (!kSize64)
        GTEST_SKIP() << "sizes of a 64-bit size_t";
    const int32_t k29 = (1 << 29) - 1, k30 = (1 << 30) - 1;
    expectRefusedBeforeAllocating({
        // 2^32 * 2^32 elements.
        {"matrix count", [] { numeric::matrix(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX); },
            "index range too large in matrix()"},
        // 2^62 floats = 2^64 bytes.
        {"matrix bytes", [=] { numeric::matrix(INT32_MIN, INT32_MAX, 0, k30); }, "index range too large in matrix()"},
        {"dmatrix bytes", [=] { numeric::dmatrix(INT32_MIN, INT32_MAX, 0, k29); },
            "index range too large in dmatrix()"},
        {"imatrix bytes", [=] { numeric::imatrix(INT32_MIN, INT32_MAX, 0, k30); },
            "index range too large in imatrix()"},
        {"convert_matrix count", [] { numeric::convert_matrix(nullptr, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX); },
            "index range too large in convert_matrix()"},
        {"convert_matrix bytes", [=] { numeric::convert_matrix(nullptr, INT32_MIN, INT32_MAX, 0, k30); },
            "index range too large in convert_matrix()"},
        // 2^61 plane pointers = 2^64 bytes, though the block itself would fit.
        {"f3tensor planes", [=] { numeric::f3tensor(INT32_MIN, INT32_MAX, 0, k29, 0, 0); },
            "index range too large in f3tensor()"},
        {"f3tensor count", [] { numeric::f3tensor(INT32_MIN, INT32_MAX, 0, 0, INT32_MIN, INT32_MAX); },
            "index range too large in f3tensor()"},
        {"f3tensor bytes", [=] { numeric::f3tensor(INT32_MIN, INT32_MAX, 0, 0, 0, k30); },
            "index range too large in f3tensor()"},
        // 2^32 * 2^32 bytes.
        {"c3tensor count", [] { numeric::c3tensor(INT32_MIN, INT32_MAX, 0, 0, INT32_MIN, INT32_MAX); },
            "index range too large in c3tensor()"},
        // 2^22 * 2^21 * 2^21 = 2^64 elements from three moderate extents.
        {"c3tensor three extents", [] { numeric::c3tensor(0, (1 << 22) - 1, 0, (1 << 21) - 1, 0, (1 << 21) - 1); },
            "index range too large in c3tensor()"},
    });
}

// Each case lies just past the boundary of a case in
// LargestFittingRangesReachMallocWholeOn32Bits, or holds 2^32 elements.
TEST(NumericBoundsDeathTest, SizesBeyondA32BitSizeTAreRefused)
{
    if (kSize64)
        GTEST_SKIP() << "sizes of a 32-bit size_t";
    expectRefusedBeforeAllocating({
        // 2^32 elements in one range.
        {"vector count", [] { numeric::vector(INT32_MIN, INT32_MAX); }, "index range too large in vector()"},
        {"cvector count", [] { numeric::cvector(INT32_MIN, INT32_MAX); }, "index range too large in cvector()"},
        {"submatrix rows", [] { numeric::submatrix(nullptr, INT32_MIN, INT32_MAX, 0, 0, 0, 0); },
            "index range too large in submatrix()"},
        {"c3tensor depths", [] { numeric::c3tensor(0, 0, 0, 0, INT32_MIN, INT32_MAX); },
            "index range too large in c3tensor()"},
        // 2^32 bytes.
        {"vector bytes", [] { numeric::vector(0, (1 << 30) - 1); }, "index range too large in vector()"},
        {"ivector bytes", [] { numeric::ivector(-(1 << 29), (1 << 29) - 1); }, "index range too large in ivector()"},
        {"lvector bytes", [] { numeric::lvector(1, 1 << 30); }, "index range too large in lvector()"},
        {"dvector bytes", [] { numeric::dvector(0, (1 << 29) - 1); }, "index range too large in dvector()"},
        {"matrix bytes", [] { numeric::matrix(0, 0, 0, (1 << 30) - 1); }, "index range too large in matrix()"},
        {"dmatrix bytes", [] { numeric::dmatrix(0, 1, 0, (1 << 28) - 1); }, "index range too large in dmatrix()"},
        {"imatrix bytes", [] { numeric::imatrix(0, 3, 0, (1 << 28) - 1); }, "index range too large in imatrix()"},
        {"convert_matrix bytes", [] { numeric::convert_matrix(nullptr, 0, 0, 0, (1 << 30) - 1); },
            "index range too large in convert_matrix()"},
        {"f3tensor planes", [] { numeric::f3tensor(0, (1 << 15) - 1, 0, (1 << 15) - 1, 0, 0); },
            "index range too large in f3tensor()"},
        {"f3tensor bytes", [] { numeric::f3tensor(0, 0, 0, 0, 0, (1 << 30) - 1); },
            "index range too large in f3tensor()"},
        // 2^32 elements from two or three moderate extents.
        {"matrix count", [] { numeric::matrix(0, 65535, 0, 65535); }, "index range too large in matrix()"},
        {"convert_matrix count", [] { numeric::convert_matrix(nullptr, 0, 65535, 0, 65535); },
            "index range too large in convert_matrix()"},
        {"f3tensor count", [] { numeric::f3tensor(0, 1023, 0, 1023, 0, 4095); }, "index range too large in f3tensor()"},
        {"c3tensor three extents", [] { numeric::c3tensor(0, 2047, 0, 2047, 0, 1023); },
            "index range too large in c3tensor()"},
    });
}

} // namespace
