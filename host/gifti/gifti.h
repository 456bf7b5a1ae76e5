// GIFTI files (.surf.gii, .shape.gii, .func.gii, .label.gii) read with the
// host's own XML reader (xml_reader.h) and written for any surface.
//
// Read: every DataArray's Intent, DataType (NIFTI_TYPE_UINT8, INT32,
// FLOAT32, FLOAT64), ArrayIndexingOrder (RowMajorOrder, ColumnMajorOrder),
// Dimensionality and Dim0..Dimk, Encoding (ASCII, Base64Binary,
// GZipBase64Binary, and their GIFTI_ENCODING_* spellings), Endian
// (LittleEndian, BigEndian, GIFTI_ENDIAN_*), in any order of arrays.
// ExternalFileBinary and any ExternalFileName are refused: the host reads
// only the files the user names. A GZip array (the zlib format) must
// inflate to exactly its declared size, which may be at most 1032 times its
// compressed bytes (zlib's own bound), checked before anything is
// allocated; every other count is checked against its data likewise.
//
// A surface: a NIFTI_INTENT_POINTSET N x 3 (float), a NIFTI_INTENT_TRIANGLE
// M x 3 (INT32, every corner below N) and optionally a
// NIFTI_INTENT_RGBA_VECTOR N x 4 or RGB_VECTOR N x 3 (UINT8) of colours. A
// scalar map: its first array that is no pointset or triangle list, N or
// N x 1. A label file: its LabelTable and its NIFTI_INTENT_LABEL array.
//
// Written: the surface's pointset (FLOAT32 N x 3), triangles (INT32 M x 3)
// and colours (UINT8 N x 4, alpha 255) as GZipBase64Binary, LittleEndian,
// RowMajorOrder, with the file's and the two arrays' metadata and the
// pointset's coordinate systems of the GIFTI file the surface came from.
#ifndef TALVENOR_HOST_GIFTI_GIFTI_H
#define TALVENOR_HOST_GIFTI_GIFTI_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/files/piece_output.h"
#include "host/mesh/mesh.h"
#include "host/mesh/vertex_labels.h"

namespace talvenor {

typedef std::vector<std::pair<std::string, std::string>> GiftiMetadata;

struct GiftiCoordinateSystem {
    std::string dataSpace;
    std::string transformedSpace;
    std::array<double, 16> matrix {}; // row by row
};

// What a GIFTI surface holds beside its mesh that a GIFTI save writes back.
struct GiftiKept {
    GiftiMetadata file;
    GiftiMetadata points;
    GiftiMetadata triangles;
    std::vector<GiftiCoordinateSystem> coordinateSystems; // the pointset's
};

struct GiftiSurface {
    Mesh mesh;
    std::vector<int32_t> colors; // one a vertex as the colour store holds it (host/mesh/color_value.h), or empty
    GiftiKept kept;
    std::vector<std::string> notes; // what the host does not keep
};

// Reads a GIFTI file from `source` (xml_source.h: a file, read in pieces
// and twice, never held whole) as a surface. False, with the reason in
// `error`, when it is not one this reader accepts.
class XmlSource;
bool readGiftiSurface(XmlSource& source, GiftiSurface& out, std::string& error);
bool readGiftiScalars(XmlSource& source, std::vector<float>& values, std::string& error);
bool readGiftiLabels(XmlSource& source, size_t vertexCount, VertexLabels& out, std::string& error);

// Parses a whole GIFTI file held in memory as a surface (readGiftiSurface).
bool parseGiftiSurface(std::string_view document, GiftiSurface& out, std::string& error);

// Parses a whole GIFTI file as a scalar map: one value a vertex.
bool parseGiftiScalars(std::string_view document, std::vector<float>& values, std::string& error);

// Parses a whole GIFTI label file for a surface of `vertexCount` vertices.
// A vertex is in no label when its key is 0, matches no label, or the label
// is fully transparent (Alpha 0). Colours a label does not give are 0,
// an Alpha it does not give 1.
bool parseGiftiLabels(std::string_view document, size_t vertexCount, VertexLabels& out, std::string& error);

// Writes a GIFTI surface of `mesh`, vertex v coloured colorOf(v), with what
// `kept` holds. False as soon as the sink is.
bool writeGiftiSurface(
    const Mesh& mesh, const std::function<Rgb8(size_t)>& colorOf, const GiftiKept& kept, const ByteSink& sink);

} // namespace talvenor

#endif
