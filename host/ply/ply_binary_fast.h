// The binary reader's fast path: for the common layouts, vertices and
// triangles go from the input's buffer straight into the mesh's arrays, each
// layout a loop of its own (no value passes through a double, no type is
// looked up per value). What it does not take (another layout, a face that is
// not a triangle, a bad index or coordinate, data that ends) it leaves to the
// general reader, at the instance where it stopped, so that the surface, the
// refusals and their reasons are the general reader's.
//
// Taken: vertices of scalars only, x, y and z all float or all double, the
// kept colours all uchar, ushort, float or double, any other scalar
// properties read over; faces whose one property is the index list, its
// count uchar, int or uint and its indices int or uint. Either byte order.
#ifndef TALVENOR_HOST_PLY_PLY_BINARY_FAST_H
#define TALVENOR_HOST_PLY_PLY_BINARY_FAST_H

#include <cstdint>

#include "host/ply/byte_input.h"
#include "host/ply/ply.h"
#include "host/ply/ply_header.h"
#include "host/ply/ply_layout.h"

namespace talvenor {

// Reads up to `count` vertices of `element` from `input` into `out` (its
// arrays reserved for them), bytes turned when `swap`. Returns how many it
// read: each one whole, the input left at the next.
uint64_t readVerticesFast(
    ByteInput& input, bool swap, const PlyElement& element, const VertexLayout& layout, uint64_t count, PlyMesh& out);

// Reads up to `count` faces of `element`, each a triangle of vertices below
// `vertexCount`, into out.mesh.triangles. Returns how many it read.
uint64_t readTrianglesFast(
    ByteInput& input, bool swap, const PlyElement& element, uint64_t count, uint64_t vertexCount, PlyMesh& out);

} // namespace talvenor

#endif
