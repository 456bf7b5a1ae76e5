/*
 * Checks how a vertex's stored colour value becomes the colour shown. A value whose top byte is 3F
 * gives its lower three bytes as red, green and blue, and every other value tried falls back to
 * the colour of the vertex's curvature. The later tests go the other way, packing an RGB colour
 * into such a value and rounding the float colours to bytes.
 */
#include "host/surface/vertex_color.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace talvenor;

const RgbColor convex = {1.0f, 0.5f, 0.0f};
const RgbColor concave = {0.2f, 0.4f, 0.6f};
// The bytes expected from the floats above: 0.5 * 255 is 127.5 and rounds up to 128, and 0.2 * 255
// is 51.
const Rgb8 convexRgb = {255, 128, 0};
const Rgb8 concaveRgb = {51, 102, 153};

struct ColorCase {
    uint32_t value;
    Curvature curvature;
    Rgb8 shown;
};

TEST(DisplayedColor, TopByte3FIsRgbAnythingElseIsTheCurvatureColor)
{
    const ColorCase cases[] = {
        {0x3F000000u, Curvature::Convex, {0, 0, 0}},
        {0x3FFFFFFFu, Curvature::Concave, {255, 255, 255}},
        {0x3FFF0000u, Curvature::Convex, {255, 0, 0}},
        {0x3F123456u, Curvature::Concave, {0x12, 0x34, 0x56}},
        // The initial value of a vertex without a colour of its own.
        {static_cast<uint32_t>(curvatureColorValue), Curvature::Convex, convexRgb},
        {static_cast<uint32_t>(curvatureColorValue), Curvature::Concave, concaveRgb},
        // A colour number above 24 bits carries into the top byte: no RGB any more.
        {0x40000000u, Curvature::Convex, convexRgb},
        {0x3EFFFFFFu, Curvature::Concave, concaveRgb},
        {0xFFFFFFFFu, Curvature::Convex, convexRgb},
        {0x00FF0000u, Curvature::Concave, concaveRgb},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        Rgb8 shown =
            displayedColor(static_cast<int32_t>(c.value), c.curvature, rgb8OfColor(convex), rgb8OfColor(concave));
        EXPECT_EQ(shown.red, c.shown.red);
        EXPECT_EQ(shown.green, c.shown.green);
        EXPECT_EQ(shown.blue, c.shown.blue);
    }
}

TEST(DisplayedColor, CurvatureColorValueIsNotAnRgbValue)
{
    EXPECT_FALSE(holdsRgbColor(curvatureColorValue));
}

TEST(ColorValueOfRgb, IsTheValueThePlugInWritesForTheSameCode)
{
    // encodeVertexColor is what the plug-in stores for an HTML code.
    EXPECT_EQ(static_cast<uint32_t>(colorValueOfRgb({0xFF, 0x00, 0x00})), encodeVertexColor(0xFF0000u));
    EXPECT_EQ(static_cast<uint32_t>(colorValueOfRgb({0x1A, 0x2B, 0x3C})), encodeVertexColor(0x1A2B3Cu));
    // 1073741823 is 0x3FFFFFFF, the highest value that still holds a colour; one more is the
    // 0x40000000 of the table above.
    EXPECT_EQ(colorValueOfRgb({255, 255, 255}), 1073741823);
    Rgb8 back =
        displayedColor(colorValueOfRgb({7, 8, 9}), Curvature::Convex, rgb8OfColor(convex), rgb8OfColor(concave));
    EXPECT_EQ(back, (Rgb8 {7, 8, 9}));
}

TEST(Rgb8OfColor, ClampsAndRounds)
{
    EXPECT_EQ(rgb8OfColor({-1.0f, 2.0f, 0.5f}), (Rgb8 {0, 255, 128}));
    // 0.002 * 255 is 0.51, which rounds up to 1 where cutting would give 0.
    EXPECT_EQ(rgb8OfColor({0.0f, 1.0f, 0.002f}), (Rgb8 {0, 255, 1}));
}

} // namespace
