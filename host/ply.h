// Reading and writing surfaces as PLY files.
//
// Read: "ascii 1.0" (one element per line) and "binary_little_endian 1.0";
// element "vertex" with x, y, z of any scalar type and, optionally, red,
// green and blue of type uchar; element "face" with a list property
// "vertex_indices" (or "vertex_index") of an integer type, each face a
// polygon of at least three vertices, split into a fan of triangles. Other
// elements and properties are read over and ignored. Anything that does not
// add up (short data, data left over, a value that is not a number, an index
// outside the vertex list, counts too large for the data) refuses the file.
//
// Written: binary_little_endian, float x y z, uchar red green blue, and the
// triangles as "list uchar int vertex_indices": readable by common mesh
// viewers.
#ifndef TALVENOR_HOST_PLY_H
#define TALVENOR_HOST_PLY_H

#include <string>
#include <string_view>
#include <vector>

#include "host/mesh.h"
#include "host/vertex_color.h"

namespace talvenor {

struct PlyMesh {
    Mesh mesh;
    // One colour per vertex, or empty when the file gives no colours.
    std::vector<Rgb8> colors;
};

// Parses the whole contents of a PLY file. False, with the reason in
// `error`, when the data is not a PLY surface this reader accepts.
bool parsePly(std::string_view data, PlyMesh& out, std::string& error);

// Reads the file at `path` and parses it.
bool readPlyFile(const std::string& path, PlyMesh& out, std::string& error);

// The bytes of a binary little-endian PLY file holding `mesh` with one
// colour per vertex (`colors` has as many elements as the mesh has vertices).
std::string plyBytes(const Mesh& mesh, const std::vector<Rgb8>& colors);

// Writes plyBytes to `path`. False, with the reason in `error`, when the file
// cannot be created or written completely.
bool writePlyFile(const std::string& path, const Mesh& mesh, const std::vector<Rgb8>& colors, std::string& error);

} // namespace talvenor

#endif
