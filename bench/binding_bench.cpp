// Cost of binding against what it cannot do without, in a program that is
// the host, as the real one is: named Talvenor.exe and exporting the host's
// functions itself (the quick host), with about a hundred exports besides
// the host's own, or ten thousand, as this program is built.
// - a whole run of function 4, binding included, against its floor: the 75
//   bare dlsym look-ups of the host's function names in the program plus the
//   one 64 KiB menu block a run allocates and hands to the host;
// - binding alone (bindHost) against the bare look-ups;
// - the same run with the table already bound (a binder that only reports
//   success), which shows what the run costs besides binding.
//
// Both sides are timed in the same iteration; each counter gives the tool's
// time in units of its baseline (1.0: as fast as it is).
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/function_catalogue.h"
#include "plugin/host_binding.h"
#include "quick_host.h"
#include "support/run_allocations.h"
#include "tools/tool_run.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The host module: this program, as dlopen knows it.
void* hostModule()
{
    static void* module = [] {
        void* handle = dlopen(nullptr, RTLD_LAZY);
        if (handle == nullptr || dlsym(handle, "tvGetVersionOfTalvenor") == nullptr) {
            std::fprintf(stderr, "this program does not export the host's functions\n");
            std::abort();
        }
        return handle;
    }();
    return module;
}

// The 75 look-ups with nothing around them.
void bareLookups(void* module)
{
    for (size_t i = 0; i < hostFunctionCount; ++i) {
        benchmark::DoNotOptimize(dlsym(module, hostFunctionNames[i]));
    }
}

// The floor of a run: the look-ups, and the menu block, kept (given back
// by the caller after the timing, as the run's blocks are).
char* floorOfARun(void* module)
{
    bareLookups(module);
    char* block = static_cast<char*>(std::malloc(functionListBlockSize));
    if (block != nullptr) {
        block[0] = '\0';
    }
    benchmark::DoNotOptimize(block);
    return block;
}

bool alreadyBound()
{
    return true;
}

struct RunTimes {
    double run = 0;
    double floor = 0;
    double lookups = 0;
};

// Times runs of function 4 through `bind` against as many floors of a run
// and as many rounds of bare look-ups; false unless every run logged the
// converted colour.
bool timeRuns(benchmark::State& state, HostBinder bind, RunTimes* times)
{
    void* module = hostModule();
    bool converted = true;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        bareLookups(module);
        times->lookups += secondsSince(start);

        start = Clock::now();
        char* block = floorOfARun(module);
        times->floor += secondsSince(start);
        std::free(block);

        const size_t linesBefore = quickHostLogCount();
        beginRunAllocations();
        start = Clock::now();
        benchmark::DoNotOptimize(runTool(bind));
        times->run += secondsSince(start);
        releaseRunAllocations();
        converted = converted && quickHostLogCount() == linesBefore + 3 &&
                    std::strcmp(quickHostLastLog(), "The corresponding decimal value is: 16777215") == 0;
    }
    return converted;
}

void reportRunTimes(benchmark::State& state, const RunTimes& times)
{
    const double perRun = 1e6 / static_cast<double>(state.iterations());
    state.counters["run_per_floor"] = times.run / times.floor;
    state.counters["run_per_lookups"] = times.run / times.lookups;
    state.counters["run_us"] = perRun * times.run;
    state.counters["floor_us"] = perRun * times.floor;
    state.counters["lookups_us"] = perRun * times.lookups;
}

void BM_HexRunAgainstItsFloor(benchmark::State& state)
{
    RunTimes times;
    if (!timeRuns(state, bindHost, &times)) {
        state.SkipWithError("a run did not convert the colour");
    }
    reportRunTimes(state, times);
}
BENCHMARK(BM_HexRunAgainstItsFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BindAgainstBareLookups(benchmark::State& state)
{
    void* module = hostModule();
    double lookupSeconds = 0;
    double bindSeconds = 0;
    bool bound = true;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        bareLookups(module);
        lookupSeconds += secondsSince(start);

        start = Clock::now();
        bound = bindHost() && bound;
        bindSeconds += secondsSince(start);
    }
    if (!bound) {
        state.SkipWithError("the host was not bound");
    }
    state.counters["bind_per_lookups"] = bindSeconds / lookupSeconds;
}
BENCHMARK(BM_BindAgainstBareLookups)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BoundHexRunAgainstItsFloor(benchmark::State& state)
{
    if (!bindHost()) {
        state.SkipWithError("the host was not bound");
        return;
    }
    RunTimes times;
    if (!timeRuns(state, alreadyBound, &times)) {
        state.SkipWithError("a run did not convert the colour");
    }
    reportRunTimes(state, times);
}
BENCHMARK(BM_BoundHexRunAgainstItsFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
