// The PLY reader, the surface built from what it accepts, a small drawing of
// it and the file the host saves of it.
//
// Checked beyond the sanitizers: a refusal always gives a reason and leaves
// nothing behind; an accepted file has every triangle's indices within the
// vertex list, every coordinate finite and one colour a vertex or none; the
// header's centre is finite; what the host saves reads back to the same
// surface (positions bit for bit, the triangles, the displayed colours); the
// general reader alone gives the same surface bit for bit, or the same
// refusal; the view drawn of the surface is the view drawn of its mesh in
// its displayed colours.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/ply/ply.h"
#include "host/surface/render.h"
#include "host/surface/surface.h"
#include "fuzz_require.h"

namespace {

using namespace talvenor;

void checkAccepted(const PlyMesh& ply)
{
    requireSoundMesh(ply.mesh);
    require(ply.colors.empty() || ply.colors.size() == ply.mesh.positions.size());
}

void checkSavedReadsBack(const Surface& surface)
{
    std::vector<Rgb8> shown = displayedColors(surface);
    PlyMesh back;
    std::string error;
    std::string saved;
    writePly(
        surface.mesh, [&](size_t v) { return shown[v]; },
        [&](const char* data, size_t size) {
            saved.append(data, size);
            return true;
        });
    require(parsePly(saved, back, error));
    requireSameMesh(back.mesh, surface.mesh);
    require(back.colors.size() == shown.size());
    for (size_t v = 0; v < shown.size(); ++v) {
        require(back.colors[v] == colorValueOfRgb(shown[v]));
    }
}

} // namespace

// The general reader alone reads `text` as the fast ways did.
void checkGeneralReaderAgrees(std::string_view text, bool read, const PlyMesh& ply, const std::string& error)
{
    PlyMesh general;
    std::string generalError;
    require(parsePly(text, PlyReadPath::General, general, generalError) == read);
    require(generalError == error);
    requireSameMesh(general.mesh, ply.mesh);
    require(general.colors.size() == ply.colors.size());
    for (size_t v = 0; v < ply.colors.size(); ++v) {
        require(general.colors[v] == ply.colors[v]);
    }
    require(general.notes == ply.notes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    PlyMesh ply;
    std::string error;
    bool read = parsePly(text, ply, error);
    checkGeneralReaderAgrees(text, read, ply, error);
    if (!read) {
        require(!error.empty());
        require(ply.mesh.positions.empty() && ply.mesh.triangles.empty() && ply.colors.empty());
        return 0;
    }
    checkAccepted(ply);
    Surface surface = surfaceFromPly(std::move(ply), "fuzz.ply");
    SrfHeader header;
    fillSrfHeader(surface, header);
    require(
        std::isfinite(header.meshCenterX) && std::isfinite(header.meshCenterY) && std::isfinite(header.meshCenterZ));
    View view;
    view.center = surface.center;
    // A turn taken from the input, so that every direction gets drawn.
    view.rotationDegrees = {static_cast<float>(size % 360), static_cast<float>((size * 7) % 360), 0.0f};
    view.width = 24;
    view.height = 16;
    Image image = drawSurface(surface, view);
    require(image.rgb.size() == 24u * 16u * 3u);
    require(image.rgb == renderMesh(surface.mesh, displayedColors(surface), view).rgb);
    checkSavedReadsBack(surface);
    return 0;
}
