/*
 * Draws small hand-made meshes with renderMesh and checks chosen pixels: which surface hides
 * which, how the view rotation turns the mesh, what an empty mesh gives and whether extreme
 * coordinates change the picture. The colour checks go by ranges, so they do not depend on exact
 * shades. The last test writes a drawn image with writePng and reads the header fields back from
 * the file's bytes.
 */
#include "host/surface/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace talvenor;

// Two squares seen face on: `front` nearer the viewer (larger z) than `back`.
Mesh twoSquares(float frontZ, float backZ)
{
    Mesh mesh;
    // Vertices 0 to 3 are the back square and 4 to 7 the front one; triangles 0 and 1 are the
    // back, 2 and 3 the front. The tests' colour lists and the swap of triangles rely on this
    // order.
    mesh.positions = {{-1, -1, backZ}, {1, -1, backZ}, {1, 1, backZ}, {-1, 1, backZ}, {-0.5f, -0.5f, frontZ},
        {0.5f, -0.5f, frontZ}, {0.5f, 0.5f, frontZ}, {-0.5f, 0.5f, frontZ}};
    mesh.triangles = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};
    return mesh;
}

const Rgb8 green = {0, 255, 0};
const Rgb8 blue = {0, 0, 255};

bool isGreen(Rgb8 p)
{
    // A much darker green than the 255 given still counts, while the background and blue must not.
    return p.green > 60 && p.red < 40 && p.blue < 40;
}
bool isBlue(Rgb8 p)
{
    return p.blue > 60 && p.red < 40 && p.green < 40;
}

TEST(RenderMesh, TheNearerSurfaceHidesTheFartherWhateverTheOrder)
{
    View view;
    view.width = 200;
    view.height = 100;
    std::vector<Rgb8> colors = {blue, blue, blue, blue, green, green, green, green};
    for (bool frontFirst : {false, true}) {
        SCOPED_TRACE(frontFirst);
        Mesh mesh = twoSquares(0.5f, -0.5f);
        if (frontFirst) {
            // Only the triangles change places; the vertices stay, so `colors` still fits them.
            std::swap(mesh.triangles[0], mesh.triangles[2]);
            std::swap(mesh.triangles[1], mesh.triangles[3]);
        }
        Image image = renderMesh(mesh, colors, view);
        ASSERT_EQ(image.width, 200);
        ASSERT_EQ(image.height, 100);
        ASSERT_EQ(image.rgb.size(), 200u * 100u * 3u);
        EXPECT_TRUE(isGreen(image.pixel(100, 50)));
        // The back square shows around the front one, inside its own edge.
        EXPECT_TRUE(isBlue(image.pixel(100, 50 + 20)));
        // The squares reach 0.5 and 1 units from the centre, so 20 pixels lies between their edges
        // only if the view is fitted at between 20 and 40 pixels a unit.
        EXPECT_TRUE(isBlue(image.pixel(100 - 20, 50)));
        // Outside the mesh: the background, neither colour.
        Rgb8 corner = image.pixel(2, 2);
        EXPECT_FALSE(isGreen(corner) || isBlue(corner));
    }
}

TEST(RenderMesh, TheViewRotationTurnsTheMeshAroundItsCentre)
{
    View view;
    view.width = 100;
    view.height = 100;
    Mesh mesh;
    // A triangle to the right of the centre.
    mesh.positions = {{0.2f, -0.1f, 0}, {1, 0, 0}, {0.2f, 0.1f, 0}, {-1, 0, 0}};
    mesh.triangles = {{0, 1, 2}};
    std::vector<Rgb8> colors(4, green);
    EXPECT_TRUE(isGreen(renderMesh(mesh, colors, view).pixel(70, 50)));
    // A half turn about the viewing axis takes (x, y) to (-x, -y): what was 20 pixels right of the
    // centre, at 70, comes to 30.
    view.rotationDegrees = {0, 0, 180};
    Image turned = renderMesh(mesh, colors, view);
    EXPECT_TRUE(isGreen(turned.pixel(30, 50)));
    EXPECT_FALSE(isGreen(turned.pixel(70, 50)));
}

TEST(RenderMesh, AnEmptyMeshGivesTheBackgroundOnly)
{
    View view;
    Image image = renderMesh(Mesh {}, {}, view);
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
    EXPECT_EQ(image.pixel(0, 300), image.pixel(799, 300));
}

uint32_t bigEndian(const std::string& bytes, size_t at)
{
    // Each byte goes through unsigned char, since a plain char may be signed and would spread its
    // sign over the upper bits. Bytes 00 00 00 40 give 64. The caller makes sure that at + 3 is
    // inside the string.
    return (uint32_t {static_cast<unsigned char>(bytes[at])} << 24) |
           (uint32_t {static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (uint32_t {static_cast<unsigned char>(bytes[at + 2])} << 8) | static_cast<unsigned char>(bytes[at + 3]);
}

TEST(RenderMesh, AnyFiniteCoordinatesDrawTheSamePicture)
{
    // The two squares, scaled and moved out to the float limit: the view
    // fits the mesh to the image, so the picture is the same.
    View view;
    view.width = 120;
    view.height = 80;
    view.rotationDegrees = {10, 20, 30};
    Mesh small = twoSquares(0.5f, 0.0f);
    std::vector<Rgb8> colors = {blue, blue, blue, blue, green, green, green, green};
    view.center = boundingBoxCenter(small);
    Image expected = renderMesh(small, colors, view);
    // Coordinates from -1 to 1 become 0 to 2 * scale: at 1.6e38 that is 3.2e38, just under the
    // float maximum of about 3.4e38. In float, squares of such lengths overflow, and those at
    // 1e-30 underflow to zero.
    for (float scale : {1e-30f, 1e18f, 1.6e38f}) {
        SCOPED_TRACE(scale);
        Mesh far = small;
        for (Vec3& p : far.positions) {
            p = {p.x * scale + scale, p.y * scale + scale, p.z * scale + scale};
        }
        View farView = view;
        farView.center = boundingBoxCenter(far);
        EXPECT_TRUE(std::isfinite(farView.center.x) && std::isfinite(farView.center.y)) << farView.center.x;
        Image image = renderMesh(far, colors, farView);
        size_t differing = 0, green_ = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                differing += image.pixel(x, y) != expected.pixel(x, y);
                green_ += isGreen(image.pixel(x, y));
            }
        }
        // Makes sure the front square is really there, as the limit on differing pixels alone
        // would not say so.
        EXPECT_GT(green_, 500u);
        // Rounding may move an edge by a pixel.
        EXPECT_LT(differing, 200u);
    }
}

TEST(WritePng, WritesAPngOfTheImageSizeAndReportsFailure)
{
    View view;
    view.width = 64;
    view.height = 48;
    Image image = renderMesh(twoSquares(0.5f, -0.5f), std::vector<Rgb8>(8, green), view);
    std::string path = testing::TempDir() + "render_test.png";
    std::string error;
    ASSERT_TRUE(writePng(path, image, error)) << error;
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 33 bytes are the 8 of the signature and the 25 of the IHDR chunk: length 4, type 4, data 13,
    // checksum 4. Width and height open the data, at offsets 16 and 20.
    ASSERT_GE(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(bytes, 16), 64u);
    EXPECT_EQ(bigEndian(bytes, 20), 48u);
    std::remove(path.c_str());

    EXPECT_FALSE(writePng(testing::TempDir() + "no-such-folder/x.png", image, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
