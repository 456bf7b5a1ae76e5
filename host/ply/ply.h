// Reading and writing surfaces as PLY files.
//
// Read: "ascii 1.0" (one element per line), "binary_little_endian 1.0" and
// "binary_big_endian 1.0"; every PLY scalar type under either of its names
// (char/int8, uchar/uint8, short/int16, ushort/uint16, int/int32,
// uint/uint32, float/float32, double/float64), as values, list counts (an
// integer type) and list items.
// - Element "vertex" with x, y and z of any type, kept as float, and
//   optionally red, green and blue (or diffuse_red, ...): uchar as they are,
//   ushort scaled from 0..65535, float and double taken as 0..1 (clamped,
//   rounded) to 0..255. Colours of another type are not kept.
// - Element "face" with a list "vertex_indices" (or "vertex_index") of an
//   integer type, each face a polygon of at least three vertices, split into
//   a fan of triangles.
// - Other elements and properties (alpha, normals, ...) are read over; what
//   the host does not keep is listed in PlyMesh::notes, once each.
// Anything that does not add up (short data, data left over, a value that is
// not a number, an index outside the vertex list, counts the file is too
// small to hold) refuses the file with the reason in words.
//
// The file is read as a stream: the first line is checked before anything
// else, the header is bounded (plyHeaderLimit bytes), and every count is
// checked against the file's size before anything is allocated for it.
//
// Written: binary_little_endian, float x y z, uchar red green blue, and the
// triangles as "list uchar int vertex_indices": readable by common mesh
// viewers.
#ifndef TALVENOR_HOST_PLY_PLY_H
#define TALVENOR_HOST_PLY_PLY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/mesh/mesh.h"

namespace talvenor {

// Longest header the reader accepts, in bytes.
constexpr size_t plyHeaderLimit = 1 << 20;

struct PlyMesh {
    Mesh mesh;
    // One colour per vertex as the surface's colour store holds it
    // (host/mesh/color_value.h), or empty when the file gives no colours the
    // host keeps: the surface takes this array as it is.
    std::vector<int32_t> colors;
    // What the file holds that the host does not keep, one sentence each.
    std::vector<std::string> notes;
};

// Parses the whole contents of a PLY file. False, with the reason in
// `error`, when the data is not a PLY surface this reader accepts.
bool parsePly(std::string_view data, PlyMesh& out, std::string& error);

// Reads the file at `path` as a stream and parses it.
bool readPlyFile(const std::string& path, PlyMesh& out, std::string& error);

// The ways the reader can take. Fast: binary vertices and triangles of the
// common layouts straight from the file's bytes into the arrays, ascii
// values read in place; everything else by the general reader. General: the
// general reader alone (value by value, ascii words copied and read with
// strtod), kept to check the fast ways against: both give the same surface,
// bit for bit, and the same refusals. parsePly and readPlyFile above take
// the fast way.
enum class PlyReadPath { Fast, General };
bool parsePly(std::string_view data, PlyReadPath path, PlyMesh& out, std::string& error);
bool readPlyFile(const std::string& path, PlyReadPath readPath, PlyMesh& out, std::string& error);

// The colour vertex `v` is written in.
typedef std::function<Rgb8(size_t v)> PlyColorOf;
// The colours of vertices first to first + count - 1, into out[0] to
// out[count - 1]: asked for a block of vertices at a time.
typedef std::function<void(size_t first, size_t count, Rgb8* out)> PlyColorsOf;
// Takes the next `size` bytes of the file; false when they cannot be kept.
typedef std::function<bool(const char* data, size_t size)> PlyByteSink;

// Bytes writePly gathers before it hands them on: few writes, each handed
// to the system as it is, and no copy of the whole file held.
constexpr size_t plyPieceSize = 1 << 22;

// Hands the bytes of a binary little-endian PLY file holding `mesh`, vertex
// v coloured colorOf(v), to `sink` in pieces of at most `pieceSize` bytes (at
// least 15, a vertex's record; tests give small sizes to reach the pieces'
// ends); a piece is handed on when the next record does not fit. False as
// soon as the sink is.
bool writePly(const Mesh& mesh, const PlyColorsOf& colorsOf, const PlyByteSink& sink, size_t pieceSize = plyPieceSize);
bool writePly(const Mesh& mesh, const PlyColorOf& colorOf, const PlyByteSink& sink, size_t pieceSize = plyPieceSize);

// Writes the PLY file at `path` safely (host/files/file_system.h). False, with the
// reason in `error`, when it cannot; the old file is then as it was.
bool writePlyFile(const std::string& path, const Mesh& mesh, const PlyColorsOf& colorsOf, std::string& error);
bool writePlyFile(const std::string& path, const Mesh& mesh, const PlyColorOf& colorOf, std::string& error);

} // namespace talvenor

#endif
