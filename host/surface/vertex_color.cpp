/*
 * Turns float colour components into bytes, clamping those outside 0 to 1 before scaling.
 */
#include "host/surface/vertex_color.h"

#include <cmath>

namespace talvenor {

namespace {

uint8_t byteOfComponent(float component)
{
    if (!(component > 0.0f)) { // also NaN
        return 0;
    }
    if (component >= 1.0f) {
        return 255;
    }
    // Rounds to the nearest byte: 0.75 gives 191.25, so 191, and 0.5 gives 127.5, so 128.
    return static_cast<uint8_t>(std::lround(component * 255.0f));
}

} // namespace

Rgb8 rgb8OfColor(const RgbColor& color)
{
    return {byteOfComponent(color.red), byteOfComponent(color.green), byteOfComponent(color.blue)};
}

} // namespace talvenor
