// FreeSurfer's surface files, morph files and annotations, big-endian
// throughout.
//
// Triangle surface (lh.white, lh.pial, ...): FF FF FE, a "created by ..."
// line ended by a line end (a second, empty line after it is read over),
// the int32 vertex and triangle counts, float32 x, y, z per vertex, int32
// corners per triangle, then optional tags (volume geometry, command lines)
// that the host keeps byte for byte as the surface's tail.
//
// Morph file (lh.curv, lh.sulc, ...): new format FF FF FF, int32 vertex
// count, int32 face count (not used), int32 values per vertex (must be 1),
// float32 values; old format without magic, told by its size alone
// (6 + 2 x count): 3-byte vertex count, 3-byte face count, int16 values x 100.
//
// Annotation (lh.aparc.annot): int32 vertex count, that many (vertex, value)
// pairs with value R + G*256 + B*65536, then tag 1 and a colour table, new
// (version -2) or old (entry count first).
//
// Every count is checked against the bytes the file holds before anything
// is allocated for it; a refusal gives its reason in words.
#ifndef TALVENOR_HOST_FREESURFER_FREESURFER_H
#define TALVENOR_HOST_FREESURFER_FREESURFER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/piece_output.h"
#include "host/mesh/mesh.h"
#include "host/mesh/vertex_labels.h"

namespace talvenor {

// The first bytes of each kind of file.
constexpr char freeSurferTriangleMagic[] = "\xFF\xFF\xFE";
constexpr char freeSurferNewMorphMagic[] = "\xFF\xFF\xFF"; // also a quad surface's
constexpr char freeSurferFloatQuadMagic[] = "\xFF\xFF\xFD";

// Longest "created by" line read, in bytes.
constexpr size_t freeSurferCreatedLineLimit = 4096;

struct FreeSurferSurface {
    Mesh mesh;
    std::string createdBy; // the line without its line end
    std::string tail;      // the bytes after the triangles, as they are
};

// Parses a whole triangle surface file. False, with the reason in `error`,
// when it is not one this reader accepts (every coordinate finite, every
// corner below the vertex count).
bool parseFreeSurferSurface(std::string_view data, FreeSurferSurface& out, std::string& error);

// The same from an input read as a stream (a file is never held whole).
class ByteInput;
bool readFreeSurferSurface(ByteInput& input, FreeSurferSurface& out, std::string& error);

// True when `data` can only be an old-format morph file: no new magic and
// exactly 6 + 2 x its count bytes.
bool looksLikeOldMorph(std::string_view data);

// Parses a whole morph file of either format into one value a vertex.
bool parseFreeSurferMorph(std::string_view data, std::vector<float>& values, std::string& error);

// Parses a whole annotation for a surface of `vertexCount` vertices: the
// file must give every vertex exactly once. A vertex is in no label when
// its value is 0, matches no entry, or the entry is fully transparent
// (T = 255).
bool parseFreeSurferAnnotation(std::string_view data, size_t vertexCount, VertexLabels& out, std::string& error);

// Bytes the surface writer hands its sink at a time (but for the last piece):
// large, so that a file unbuffered by its writer takes few system calls.
constexpr size_t freeSurferPieceSize = 1 << 20;

// Writes a triangle surface: `createdBy` as its line (with the empty line
// after it), the mesh, then `tail` unchanged. False as soon as the sink is.
bool writeFreeSurferSurface(
    const Mesh& mesh, const std::string& createdBy, std::string_view tail, const ByteSink& sink);

// Writes an annotation of `labels` (every vertex; none as value 0) with a
// new-format colour table, one entry per label, T = 0.
bool writeFreeSurferAnnotation(const VertexLabels& labels, const ByteSink& sink);

} // namespace talvenor

#endif
