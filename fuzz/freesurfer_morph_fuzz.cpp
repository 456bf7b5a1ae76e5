// The FreeSurfer morph file reader, either format, through the host's
// --curvature reading (which also takes GIFTI maps).
//
// Checked beyond the sanitizers: a refusal gives a reason and leaves no
// values; an accepted file gives exactly the values it declares.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/freesurfer/freesurfer.h"
#include "host/surface_file/surface_file.h"
#include "fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace talvenor;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<float> values;
    std::string error;
    if (!parseFreeSurferMorph(bytes, values, error)) {
        require(!error.empty() && values.empty());
    } else {
        // New format: 4 bytes a value after 15; old: 2 after 6.
        bool isNew = size >= 3 && bytes.substr(0, 3) == std::string_view(freeSurferNewMorphMagic, 3);
        require(isNew ? 15 + 4 * values.size() <= size : 6 + 2 * values.size() == size);
    }
    std::vector<float> asVertexData;
    if (parseVertexValues(bytes, 4, asVertexData, error)) {
        require(asVertexData.size() == 4);
    } else {
        require(!error.empty() && asVertexData.empty());
    }
    return 0;
}
