/*
 * Checks how a Surface is built, handed to a plug-in and saved. fillSrfHeader gives out pointers
 * into the Surface, so colours written through the header are the ones displayedColors then reads.
 * Colour values either hold an RGB colour or leave the vertex to its curvature colour, and the
 * tests follow both kinds from a PLY mesh into the surface and from the surface into a saved file.
 */
#include "host/surface/surface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace talvenor;

TEST(DemoSurface, HeaderDescribesTheIcosphereAndLeadsToTheHostsColours)
{
    Surface surface = demoSurface();
    SrfHeader header;
    // Filled with a non-zero pattern first, so that a field fillSrfHeader leaves alone, such as a
    // reserved byte, does not pass as zero by chance.
    memset(&header, 0xAB, sizeof header);
    fillSrfHeader(surface, header);
    // An icosphere divided six times: 10 * 4096 + 2 vertices and 20 * 4096 triangles, 4096 being 4
    // to the sixth.
    EXPECT_EQ(header.numVertices, 40962);
    EXPECT_EQ(header.numTriangles, 81920);
    EXPECT_EQ(header.vertexColors, surface.colors.data());
    EXPECT_STREQ(header.fileName, "demo.srf");
    // The same pointer, not just equal text: the header borrows the name and the colours, so the
    // surface must outlive it and neither may be reallocated meanwhile.
    EXPECT_EQ(header.fileName, surface.fileName.c_str());
    EXPECT_EQ(header.visible, 1);
    EXPECT_EQ(header.meshCenterX, 128.0f);
    EXPECT_EQ(header.meshCenterY, 128.0f);
    EXPECT_EQ(header.meshCenterZ, 128.0f);
    EXPECT_EQ(header.meshRotationX, surface.rotationDegrees.x);
    EXPECT_EQ(header.curvatureColorA.red, surface.convexColor.red);
    EXPECT_EQ(header.curvatureColorB.blue, surface.concaveColor.blue);
    EXPECT_EQ(header.useStrips, 0);
    EXPECT_EQ(header.numStripElements, 0);
    for (char byte : header.reserved1) {
        ASSERT_EQ(byte, 0);
    }
    ASSERT_EQ(surface.colors.size(), 40962u);
    for (int32_t value : surface.colors) {
        ASSERT_EQ(value, curvatureColorValue);
    }
    // What the plug-in writes through the header is the host's colour.
    header.vertexColors[7] = static_cast<int32_t>(encodeVertexColor(0x00FF00));
    EXPECT_EQ(displayedColors(surface)[7], (Rgb8 {0, 255, 0}));
}

TEST(SurfaceFromPly, ColouredVerticesGetRgbValuesTheOthersTheCurvatureColour)
{
    PlyMesh ply;
    ply.mesh.positions = {{0, 0, 0}, {4, 0, 0}, {0, 2, 0}};
    ply.mesh.triangles = {{0, 1, 2}};
    // surfaceFromPly is given its mesh by move, so the first call gets a copy and `ply` can be
    // used again with colours added.
    PlyMesh copy = ply;
    Surface plain = surfaceFromPly(std::move(copy), "plain.ply");
    EXPECT_EQ(plain.colors, (std::vector<int32_t> {0, 0, 0}));
    EXPECT_EQ(displayedColors(plain)[0], rgb8OfColor(plain.convexColor));
    // The centre is the middle of the bounding box, (0 + 4) / 2 = 2 and (0 + 2) / 2 = 1; the mean
    // of the vertices would give 4/3 and 2/3.
    EXPECT_EQ(plain.center.x, 2.0f);
    EXPECT_EQ(plain.center.y, 1.0f);

    ply.colors = {colorValueOfRgb(Rgb8 {0x12, 0x34, 0x56}), colorValueOfRgb(Rgb8 {0, 0, 0}),
        colorValueOfRgb(Rgb8 {255, 255, 255})};
    Surface colored = surfaceFromPly(std::move(ply), "dir/colored.ply");
    // An RGB value has 0x3F in its top byte, which keeps black, 0x3F000000, apart from the 0 of a
    // vertex without a colour.
    EXPECT_EQ(colored.colors, (std::vector<int32_t> {0x3F123456, 0x3F000000, 0x3FFFFFFF}));
    SrfHeader header;
    fillSrfHeader(colored, header);
    EXPECT_STREQ(header.fileName, "dir/colored.ply");
    EXPECT_EQ(header.numVertices, 3);
    EXPECT_EQ(header.numTriangles, 1);
}

TEST(SaveSurface, WritesTheDisplayedColours)
{
    Surface surface = demoSurface();
    surface.colors[0] = static_cast<int32_t>(encodeVertexColor(0xFF0000));
    surface.colors[1] = static_cast<int32_t>(encodeVertexColor(0x1000000)); // carried: curvature colour
    std::string path = testing::TempDir() + "surface_test.srf";
    std::string error;
    ASSERT_TRUE(saveSurface(surface, path, error)) << error;
    PlyMesh back;
    // The saved file is read with the PLY reader, whatever its .srf ending.
    ASSERT_TRUE(readPlyFile(path, back, error)) << error;
    std::remove(path.c_str());
    ASSERT_EQ(back.colors.size(), 40962u);
    std::vector<Rgb8> shown = displayedColors(surface);
    EXPECT_EQ(rgbOfColorValue(back.colors[0]), (Rgb8 {255, 0, 0}));
    // Vertex 0 was compared with a literal red above, so the loop starts at 1.
    for (size_t v = 1; v < shown.size(); ++v) {
        ASSERT_EQ(rgbOfColorValue(back.colors[v]), shown[v]) << "vertex " << v;
    }
    // Worked out from the curvature itself, so this does not lean on displayedColors being right.
    EXPECT_EQ(rgbOfColorValue(back.colors[1]), curvatureOf(surface)[1] == Curvature::Convex
                                                   ? rgb8OfColor(surface.convexColor)
                                                   : rgb8OfColor(surface.concaveColor));
    EXPECT_EQ(back.mesh.triangles, surface.mesh.triangles);
}

} // namespace
