// The host's reading of the values in a surface's colour store. Drawing and
// saving both go through displayedColor, so the rule lives here alone.
//
// A value whose top byte is vertexColorBase's (0x3F) holds an RGB colour in its low 24 bits
// (0x3FRRGGBB, the form the plug-in writes). Every other value shows the
// curvature colour of its vertex: curvatureColorA for convex vertices,
// curvatureColorB for concave ones. Vertices that a surface file gives no
// colour start with curvatureColorValue.
#ifndef TALVENOR_HOST_SURFACE_VERTEX_COLOR_H
#define TALVENOR_HOST_SURFACE_VERTEX_COLOR_H

#include <cstdint>

#include "host/mesh/color_value.h"
#include "host/mesh/mesh.h"
#include "tools/srf_header.h"

namespace talvenor {

// The top byte, which vertexColorBase sets for an RGB colour.
constexpr uint32_t colorMarkerMask = 0xFF000000u;

// The value a vertex without a colour of its own starts with: shown in its
// curvature colour.
constexpr int32_t curvatureColorValue = 0;

// True when `value` holds an RGB colour rather than asking for the curvature colour.
inline bool holdsRgbColor(int32_t value)
{
    return (static_cast<uint32_t>(value) & colorMarkerMask) == vertexColorBase;
}

// A float colour component (0 to 1, clamped) as a byte.
Rgb8 rgb8OfColor(const RgbColor& color);

// The colour a vertex is drawn and saved in, the curvature colours given as
// bytes (rgb8OfColor). `curvature` is not looked at when `value` holds an
// RGB colour. Inline: saving and drawing call it once a vertex.
inline Rgb8 displayedColor(int32_t value, Curvature curvature, Rgb8 convexColor, Rgb8 concaveColor)
{
    if (holdsRgbColor(value)) {
        return rgbOfColorValue(value);
    }
    return curvature == Curvature::Convex ? convexColor : concaveColor;
}

} // namespace talvenor

#endif
