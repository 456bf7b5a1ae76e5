/*
 * Judges whether a series of heap levels keeps climbing, by two tests that must both hold. A
 * least-squares line gives the average growth per level, and the series is also cut into parts, of
 * which all but one at most must rise. A single large jump can tilt the line but lifts few parts.
 * Too short a series is returned unjudged.
 */
#include "host/validate/heap_trend.h"

#include <cmath>

namespace talvenor {

HeapTrend heapTrend(const int64_t* levels, size_t count, int64_t bound)
{
    HeapTrend trend;
    if (count < heapTrendLeastLevels) {
        return trend;
    }
    trend.judged = true;
    // Levels taken from the first, so that the sums keep their precision.
    double meanX = static_cast<double>(count - 1) / 2;
    double meanY = 0;
    for (size_t i = 0; i < count; ++i) {
        meanY += static_cast<double>(levels[i] - levels[0]);
    }
    meanY /= static_cast<double>(count);
    double products = 0;
    double squares = 0;
    for (size_t i = 0; i < count; ++i) {
        double x = static_cast<double>(i) - meanX;
        products += x * (static_cast<double>(levels[i] - levels[0]) - meanY);
        squares += x * x;
    }
    trend.slope = static_cast<int64_t>(std::llround(products / squares));
    for (int part = 0; part < heapTrendParts; ++part) {
        size_t from = (count - 1) * static_cast<size_t>(part) / heapTrendParts;
        size_t to = (count - 1) * static_cast<size_t>(part + 1) / heapTrendParts;
        // A part rises if it gains at least half the bound per level: with a bound of 16 over 10
        // levels, 80 is enough.
        if (2 * (levels[to] - levels[from]) >= bound * static_cast<int64_t>(to - from)) {
            ++trend.risingParts;
        }
    }
    trend.steady = trend.slope >= bound && trend.risingParts >= heapTrendParts - 1;
    return trend;
}

} // namespace talvenor
