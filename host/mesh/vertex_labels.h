// Labels of a surface's vertices, as annotation files give them: each
// vertex in one label (a name and a colour) or in none.
#ifndef TALVENOR_HOST_MESH_VERTEX_LABELS_H
#define TALVENOR_HOST_MESH_VERTEX_LABELS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"

namespace talvenor {

// A label's colour and name.
struct NamedColor {
    Rgb8 color;
    std::string name;
};

struct VertexLabels {
    static constexpr int32_t none = -1;
    std::vector<int32_t> label; // per vertex: an index into `labels`, or none
    std::vector<NamedColor> labels;
};

} // namespace talvenor

#endif
