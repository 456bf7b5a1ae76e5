// Whether the heap grows steadily over a sequence of runs: the level measured
// at the same point of every run (the blocks the plug-in watch saw kept
// aside), judged over the later runs only, so that a one-time warm-up (a
// cache filled in the first runs, the first thread, the validator's own first
// blocks) is no growth, while a block kept a little bigger every run is.
#ifndef TALVENOR_HOST_VALIDATE_HEAP_TREND_H
#define TALVENOR_HOST_VALIDATE_HEAP_TREND_H

#include <cstddef>
#include <cstdint>

namespace talvenor {

// The slope (bytes a run) at which a steady growth fails runs.heap.
constexpr int64_t heapSlopeBound = 32;
// The fewest levels a trend is judged on: fewer runs decide nothing.
constexpr size_t heapTrendLeastLevels = 16;
// The stretch of levels is cut into this many parts; a steady growth rises
// in all but one of them, a warm-up or a one-time step in one or two.
constexpr int heapTrendParts = 4;

struct HeapTrend {
    bool judged = false; // enough levels
    int64_t slope = 0;   // least-squares slope of the levels, bytes a run, rounded
    int risingParts = 0; // parts that rose by at least half the bound's rate
    bool steady = false; // judged, slope >= bound and rising in all parts but one at most
};

// The trend of `levels` (one a run, in order), with `bound` bytes a run.
HeapTrend heapTrend(const int64_t* levels, size_t count, int64_t bound = heapSlopeBound);

} // namespace talvenor

#endif
