// The FreeSurfer triangle surface reader and writer.
//
// Checked beyond the sanitizers: a refusal gives a reason and leaves
// nothing; an accepted surface has finite coordinates and every corner
// within its vertices; what the writer makes of it reads back the same
// (positions bit for bit, triangles, the tail byte for byte).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/freesurfer/freesurfer.h"
#include "fuzz_require.h"

using namespace talvenor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FreeSurferSurface surface;
    std::string error;
    if (!parseFreeSurferSurface(bytes, surface, error)) {
        require(!error.empty());
        require(surface.mesh.positions.empty() && surface.mesh.triangles.empty() && surface.tail.empty());
        return 0;
    }
    requireSoundMesh(surface.mesh);
    std::string written;
    require(writeFreeSurferSurface(surface.mesh, "created by fuzz", surface.tail, [&](const char* piece, size_t n) {
        written.append(piece, n);
        return true;
    }));
    FreeSurferSurface back;
    require(parseFreeSurferSurface(written, back, error));
    requireSameMesh(back.mesh, surface.mesh);
    require(back.tail == surface.tail);
    return 0;
}
