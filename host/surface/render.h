// Drawing the active window: a small software z-buffer rasteriser with
// simple shading from a fixed view, and the PNG snapshot of the result.
#ifndef TALVENOR_HOST_SURFACE_RENDER_H
#define TALVENOR_HOST_SURFACE_RENDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/surface/surface.h"
#include "host/surface/vertex_color.h"

namespace talvenor {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // rows from the top, 3 bytes per pixel

    Rgb8 pixel(int x, int y) const;
};

struct View {
    Vec3 center;          // the mesh point drawn in the middle of the image
    Vec3 rotationDegrees; // applied about X, then Y, then Z, around the centre
    int width = 800;
    int height = 600;
};

// The mesh seen along -Z after the view's rotation (+X to the right, +Y up),
// scaled so that it fills most of the image, each pixel coloured by the
// interpolated vertex colours under a fixed light. Both sides of a triangle
// are drawn. `colors` has one element per vertex.
Image renderMesh(const Mesh& mesh, const std::vector<Rgb8>& colors, const View& view);

// The surface as the active window shows it: its mesh in its displayed
// colours, seen from `view`. Throws std::bad_alloc when the memory for it
// cannot be had.
Image drawSurface(const Surface& surface, const View& view);

// Writes `image` as a PNG file. False, with the reason in `error`, on failure.
bool writePng(const std::string& path, const Image& image, std::string& error);

} // namespace talvenor

#endif
