// Where the vertex and face properties the host keeps sit in their elements,
// how colours of each type become bytes, and what of a file is not kept.
#ifndef TALVENOR_HOST_PLY_PLY_LAYOUT_H
#define TALVENOR_HOST_PLY_PLY_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ply/ply_header.h"

namespace talvenor {

// A property's place, once found, as an index.
inline size_t propertyIndex(int place)
{
    return static_cast<size_t>(place);
}

// Where the vertex properties the host uses sit (-1: not there), and
// whether the colours are kept.
struct VertexLayout {
    int x = -1, y = -1, z = -1;
    int color[3] = {-1, -1, -1};
    bool keepColors = false;
};

// Finds x, y, z and the colours. False, with the reason, when a coordinate
// is missing.
bool findVertexLayout(const PlyElement& vertex, VertexLayout& layout, std::string& error);

// The face element's list of vertex indices, or -1.
int findFaceList(const PlyElement& element);

// The one bound on a face's corner count, which every reader of face lists
// (the general reader, and the binary fast path for its triangles) checks with
// the count it has just read, before it reads the list or takes memory for
// it: a face can only repeat the surface's vertices, so one with more
// corners than `vertexCount` is refused, and what a face takes stays in
// proportion to the vertices the file holds (a 4 KB sparse file declaring a
// face of 100,000,000 corners is refused at once). False, with the reason,
// when `corners` is past it.
bool checkFaceCorners(uint64_t corners, uint64_t vertexCount, std::string& error);

// A colour value of `type` as a byte: uchar as it is, ushort from 0..65535,
// float and double from 0..1 (clamped, rounded; NaN is 0).
uint8_t colorByte(PlyScalar type, double value);

// One sentence for each part of the file the host does not keep.
std::vector<std::string> unkeptParts(const PlyHeader& header, const PlyElement& vertex, const VertexLayout& layout,
    const PlyElement* face, int faceList);

} // namespace talvenor

#endif
