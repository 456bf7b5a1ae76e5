// The FreeSurfer annotation reader and writer, for a surface whose vertex
// count the input's first byte gives.
//
// Checked beyond the sanitizers: a refusal gives a reason and leaves
// nothing; accepted labels are one a vertex, each a label of the table or
// none; the writer's annotation of them reads back to the same labels.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/freesurfer/freesurfer.h"
#include "fuzz_require.h"

using namespace talvenor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    size_t vertices = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    VertexLabels labels;
    std::string error;
    if (!parseFreeSurferAnnotation(bytes, vertices, labels, error)) {
        require(!error.empty() && labels.label.empty() && labels.labels.empty());
        return 0;
    }
    require(labels.label.size() == vertices);
    for (int32_t label : labels.label) {
        require(label == VertexLabels::none || (label >= 0 && static_cast<size_t>(label) < labels.labels.size()));
    }
    std::string written;
    require(writeFreeSurferAnnotation(labels, [&](const char* piece, size_t n) {
        written.append(piece, n);
        return true;
    }));
    VertexLabels back;
    require(parseFreeSurferAnnotation(written, vertices, back, error));
    for (size_t v = 0; v < vertices; ++v) {
        // A label whose colour is black has the value 0: no label.
        int32_t label = labels.label[v];
        bool black = label != VertexLabels::none && labels.labels[static_cast<size_t>(label)].color == Rgb8 {};
        if (label == VertexLabels::none || black) {
            require(back.label[v] == VertexLabels::none);
        } else {
            require(back.label[v] != VertexLabels::none);
            require(back.labels[static_cast<size_t>(back.label[v])].color ==
                    labels.labels[static_cast<size_t>(label)].color);
        }
    }
    return 0;
}
