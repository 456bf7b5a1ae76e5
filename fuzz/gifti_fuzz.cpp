// The GIFTI readers (surface, scalar map, labels) and the GIFTI write->read
// round trip.
//
// Checked beyond the sanitizers: the document handed over in pieces of a
// few bytes reads as it does whole (the same surface, or the same refusal);
// a refusal gives a reason and leaves nothing; an accepted surface has finite coordinates, every corner within
// its vertices and one colour a vertex or none; what the writer makes of it
// (with its metadata and coordinate systems) reads back the same: positions
// bit for bit, triangles, colours, metadata, coordinate systems.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/gifti/gifti.h"
#include "host/gifti/xml_source.h"
#include "host/mesh/color_value.h"
#include "fuzz_require.h"

namespace {

using namespace talvenor;

bool sameSystems(const std::vector<GiftiCoordinateSystem>& a, const std::vector<GiftiCoordinateSystem>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].dataSpace != b[i].dataSpace || a[i].transformedSpace != b[i].transformedSpace ||
            memcmp(a[i].matrix.data(), b[i].matrix.data(), sizeof a[i].matrix) != 0) {
            return false;
        }
    }
    return true;
}

// Metadata text that XML can carry as it is: no control characters but
// tab, line feed; no carriage return (XML turns it into a line feed).
bool plainText(const GiftiMetadata& metadata)
{
    for (const auto& md : metadata) {
        for (const std::string* text : {&md.first, &md.second}) {
            for (char c : *text) {
                unsigned char u = static_cast<unsigned char>(c);
                if ((u < 0x20 && c != '\t' && c != '\n') || u == 0x7F) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::vector<float> values;
    if (!parseGiftiScalars(text, values, error)) {
        require(!error.empty() && values.empty());
    }
    VertexLabels labels;
    if (parseGiftiLabels(text, 8, labels, error)) {
        require(labels.label.size() == 8);
        for (int32_t label : labels.label) {
            require(label == VertexLabels::none || static_cast<size_t>(label) < labels.labels.size());
        }
    } else {
        require(!error.empty() && labels.label.empty());
    }
    GiftiSurface surface;
    bool ok = parseGiftiSurface(text, surface, error);
    {
        MemoryXmlSource pieces(text, 1 + size % 13);
        GiftiSurface inPieces;
        std::string piecesError;
        require(readGiftiSurface(pieces, inPieces, piecesError) == ok && (ok || piecesError == error));
        requireSameMesh(inPieces.mesh, surface.mesh);
        require(inPieces.colors == surface.colors && inPieces.notes == surface.notes &&
                inPieces.kept.file == surface.kept.file && inPieces.kept.points == surface.kept.points);
    }
    if (!ok) {
        require(!error.empty() && surface.mesh.positions.empty() && surface.colors.empty());
        return 0;
    }
    size_t count = surface.mesh.positions.size();
    requireSoundMesh(surface.mesh);
    require(surface.colors.empty() || surface.colors.size() == count);
    std::string written;
    auto colorOf = [&](size_t v) {
        return surface.colors.empty() ? Rgb8 {1, 2, 3} : rgbOfColorValue(surface.colors[v]);
    };
    require(writeGiftiSurface(surface.mesh, colorOf, surface.kept, [&](const char* piece, size_t n) {
        written.append(piece, n);
        return true;
    }));
    GiftiSurface back;
    if (!parseGiftiSurface(written, back, error)) {
        // Only metadata XML cannot carry as it is, or more of it than the reader's bounds.
        require(!plainText(surface.kept.file) || !plainText(surface.kept.points) ||
                !plainText(surface.kept.triangles) || surface.kept.file.size() + surface.kept.points.size() > 1000);
        return 0;
    }
    requireSameMesh(back.mesh, surface.mesh);
    require(back.colors.size() == count);
    for (size_t v = 0; v < count; ++v) {
        require(back.colors[v] == colorValueOfRgb(colorOf(v)));
    }
    if (plainText(surface.kept.file) && plainText(surface.kept.points) && plainText(surface.kept.triangles)) {
        require(back.kept.file == surface.kept.file);
        require(back.kept.points == surface.kept.points);
        require(back.kept.triangles == surface.kept.triangles);
    }
    require(sameSystems(back.kept.coordinateSystems, surface.kept.coordinateSystems) ||
            surface.kept.coordinateSystems.empty());
    return 0;
}
