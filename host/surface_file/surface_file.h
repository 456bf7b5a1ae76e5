// One way in and one way out for every surface file the host reads and
// writes: PLY (host/ply), FreeSurfer (host/freesurfer) and GIFTI
// (host/gifti).
//
// Reading goes by the file's first bytes, never by its name: "ply" and a
// line end is PLY; FF FF FE a FreeSurfer triangle surface; FF FF FF (a quad
// surface or a morph file) and FF FF FD (a quad surface) are refused as
// what they are; "<?xml" or "<GIFTI", after an optional UTF-8 byte-order
// mark and white space, is GIFTI. Writing goes by the name the user gives:
// saveFormatOf.
//
// Every file read here must be a regular file (a FIFO or a device is
// refused), every count in it checked against its size before anything is
// allocated. A surface file is read in pieces, never held whole (a GIFTI
// surface twice: host/gifti/gifti_reader.cpp); a curvature or label file
// is read whole.
#ifndef TALVENOR_HOST_SURFACE_FILE_SURFACE_FILE_H
#define TALVENOR_HOST_SURFACE_FILE_SURFACE_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/gifti/gifti.h"
#include "host/mesh/mesh.h"
#include "host/mesh/vertex_labels.h"
#include "host/ply/ply.h"

namespace talvenor {

enum class SurfaceFormat { Ply, FreeSurfer, Gifti };

// What the first bytes of a file say it is.
enum class SurfaceKind { Ply, FreeSurfer, FreeSurferQuadOrMorph, FreeSurferQuad, Gifti, Unknown };
SurfaceKind surfaceKindOf(std::string_view firstBytes);

// What a surface file held beside its mesh that a save in its own format
// writes back.
struct SurfaceOrigin {
    SurfaceFormat format = SurfaceFormat::Ply;
    std::string freeSurferTail; // the bytes after a FreeSurfer surface's triangles
    GiftiKept gifti;            // a GIFTI surface's metadata and coordinate systems
};

struct SurfaceFile {
    SurfaceOrigin origin;
    Mesh mesh;
    std::vector<int32_t> colors;    // one a vertex as the colour store holds it (host/mesh/color_value.h), or empty
    std::vector<std::string> notes; // what the host does not keep, one sentence each
};

// Parses a whole surface file held in memory.
bool parseSurface(std::string_view data, SurfaceFile& out, std::string& error);

// Reads the surface file at `path`. False, with the reason in `error`.
bool readSurfaceFile(const std::string& path, SurfaceFile& out, std::string& error);

// Reads a FreeSurfer morph file (either format) or a GIFTI scalar map: one
// value a vertex, which must be `vertexCount` values.
bool parseVertexValues(std::string_view data, size_t vertexCount, std::vector<float>& values, std::string& error);
bool readVertexValuesFile(const std::string& path, size_t vertexCount, std::vector<float>& values, std::string& error);

// Reads a FreeSurfer annotation or a GIFTI label file for `vertexCount`
// vertices.
bool parseVertexLabels(std::string_view data, size_t vertexCount, VertexLabels& labels, std::string& error);
bool readVertexLabelsFile(const std::string& path, size_t vertexCount, VertexLabels& labels, std::string& error);

// The format a save writes, by the name's extension in any letter case:
// .ply PLY, .gii GIFTI, .annot an annotation, any other the format the
// surface was read in.
enum class SaveFormat { Ply, Gifti, Annotation, FreeSurfer };
SaveFormat saveFormatOf(const std::string& name, SurfaceFormat source);

// What a surface is saved from.
struct SurfaceToSave {
    const Mesh& mesh;
    std::function<Rgb8(size_t)> colorOf; // the colour each vertex is shown in
    const VertexLabels& labels;          // for an annotation: the vertices' own colours as labels
    const SurfaceOrigin& origin;
    // The same colours a block of vertices at a time, which the PLY writer
    // asks for when given; else it asks colorOf vertex by vertex.
    PlyColorsOf colorsOf = {};
};

// The bytes of the file `format` makes of the surface, handed to `sink` in
// pieces; false as soon as the sink is.
bool writeSurface(SaveFormat format, const SurfaceToSave& surface, const ByteSink& sink);

// Writes the file at `path` safely (host/files/file_system.h): on failure
// the old file is as it was.
bool writeSurfaceFile(const std::string& path, SaveFormat format, const SurfaceToSave& surface, std::string& error);

} // namespace talvenor

#endif
