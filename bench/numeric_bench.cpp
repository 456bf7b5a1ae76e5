// Cost of the index-ranged arrays against plain storage: summing a matrix
// through m[i][j] against a flat array of the same floats, and allocating and
// releasing a three-dimensional array against one malloc of the same bytes.
//
// The *AgainstFlat / *AgainstMalloc benchmarks time both sides in the same
// iteration and report `ratio` = baseline time / array time, i.e. the array's
// throughput as a fraction of the baseline's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "numeric/arrays.h"

namespace {

constexpr int kSide = 2000;
constexpr int kCube = 200;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same values in a 1-based numeric::matrix and in a flat row-major array.
struct SumInputs {
    SumInputs() : m(numeric::matrix(1, kSide, 1, kSide)), flat(size_t {kSide} * kSide)
    {
        for (int i = 1; i <= kSide; ++i) {
            for (int j = 1; j <= kSide; ++j) {
                const float value = static_cast<float>((i * 7 + j * 13) % 101) / 101.0f;
                m[i][j] = value;
                flat[size_t(i - 1) * kSide + size_t(j - 1)] = value;
            }
        }
    }
    ~SumInputs() { numeric::release_matrix(m, 1, kSide, 1, kSide); }
    SumInputs(const SumInputs&) = delete;
    SumInputs& operator=(const SumInputs&) = delete;

    float** m;
    std::vector<float> flat;
};

float sumMatrix(float** m)
{
    float sum = 0;
    for (int i = 1; i <= kSide; ++i)
        for (int j = 1; j <= kSide; ++j)
            sum += m[i][j];
    return sum;
}

float sumFlat(const float* x)
{
    float sum = 0;
    for (size_t k = 0; k < size_t {kSide} * kSide; ++k)
        sum += x[k];
    return sum;
}

void BM_SumFlat(benchmark::State& state)
{
    SumInputs in;
    for (auto _ : state)
        benchmark::DoNotOptimize(sumFlat(in.flat.data()));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SumFlat);

void BM_SumMatrix(benchmark::State& state)
{
    SumInputs in;
    for (auto _ : state)
        benchmark::DoNotOptimize(sumMatrix(in.m));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SumMatrix);

void BM_SumMatrixAgainstFlat(benchmark::State& state)
{
    SumInputs in;
    double flatSeconds = 0, matrixSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(sumFlat(in.flat.data()));
        flatSeconds += secondsSince(start);
        start = Clock::now();
        benchmark::DoNotOptimize(sumMatrix(in.m));
        matrixSeconds += secondsSince(start);
    }
    const double elements = double(state.iterations()) * kSide * kSide;
    state.counters["flat_Gfloat/s"] = elements / flatSeconds / 1e9;
    state.counters["matrix_Gfloat/s"] = elements / matrixSeconds / 1e9;
    state.counters["ratio"] = flatSeconds / matrixSeconds;
}
BENCHMARK(BM_SumMatrixAgainstFlat);

// Everything an f3tensor of kCube^3 floats takes: row table, plane table, block.
constexpr size_t kTensorBytes = size_t {kCube} * sizeof(float**) + size_t {kCube} * kCube * sizeof(float*) +
                                size_t {kCube} * kCube * kCube * sizeof(float);

void allocateTensor()
{
    float*** t = numeric::f3tensor(0, kCube - 1, 0, kCube - 1, 0, kCube - 1);
    benchmark::DoNotOptimize(t);
    numeric::release_f3tensor(t, 0, kCube - 1, 0, kCube - 1, 0, kCube - 1);
}

void allocateFlat()
{
    void* p = std::malloc(kTensorBytes);
    benchmark::DoNotOptimize(p);
    std::free(p);
}

void BM_F3tensorAllocRelease(benchmark::State& state)
{
    for (auto _ : state)
        allocateTensor();
}
BENCHMARK(BM_F3tensorAllocRelease);

void BM_MallocSameBytes(benchmark::State& state)
{
    for (auto _ : state)
        allocateFlat();
    state.counters["bytes"] = double(kTensorBytes);
}
BENCHMARK(BM_MallocSameBytes);

void BM_F3tensorAgainstMalloc(benchmark::State& state)
{
    double mallocSeconds = 0, tensorSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        allocateFlat();
        mallocSeconds += secondsSince(start);
        start = Clock::now();
        allocateTensor();
        tensorSeconds += secondsSince(start);
    }
    const double n = double(state.iterations());
    state.counters["malloc_us"] = mallocSeconds / n * 1e6;
    state.counters["f3tensor_us"] = tensorSeconds / n * 1e6;
    state.counters["ratio"] = mallocSeconds / tensorSeconds;
}
BENCHMARK(BM_F3tensorAgainstMalloc);

} // namespace

BENCHMARK_MAIN();
