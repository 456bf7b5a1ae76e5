#include "host/surface/surface.h"

#include <cstring>

#include "host/mesh/icosphere.h"

namespace talvenor {

const char* const demoSurfaceFileName = "demo.srf";

namespace {

// Light for convex parts (gyri), dark for concave ones (sulci).
const RgbColor defaultConvexColor = {0.75f, 0.72f, 0.62f};
const RgbColor defaultConcaveColor = {0.42f, 0.40f, 0.38f};

Surface surfaceOfMesh(Mesh mesh)
{
    Surface surface;
    surface.mesh = std::move(mesh);
    surface.colors.assign(surface.mesh.positions.size(), curvatureColorValue);
    surface.convexColor = defaultConvexColor;
    surface.concaveColor = defaultConcaveColor;
    return surface;
}

} // namespace

Surface demoSurface()
{
    Vec3 center {128.0f, 128.0f, 128.0f};
    Surface surface = surfaceOfMesh(demoMesh(center, 80.0f));
    surface.fileName = demoSurfaceFileName;
    surface.center = center;
    surface.rotationDegrees = {20.0f, -30.0f, 0.0f};
    return surface;
}

Surface surfaceFromPly(PlyMesh&& ply, const std::string& fileName)
{
    Surface surface;
    surface.mesh = std::move(ply.mesh);
    surface.colors.assign(surface.mesh.positions.size(), curvatureColorValue);
    for (size_t v = 0; v < ply.colors.size() && v < surface.colors.size(); ++v) {
        surface.colors[v] = colorValueOfRgb(ply.colors[v]);
    }
    ply.colors = std::vector<Rgb8>();
    surface.convexColor = defaultConvexColor;
    surface.concaveColor = defaultConcaveColor;
    surface.fileName = fileName;
    surface.center = boundingBoxCenter(surface.mesh);
    return surface;
}

void fillSrfHeader(Surface& surface, SrfHeader& header)
{
    memset(&header, 0, sizeof header);
    header.numVertices = static_cast<int32_t>(surface.mesh.positions.size());
    header.numTriangles = static_cast<int32_t>(surface.mesh.triangles.size());
    header.vertexColors = surface.colors.empty() ? nullptr : surface.colors.data();
    header.visible = surface.visible;
    header.renderMode = surface.renderMode;
    header.curvatureColorA = surface.convexColor;
    header.curvatureColorB = surface.concaveColor;
    header.meshCenterX = surface.center.x;
    header.meshCenterY = surface.center.y;
    header.meshCenterZ = surface.center.z;
    header.meshRotationX = surface.rotationDegrees.x;
    header.meshRotationY = surface.rotationDegrees.y;
    header.meshRotationZ = surface.rotationDegrees.z;
    header.useStrips = 0;
    header.numStripElements = 0;
    header.fileName = surface.fileName.c_str();
}

const std::vector<Vec3>& normalsOf(const Surface& surface)
{
    if (surface.normals.size() != surface.mesh.positions.size()) {
        surface.normals = vertexNormals(surface.mesh);
    }
    return surface.normals;
}

const std::vector<Curvature>& curvatureOf(const Surface& surface)
{
    if (surface.curvature.size() != surface.mesh.positions.size()) {
        surface.curvature = curvatureSigns(surface.mesh, normalsOf(surface));
    }
    return surface.curvature;
}

namespace {

// The curvature signs when some vertex shows its curvature colour; an empty
// list (never read) when every vertex holds a colour of its own.
const std::vector<Curvature>& curvatureIfShown(const Surface& surface)
{
    static const std::vector<Curvature> none;
    for (int32_t value : surface.colors) {
        if (!holdsRgbColor(value)) {
            return curvatureOf(surface);
        }
    }
    return none;
}

} // namespace

ShownColors::ShownColors(const Surface& surface)
    : colors_(surface.colors), curvature_(curvatureIfShown(surface)), convex_(rgb8OfColor(surface.convexColor)),
      concave_(rgb8OfColor(surface.concaveColor))
{
}

std::vector<Rgb8> displayedColors(const Surface& surface)
{
    ShownColors shown(surface);
    std::vector<Rgb8> colors(surface.colors.size());
    for (size_t v = 0; v < colors.size(); ++v) {
        colors[v] = shown(v);
    }
    return colors;
}

bool saveSurface(const Surface& surface, const std::string& path, std::string& error)
{
    ShownColors shown(surface);
    return writePlyFile(
        path, surface.mesh,
        [&shown](size_t first, size_t count, Rgb8* out) {
            for (size_t i = 0; i < count; ++i) {
                out[i] = shown(first + i);
            }
        },
        error);
}

} // namespace talvenor
