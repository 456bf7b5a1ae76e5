// The surface record as a 32-bit Windows program lays it out. The host and
// the plug-in share the declaration in tools/srf_header.h; its compile-time
// checks hold for the plug-in's compiler, and this program checks the same
// layout with the host's compiler at run time.
#include "tools/srf_header.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Pointer width is checked first because the other two figures rest on it: in a build with 8-byte
// pointers, any pointer in the record would widen it and move what follows.
TEST(SrfHeaderLayout, HostRecordIs116BytesWithFourBytePointers)
{
    EXPECT_EQ(sizeof(void*), 4u);
    // The last field in the table below starts at 0x70 (112) and takes 4 bytes, so 116 leaves no
    // padding at the end.
    EXPECT_EQ(sizeof(SrfHeader), 116u);
    // With an alignment of 8 the size would be rounded up to 120.
    EXPECT_EQ(alignof(SrfHeader), 4u);
}

TEST(SrfHeaderLayout, FieldsSitAtTheHostsOffsets)
{
    struct Field {
        const char* name;
        size_t offset;
        size_t size;
        size_t expectedOffset;
        size_t expectedSize;
    };
// The member is given once and yields the traced name, the measured offset and the measured size,
// so a row cannot mix two fields.
#define CHROMIRA_FIELD(member, offset, size)                                          \
    {                                                                                 \
#member, offsetof(SrfHeader, member), sizeof(SrfHeader::member), offset, size \
    }
    // Rows run in memory order without gaps, each offset plus size giving the next offset:
    // reserved1 at 0x08 plus 24 is 0x20, where vertexColors starts.
    const Field fields[] = {
        CHROMIRA_FIELD(numVertices, 0x00, 4),
        CHROMIRA_FIELD(numTriangles, 0x04, 4),
        CHROMIRA_FIELD(reserved1, 0x08, 24),
        CHROMIRA_FIELD(vertexColors, 0x20, 4),
        CHROMIRA_FIELD(visible, 0x24, 4),
        CHROMIRA_FIELD(renderMode, 0x28, 4),
        CHROMIRA_FIELD(curvatureColorA, 0x2C, 12),
        CHROMIRA_FIELD(curvatureColorB, 0x38, 12),
        CHROMIRA_FIELD(meshCenterX, 0x44, 4),
        CHROMIRA_FIELD(meshCenterY, 0x48, 4),
        CHROMIRA_FIELD(meshCenterZ, 0x4C, 4),
        CHROMIRA_FIELD(meshRotationX, 0x50, 4),
        CHROMIRA_FIELD(meshRotationY, 0x54, 4),
        CHROMIRA_FIELD(meshRotationZ, 0x58, 4),
        CHROMIRA_FIELD(reserved2, 0x5C, 8),
        CHROMIRA_FIELD(useStrips, 0x64, 4),
        CHROMIRA_FIELD(numStripElements, 0x68, 4),
        CHROMIRA_FIELD(reserved3, 0x6C, 4),
        CHROMIRA_FIELD(fileName, 0x70, 4),
    };
#undef CHROMIRA_FIELD
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.offset, field.expectedOffset);
        EXPECT_EQ(field.size, field.expectedSize);
    }
}

// The table sees each colour only as 12 bytes and would still pass with red and blue swapped;
// adding the two offsets pins each component's place in the record.
TEST(SrfHeaderLayout, CurvatureColoursAreRedGreenBlueInOrder)
{
    EXPECT_EQ(offsetof(SrfHeader, curvatureColorA) + offsetof(RgbColor, red), 0x2Cu);
    EXPECT_EQ(offsetof(SrfHeader, curvatureColorA) + offsetof(RgbColor, green), 0x30u);
    EXPECT_EQ(offsetof(SrfHeader, curvatureColorA) + offsetof(RgbColor, blue), 0x34u);
    EXPECT_EQ(offsetof(SrfHeader, curvatureColorB) + offsetof(RgbColor, red), 0x38u);
    EXPECT_EQ(offsetof(SrfHeader, curvatureColorB) + offsetof(RgbColor, green), 0x3Cu);
    EXPECT_EQ(offsetof(SrfHeader, curvatureColorB) + offsetof(RgbColor, blue), 0x40u);
}

} // namespace
