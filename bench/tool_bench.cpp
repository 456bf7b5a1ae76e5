// Cost of the tool's bulk paths against their plain baselines:
// - painting 10,000,000 vertices through function 1 against std::fill_n of
//   the same array;
// - function 3 over 1,000,000 vertices against a bare snprintf loop into one
//   buffer, with the heap in use after the run as a counter (it must not
//   grow with the range).
//
// The *Against* benchmarks time both sides in the same iteration and report
// `ratio` = baseline time / tool time (1.0: as fast as the baseline).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "plugin/host_binding.h"
#include "support/fake_host.h"
#include "support/run_allocations.h"
#include "tools/tool_run.h"
#include "tools/vertex_colors.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The host takes a log line as quickly as it can: it reads it, no more.
size_t loggedBytes = 0;
int quickLog(const char* text)
{
    loggedBytes += static_cast<unsigned char>(text[0]);
    return 1;
}

// Binds the fake host module and replaces its log by the quick one, so that
// the transcript the fake keeps is not what is measured.
void bindQuickHost()
{
    if (!bindHost()) {
        std::fprintf(stderr, "the benchmark's Talvenor.exe module is not loaded\n");
        std::abort();
    }
    HostFunctions.tvLogText = quickLog;
}

// A fresh host with `count` vertices of colour `value`, bound quickly, and
// the record the run would have fetched from it.
SrfHeader quickSurface(int32_t count, int32_t value)
{
    FakeHost& host = fakeHost();
    host.reset();
    host.transcriptLimit = 0;
    host.setVertices(count, value);
    bindQuickHost();
    SrfHeader header = host.header;
    header.vertexColors = host.colors.data();
    header.fileName = "bench.srf";
    return header;
}

void BM_PaintAgainstFill(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    const SrfHeader header = quickSurface(count, 0);
    FakeHost& host = fakeHost();
    double fillSeconds = 0;
    double paintSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        std::fill_n(host.colors.data(), count, static_cast<int32_t>(0x3FFF0000));
        benchmark::ClobberMemory();
        fillSeconds += secondsSince(start);

        host.integerAnswers = {0, count - 1};
        host.textAnswers = {FakeBufferAnswer::entered("FF0000")};
        host.yesNoAnswers = {0};
        beginRunAllocations();
        start = Clock::now();
        changeVertexColors(&header);
        benchmark::ClobberMemory();
        paintSeconds += secondsSince(start);
        releaseRunAllocations();
    }
    if (host.colors[static_cast<size_t>(count) - 1] != 0x3FFF0000) {
        state.SkipWithError("the range was not painted");
    }
    state.counters["ratio"] = fillSeconds / paintSeconds;
    state.counters["vertices/s"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()) / paintSeconds);
}
BENCHMARK(BM_PaintAgainstFill)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t heapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_PrintRangeAgainstSnprintf(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    const SrfHeader header = quickSurface(count, 0x3F00FF00);
    FakeHost& host = fakeHost();
    double loopSeconds = 0;
    double toolSeconds = 0;
    size_t heapGrowth = 0;
    for (auto _ : state) {
        char line[64];
        Clock::time_point start = Clock::now();
        for (int32_t v = 0; v < count; ++v) {
            std::snprintf(line, sizeof line, "Vertex: %d, value: %d", v, host.colors[static_cast<size_t>(v)]);
            quickLog(line);
        }
        loopSeconds += secondsSince(start);

        host.integerAnswers = {0, count - 1};
        const size_t heapBefore = heapInUse();
        beginRunAllocations();
        start = Clock::now();
        printColorRange(&header);
        toolSeconds += secondsSince(start);
        heapGrowth = std::max(heapGrowth, heapInUse() - std::min(heapInUse(), heapBefore));
        releaseRunAllocations();
    }
    state.counters["ratio"] = loopSeconds / toolSeconds;
    state.counters["heap_growth_bytes"] = static_cast<double>(heapGrowth);
}
BENCHMARK(BM_PrintRangeAgainstSnprintf)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
