// A colour as a surface's colour store holds it: vertexColorBase + 0xRRGGBB
// (0x3FRRGGBB, the form the plug-in writes). Readers of surface files fill
// the store with these values directly, so a load holds one colour array.
#ifndef TALVENOR_HOST_MESH_COLOR_VALUE_H
#define TALVENOR_HOST_MESH_COLOR_VALUE_H

#include <cstdint>

#include "host/mesh/mesh.h"
#include "tools/srf_header.h"

namespace talvenor {

// The stored value for an RGB colour.
inline int32_t colorValueOfRgb(Rgb8 color)
{
    uint32_t value = vertexColorBase | (uint32_t {color.red} << 16) | (uint32_t {color.green} << 8) | color.blue;
    return static_cast<int32_t>(value);
}

// The RGB colour in a value's low 24 bits (whatever its top byte).
inline Rgb8 rgbOfColorValue(int32_t value)
{
    uint32_t bits = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
}

} // namespace talvenor

#endif
