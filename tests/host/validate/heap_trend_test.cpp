// The rule that judges a heap's growth over the runs: a steady growth of a
// few bytes a run fails, a warm-up, a one-time step, noise that comes and
// goes and a shrinking heap pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "host/validate/heap_trend.h"

namespace talvenor {
namespace {

// `count` levels from 100,000 bytes on, level i raised by `step(i)`.
std::vector<int64_t> series(size_t count, const std::function<int64_t(size_t)>& step)
{
    std::vector<int64_t> levels;
    for (size_t i = 0; i < count; ++i) {
        levels.push_back(100000 + step(i));
    }
    return levels;
}

int64_t linear(size_t i, int64_t bytes)
{
    return bytes * static_cast<int64_t>(i);
}

// A one-time step can have a slope well over the bound: the parts it does
// not rise in pass it.
TEST(HeapTrend, SteadyGrowthFailsAndAWarmUpDoesNot)
{
    struct Case {
        const char* name;
        std::vector<int64_t> levels;
        bool steady;
        bool slopeOverBound;
    };
    const Case cases[] = {
        {"flat", series(60, [](size_t) { return 0; }), false, false},
        {"100 bytes a run", series(60, [](size_t i) { return linear(i, 100); }), true, true},
        {"40 bytes a run, just over the bound", series(60, [](size_t i) { return linear(i, 40); }), true, true},
        {"20 bytes a run, under the bound", series(60, [](size_t i) { return linear(i, 20); }), false, false},
        {"1,000 bytes every tenth run", series(60, [](size_t i) { return linear(i / 10, 1000); }), true, true},
        {"1,000 bytes every tenth run on noise",
            series(60, [](size_t i) { return linear(i / 10, 1000) + (i % 2 == 0 ? 300 : -300); }), true, true},
        {"a step of 64 KiB after the first run", series(60, [](size_t i) { return i == 0 ? 0 : 65536; }), false, true},
        {"a step of 64 KiB in the middle", series(60, [](size_t i) { return i < 30 ? 0 : 65536; }), false, true},
        {"two steps of 4 KiB", series(60, [](size_t i) { return i < 20   ? 0
                                                                : i < 40 ? 4096
                                                                         : 8192; }), false, true},
        {"a warm-up that flattens", series(60, [](size_t i) { return i < 8 ? linear(i, 2000) : 16000; }), false, true},
        {"noise that comes and goes", series(60, [](size_t i) { return i % 3 == 0   ? 600
                                                                       : i % 3 == 1 ? -400
                                                                                    : 0; }),
            false, false},
        {"shrinking by 100 bytes a run", series(60, [](size_t i) { return linear(i, -100); }), false, false},
        {"growth on noise", series(60, [](size_t i) { return linear(i, 100) + (i % 2 == 0 ? 300 : -300); }), true,
            true},
        {"the fewest levels judged", series(heapTrendLeastLevels, [](size_t i) { return linear(i, 100); }), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapTrend trend = heapTrend(c.levels.data(), c.levels.size());
        EXPECT_TRUE(trend.judged);
        EXPECT_EQ(trend.steady, c.steady) << "slope " << trend.slope << ", rising parts " << trend.risingParts;
        EXPECT_EQ(trend.slope >= heapSlopeBound, c.slopeOverBound) << "slope " << trend.slope;
    }
}

// The slope a failure names is the growth a run.
TEST(HeapTrend, SlopeOfALinearGrowth)
{
    for (int64_t bytes : {int64_t {0}, int64_t {1}, int64_t {100}, int64_t {-37}, int64_t {4096}, int64_t {2097152}}) {
        SCOPED_TRACE(bytes);
        std::vector<int64_t> levels = series(61, [bytes](size_t i) { return linear(i, bytes); });
        EXPECT_EQ(heapTrend(levels.data(), levels.size()).slope, bytes);
    }
}

TEST(HeapTrend, TooFewRunsDecideNothing)
{
    std::vector<int64_t> levels = series(heapTrendLeastLevels - 1, [](size_t i) { return linear(i, 1000); });
    HeapTrend trend = heapTrend(levels.data(), levels.size());
    EXPECT_FALSE(trend.judged);
    EXPECT_FALSE(trend.steady);
}

TEST(HeapTrend, TheBoundIsTheOneGiven)
{
    std::vector<int64_t> levels = series(60, [](size_t i) { return linear(i, 100); });
    EXPECT_TRUE(heapTrend(levels.data(), levels.size(), 100).steady);
    EXPECT_FALSE(heapTrend(levels.data(), levels.size(), 101).steady);
}

} // namespace
} // namespace talvenor
