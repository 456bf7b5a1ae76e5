// The header of the host's current surface mesh, as the host hands it over,
// and the encoding of the colour values written into its colour array.
#ifndef CHROMIRA_TOOLS_SRF_HEADER_H
#define CHROMIRA_TOOLS_SRF_HEADER_H

#include <stddef.h>
#include <stdint.h>

// One colour as three float components.
struct RgbColor {
    float red;
    float green;
    float blue;
};

// The host fills this record (tvGetCurrentSRF); the plug-in never writes a
// field of it. In the host's 32-bit process it is 116 bytes, every field on a
// 4-byte boundary; a 64-bit build holds the same fields in its natural layout,
// which the stand-in host and the tests share through this declaration.
struct SrfHeader {
    int32_t numVertices; // vertices, and elements of vertexColors
    int32_t numTriangles;
    char reserved1[24];    // host data, never read or written
    int32_t* vertexColors; // host's per-vertex colours, 0-based; host memory
    int32_t visible;
    int32_t renderMode;
    RgbColor curvatureColorA;
    RgbColor curvatureColorB;
    float meshCenterX;
    float meshCenterY;
    float meshCenterZ;
    float meshRotationX;
    float meshRotationY;
    float meshRotationZ;
    char reserved2[8]; // host data, never read or written
    int32_t useStrips;
    int32_t numStripElements;
    char reserved3[4];    // host data, never read or written
    const char* fileName; // surface file name; host memory; may be null or empty
};

#if UINTPTR_MAX == 0xFFFFFFFFu
// The host's layout binds wherever pointers are 4 bytes wide.
static_assert(sizeof(SrfHeader) == 116, "SrfHeader must be 116 bytes");
static_assert(offsetof(SrfHeader, numVertices) == 0x00, "numVertices offset");
static_assert(offsetof(SrfHeader, numTriangles) == 0x04, "numTriangles offset");
static_assert(offsetof(SrfHeader, reserved1) == 0x08, "reserved1 offset");
static_assert(offsetof(SrfHeader, vertexColors) == 0x20, "vertexColors offset");
static_assert(offsetof(SrfHeader, visible) == 0x24, "visible offset");
static_assert(offsetof(SrfHeader, renderMode) == 0x28, "renderMode offset");
static_assert(offsetof(SrfHeader, curvatureColorA) == 0x2C, "curvatureColorA offset");
static_assert(offsetof(SrfHeader, curvatureColorB) == 0x38, "curvatureColorB offset");
static_assert(offsetof(SrfHeader, meshCenterX) == 0x44, "meshCenterX offset");
static_assert(offsetof(SrfHeader, meshCenterY) == 0x48, "meshCenterY offset");
static_assert(offsetof(SrfHeader, meshCenterZ) == 0x4C, "meshCenterZ offset");
static_assert(offsetof(SrfHeader, meshRotationX) == 0x50, "meshRotationX offset");
static_assert(offsetof(SrfHeader, meshRotationY) == 0x54, "meshRotationY offset");
static_assert(offsetof(SrfHeader, meshRotationZ) == 0x58, "meshRotationZ offset");
static_assert(offsetof(SrfHeader, reserved2) == 0x5C, "reserved2 offset");
static_assert(offsetof(SrfHeader, useStrips) == 0x64, "useStrips offset");
static_assert(offsetof(SrfHeader, numStripElements) == 0x68, "numStripElements offset");
static_assert(offsetof(SrfHeader, reserved3) == 0x6C, "reserved3 offset");
static_assert(offsetof(SrfHeader, fileName) == 0x70, "fileName offset");
#endif

// Top byte of every colour value the plug-in writes.
constexpr uint32_t vertexColorBase = 0x3F000000u;

// vertexColorBase + colour number, modulo 2^32 (an addition, not an OR: a
// number above 24 bits carries into the top byte).
constexpr uint32_t encodeVertexColor(uint32_t colorNumber)
{
    return vertexColorBase + colorNumber;
}

#endif
