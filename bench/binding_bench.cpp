// Cost of binding against the look-ups it is made of, in a host module named
// Talvenor.exe (the quick host, linked as a shared object) whose size this
// program is built with: about a hundred exports besides the host's own, or
// ten thousand.
// - a whole run of function 4, binding included, against the 75 bare dlsym
//   look-ups of the host's function names in the same module;
// - binding alone (bindHost) against the same look-ups;
// - the same run with the table already bound (a binder that only reports
//   success), which shows what the run costs besides binding.
//
// Both sides are timed in the same iteration; each counter gives the tool's
// time in units of the bare look-ups (1.0: as fast as they are).
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The host module itself, as dlopen knows it: the module that holds the
// quick host.
void* hostModule()
{
    static void* module = [] {
        Dl_info info;
        void* handle = nullptr;
        if (dladdr(reinterpret_cast<void*>(&quickHostLogCount), &info) != 0 && info.dli_fname != nullptr) {
            handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        }
        if (handle == nullptr) {
            std::fprintf(stderr, "the benchmark's Talvenor.exe module is not loaded\n");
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

bool alreadyBound()
{
    return true;
}

// Times `iterations` runs of function 4 through `bind` against as many rounds
// of bare look-ups; false unless every run logged the converted colour.
bool timeRuns(benchmark::State& state, HostBinder bind, double* runSeconds, double* lookupSeconds)
{
    void* module = hostModule();
    bool converted = true;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        bareLookups(module);
        *lookupSeconds += secondsSince(start);

        const size_t linesBefore = quickHostLogCount();
        beginRunAllocations();
        start = Clock::now();
        benchmark::DoNotOptimize(runTool(bind));
        *runSeconds += secondsSince(start);
        releaseRunAllocations();
        converted = converted && quickHostLogCount() == linesBefore + 3 &&
                    std::strcmp(quickHostLastLog(), "The corresponding decimal value is: 16777215") == 0;
    }
    return converted;
}

void BM_HexRunAgainstBareLookups(benchmark::State& state)
{
    double runSeconds = 0;
    double lookupSeconds = 0;
    if (!timeRuns(state, bindHost, &runSeconds, &lookupSeconds)) {
        state.SkipWithError("a run did not convert the colour");
    }
    state.counters["run_per_lookups"] = runSeconds / lookupSeconds;
    state.counters["lookups_us"] = 1e6 * lookupSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HexRunAgainstBareLookups)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

void BM_BoundHexRunAgainstBareLookups(benchmark::State& state)
{
    if (!bindHost()) {
        state.SkipWithError("the host was not bound");
        return;
    }
    double runSeconds = 0;
    double lookupSeconds = 0;
    if (!timeRuns(state, alreadyBound, &runSeconds, &lookupSeconds)) {
        state.SkipWithError("a run did not convert the colour");
    }
    state.counters["run_per_lookups"] = runSeconds / lookupSeconds;
}
BENCHMARK(BM_BoundHexRunAgainstBareLookups)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
