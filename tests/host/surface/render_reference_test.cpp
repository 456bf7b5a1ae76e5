// The view drawn of every test surface, byte for byte as the PNG files in
// reference/ hold it: drawing may get faster, never different.
//
// The files were written by this test from the drawing they pin down:
//   TALVENOR_WRITE_REFERENCE_PNGS=DIR build/native/tests/host/host_render_reference_test
// writes each one into DIR instead of comparing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/mesh/icosphere.h"
#include "host/ply/ply.h"
#include "host/surface/render.h"
#include "host/surface/surface.h"

namespace {

using namespace talvenor;

std::string fileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // In one piece: a byte at a time is slow in an unoptimised build.
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

Surface plySurface(const char* name)
{
    PlyMesh ply;
    std::string error;
    EXPECT_TRUE(readPlyFile(std::string(TALVENOR_PLY_DATA) + "/" + name, ply, error)) << error;
    return surfaceFromPly(std::move(ply), name);
}

// The demo surface with a band of vertices in a colour of their own, as the
// demo session paints it, and a few more in scattered colours.
Surface paintedDemo()
{
    Surface surface = demoSurface();
    for (size_t v = 18000; v <= 22999; ++v) {
        surface.colors[v] = colorValueOfRgb({255, 0, 0});
    }
    for (size_t v = 0; v < surface.colors.size(); v += 97) {
        surface.colors[v] =
            colorValueOfRgb({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 3), static_cast<uint8_t>(v >> 7)});
    }
    return surface;
}

// A finely divided sphere: many triangles smaller than a pixel.
Surface fineSphere()
{
    Surface surface = demoSurface();
    surface.mesh = icosphere(7);
    surface.colors.assign(surface.mesh.positions.size(), curvatureColorValue);
    for (size_t v = 0; v < surface.colors.size(); v += 3) {
        surface.colors[v] = colorValueOfRgb({static_cast<uint8_t>(v * 7), 90, static_cast<uint8_t>(v >> 9)});
    }
    surface.curvature.clear();
    surface.center = {0, 0, 0};
    surface.rotationDegrees = {-15, 40, 5};
    return surface;
}

// A flat grid seen face on, its vertices on whole and half pixels: triangle
// edges run through pixel centres.
Surface pixelGrid()
{
    Surface surface;
    const int side = 21;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            surface.mesh.positions.push_back({static_cast<float>(c), static_cast<float>(r), 0});
            surface.colors.push_back(
                colorValueOfRgb({static_cast<uint8_t>(12 * c), static_cast<uint8_t>(12 * r), 200}));
        }
    }
    for (int r = 0; r + 1 < side; ++r) {
        for (int c = 0; c + 1 < side; ++c) {
            int32_t v = r * side + c;
            surface.mesh.triangles.push_back({v, v + 1, v + side + 1});
            surface.mesh.triangles.push_back({v, v + side + 1, v + side});
        }
    }
    surface.center = {10, 10, 0};
    return surface;
}

// Two squares one behind the other, and triangles of no area and one whose
// corner is far away.
Surface awkwardTriangles()
{
    Surface surface;
    surface.mesh.positions = {{-1, -1, -0.5f}, {1, -1, -0.5f}, {1, 1, -0.5f}, {-1, 1, -0.5f}, {-0.5f, -0.5f, 0.5f},
        {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {0, 0, 1}, {0, 0, 1}, {2.5f, 0.1f, 0.2f}};
    surface.mesh.triangles = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {8, 9, 4}, {8, 8, 8}, {6, 10, 5}};
    for (size_t v = 0; v < surface.mesh.positions.size(); ++v) {
        surface.colors.push_back(v < 4 ? colorValueOfRgb({0, 0, 255}) : v < 8 ? colorValueOfRgb({0, 255, 0}) : 0);
    }
    surface.center = boundingBoxCenter(surface.mesh);
    surface.rotationDegrees = {10, 20, 30};
    return surface;
}

struct Reference {
    const char* file;
    Surface (*surface)();
    int width;
    int height;
    Vec3 centerShift; // moves the view off the surface's centre
};

const Reference references[] = {
    {"demo-800x600.png", demoSurface, 800, 600, {0, 0, 0}},
    {"demo-painted-320x240.png", paintedDemo, 320, 240, {0, 0, 0}},
    {"demo-off-centre-64x48.png", paintedDemo, 64, 48, {60, -45, 10}},
    {"fine-sphere-160x120.png", fineSphere, 160, 120, {0, 0, 0}},
    {"fine-sphere-tall-90x200.png", fineSphere, 90, 200, {0.2f, 0, 0}},
    {"pixel-grid-40x40.png", pixelGrid, 40, 40, {0, 0, 0}},
    {"pixel-grid-49x30.png", pixelGrid, 49, 30, {0.25f, -0.5f, 0}},
    {"awkward-triangles-120x80.png", awkwardTriangles, 120, 80, {0, 0, 0}},
    {"tetrahedron-vtk-binary-200x150.png",
        [] { return plySurface("tetrahedron-vtk-binary-big-endian-uchar-colours.ply"); }, 200, 150, {0, 0, 0}},
    {"tetrahedron-vtk-ascii-200x150.png", [] { return plySurface("tetrahedron-vtk-ascii-rgba-colours.ply"); }, 200, 150,
        {0, 0, 0}},
    {"tetrahedron-meshio-double-150x200.png",
        [] { return plySurface("tetrahedron-meshio-binary-double-coordinates-float-colours.ply"); }, 150, 200,
        {0, 0, 0}},
    {"tetrahedron-meshio-ushort-200x150.png",
        [] {
            Surface s = plySurface("tetrahedron-meshio-ascii-ushort-colours.ply");
            s.rotationDegrees = {35, 60, -20};
            s.colors[1] = curvatureColorValue;
            return s;
        },
        200, 150, {0, 0, 0}},
};

TEST(DrawSurface, EveryTestSurfaceIsDrawnAsTheReferenceHoldsIt)
{
    const char* writeTo = std::getenv("TALVENOR_WRITE_REFERENCE_PNGS");
    for (const Reference& r : references) {
        SCOPED_TRACE(r.file);
        Surface surface = r.surface();
        View view;
        view.width = r.width;
        view.height = r.height;
        view.center = surface.center + r.centerShift;
        view.rotationDegrees = surface.rotationDegrees;
        Image image = drawSurface(surface, view);
        std::string error;
        if (writeTo != nullptr) {
            ASSERT_TRUE(writePng(std::string(writeTo) + "/" + r.file, image, error)) << error;
            continue;
        }
        std::string drawn = testing::TempDir() + "render_reference_" + r.file;
        ASSERT_TRUE(writePng(drawn, image, error)) << error;
        std::string expected = fileBytes(std::string(TALVENOR_REFERENCE_PNGS) + "/" + r.file);
        ASSERT_FALSE(expected.empty()) << "no reference file";
        // Left behind when it differs, to be looked at.
        EXPECT_TRUE(fileBytes(drawn) == expected) << "drawn differently: see " << drawn;
        if (fileBytes(drawn) == expected) {
            std::remove(drawn.c_str());
        }
    }
}

} // namespace
