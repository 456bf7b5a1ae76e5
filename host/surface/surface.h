// The host's surface document: the mesh, its colour store and the header
// fields the plug-in reads.
#ifndef TALVENOR_HOST_SURFACE_SURFACE_H
#define TALVENOR_HOST_SURFACE_SURFACE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/mesh/vertex_labels.h"
#include "host/ply/ply.h"
#include "host/surface_file/surface_file.h"
#include "host/surface/vertex_color.h"
#include "tools/srf_header.h"

namespace talvenor {

// File name of the built-in demo surface, as the header gives it.
extern const char* const demoSurfaceFileName;

struct Surface {
    Mesh mesh;
    // One per vertex, worked out when first needed (curvatureOf): a surface
    // whose every vertex holds a colour of its own never needs it.
    mutable std::vector<Curvature> curvature;
    // The colour store handed to the plug-in: one value per vertex, read by
    // the rule of vertex_color.h.
    std::vector<int32_t> colors;
    std::string fileName;
    RgbColor convexColor;  // the header's curvatureColorA
    RgbColor concaveColor; // the header's curvatureColorB
    Vec3 center;
    Vec3 rotationDegrees; // about X, then Y, then Z; used by the view
    int32_t visible = 1;
    int32_t renderMode = 1;
    // The file's format and what a save in it writes back.
    SurfaceOrigin origin;
    // The labels an annotation gave, whose names an annotation save keeps.
    std::vector<NamedColor> labelNames;
};

// The built-in demo surface: demoMesh around (128, 128, 128) with radius 80,
// every vertex in its curvature colour, named demoSurfaceFileName.
Surface demoSurface();

// A surface from a PLY file's mesh, which it takes over: vertices with a
// colour in the file get 0x3F000000 + RRGGBB, the others
// curvatureColorValue. The centre is the bounding box's; the rotation is
// zero. Throws std::bad_alloc when the memory for it cannot be had.
Surface surfaceFromPly(PlyMesh&& ply, const std::string& fileName);

// The same for a surface file of any format (host/surface_file), which
// also keeps its origin.
Surface surfaceFromFile(SurfaceFile&& file, const std::string& fileName);

// Takes the curvature from a value a vertex (a morph file or a scalar map):
// a value above 0 shows the concave colour, any other (0, below, NaN) the
// convex one, instead of the host's own estimate. `values` has one a vertex.
void setCurvatureValues(Surface& surface, const std::vector<float>& values);

// Gives each labelled vertex its label's colour as a colour of its own and
// keeps the labels' names. `labels` has one a vertex.
void setVertexLabels(Surface& surface, const VertexLabels& labels);

// Writes the surface's header into `header` (every byte of it: the reserved
// ranges are zero). vertexColors and fileName point into `surface`, which
// must outlive their use and must not grow its colours or name meanwhile.
void fillSrfHeader(Surface& surface, SrfHeader& header);

// The surface's curvature signs, worked out on the first call. Throws
// std::bad_alloc when the memory for them cannot be had.
const std::vector<Curvature>& curvatureOf(const Surface& surface);

// The colour each vertex is shown in, by displayedColor, with the two
// curvature colours turned into bytes once: what drawing and saving read,
// vertex by vertex, instead of a copy of every colour. Refers to `surface`,
// which must outlive it; works out the curvature signs only when some
// vertex shows its curvature colour (and may then throw std::bad_alloc).
class ShownColors {
public:
    explicit ShownColors(const Surface& surface);

    Rgb8 operator()(size_t v) const
    {
        // No signs are worked out when every vertex holds an RGB colour,
        // and then none is looked at.
        Curvature curvature = curvature_.empty() ? Curvature::Convex : curvature_[v];
        return displayedColor(colors_[v], curvature, convex_, concave_);
    }

private:
    const std::vector<int32_t>& colors_;
    const std::vector<Curvature>& curvature_;
    Rgb8 convex_;
    Rgb8 concave_;
};

// The colour every vertex is drawn and saved in.
std::vector<Rgb8> displayedColors(const Surface& surface);

// Saves the surface in the format its name asks for (saveFormatOf): PLY and
// GIFTI with the displayed colours, an annotation of the vertices' own
// colours (one label a colour, named as the loaded label of that colour,
// else RRGGBB), a FreeSurfer surface without colours. Safely: on failure the
// old file is as it was.
bool saveSurface(const Surface& surface, const std::string& path, std::string& error);

// What a save under `path` will not hold of what the surface shows, in
// words; empty when it holds all.
std::string savedFormatLoss(const Surface& surface, const std::string& path);

// The vertices' own colours as labels, as an annotation save writes them.
VertexLabels ownColorLabels(const Surface& surface);

} // namespace talvenor

#endif
