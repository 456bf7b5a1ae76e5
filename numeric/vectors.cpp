// vector, ivector, cvector, lvector, dvector and their releases.
#include <stdlib.h>

#include "numeric/arrays.h"
#include "numeric/index_range.h"

namespace numeric {

// The interface promises 32-bit elements but returns plain int, so a platform with another int
// size must fail to build.
static_assert(sizeof(int) == 4, "ivector and imatrix hold 32-bit ints");

namespace {

// The range is checked before malloc, and an accepted range has at least one element, so a null
// result means failure and not an empty request. dvector(1, 3) allocates 24 bytes and returns an
// address 8 bytes before them, which makes v[1] the first element.
template <typename T> T* allocateVector(int32_t low, int32_t high, const char* routine, const char* failure)
{
    const size_t bytes = checkedProduct(rangeExtent(low, high, routine), sizeof(T), routine);
    T* block = static_cast<T*>(malloc(bytes));
    if (block == nullptr) {
        numeric_error(failure);
    }
    return displaced(block, -static_cast<int64_t>(low));
}

// Adds back the low bound taken off at allocation, since free needs the exact address malloc
// returned. A null handle with a nonzero low bound does not stay null here.
template <typename T> void releaseVector(T* v, int32_t low)
{
    free(displaced(v, low));
}

} // namespace

float* vector(int32_t low, int32_t high)
{
    return allocateVector<float>(low, high, "vector", "allocation failure in vector()");
}

int* ivector(int32_t low, int32_t high)
{
    return allocateVector<int>(low, high, "ivector", "allocation failure in ivector()");
}

unsigned char* cvector(int32_t low, int32_t high)
{
    return allocateVector<unsigned char>(low, high, "cvector", "allocation failure in cvector()");
}

int32_t* lvector(int32_t low, int32_t high)
{
    return allocateVector<int32_t>(low, high, "lvector", "allocation failure in lvector()");
}

double* dvector(int32_t low, int32_t high)
{
    return allocateVector<double>(low, high, "dvector", "allocation failure in dvector()");
}

// The high bound is unnamed because free needs no size.
void release_vector(float* v, int32_t low, int32_t)
{
    releaseVector(v, low);
}
void release_ivector(int* v, int32_t low, int32_t)
{
    releaseVector(v, low);
}
void release_cvector(unsigned char* v, int32_t low, int32_t)
{
    releaseVector(v, low);
}
void release_lvector(int32_t* v, int32_t low, int32_t)
{
    releaseVector(v, low);
}
void release_dvector(double* v, int32_t low, int32_t)
{
    releaseVector(v, low);
}

} // namespace numeric
