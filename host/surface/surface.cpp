/*
 * Builds the host's surface from a generated mesh or a read file, turns its colour store into
 * displayed colours and hands the result to the plug-in header or to a save. The colour store and
 * the curvature signs are the shared state: a value holding an RGB colour stands for itself, any
 * other depends on the vertex's sign. Those signs are cached in the surface, either set from given
 * values or estimated at first need. Drawing and saving reach them through ShownColors, which
 * triggers the estimate only when some vertex needs it.
 */
#include "host/surface/surface.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "host/mesh/icosphere.h"

namespace talvenor {

const char* const demoSurfaceFileName = "demo.srf";

namespace {

// Light for convex parts (gyri), dark for concave ones (sulci).
const RgbColor defaultConvexColor = {0.75f, 0.72f, 0.62f};
const RgbColor defaultConcaveColor = {0.42f, 0.40f, 0.38f};

// Takes the mesh by value and moves it in, so a temporary is not copied. The centre is left for
// the caller to set.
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

namespace {

// The readers give the colour store's values, one a vertex, taken as they
// are; without them every vertex shows its curvature colour.
Surface surfaceOfColoredMesh(Mesh&& mesh, std::vector<int32_t>&& colors, const std::string& fileName)
{
    Surface surface;
    surface.mesh = std::move(mesh);
    // With exactly one colour a vertex the vector is moved, so a large colour store is never held
    // twice.
    if (colors.size() == surface.mesh.positions.size()) {
        surface.colors = std::move(colors);
    } else {
        // Starting from curvatureColorValue keeps the store at one value a vertex: an empty list
        // leaves every vertex on its curvature colour, and a list of another length is copied only
        // as far as both reach.
        surface.colors.assign(surface.mesh.positions.size(), curvatureColorValue);
        for (size_t v = 0; v < colors.size() && v < surface.colors.size(); ++v) {
            surface.colors[v] = colors[v];
        }
        // The parameter refers to the caller's own vector, so assigning an empty one here frees
        // that storage now rather than when the caller's object ends.
        colors = std::vector<int32_t>();
    }
    surface.convexColor = defaultConvexColor;
    surface.concaveColor = defaultConcaveColor;
    surface.fileName = fileName;
    surface.center = boundingBoxCenter(surface.mesh);
    return surface;
}

std::string hexName(Rgb8 color)
{
    // Six digits and the terminating zero need 7 bytes. Red 255, green 128, blue 0 gives FF8000.
    char name[8];
    std::snprintf(name, sizeof name, "%02X%02X%02X", color.red, color.green, color.blue);
    return name;
}

} // namespace

Surface surfaceFromPly(PlyMesh&& ply, const std::string& fileName)
{
    return surfaceOfColoredMesh(std::move(ply.mesh), std::move(ply.colors), fileName);
}

Surface surfaceFromFile(SurfaceFile&& file, const std::string& fileName)
{
    // The origin is moved separately afterwards; without it a later save would lose the source
    // format and the data kept for writing back.
    Surface surface = surfaceOfColoredMesh(std::move(file.mesh), std::move(file.colors), fileName);
    surface.origin = std::move(file.origin);
    return surface;
}

void setCurvatureValues(Surface& surface, const std::vector<float>& values)
{
    // Filling to the vertex count is also what makes curvatureOf accept these signs and not
    // replace them with its own estimate. Vertices beyond the end of `values` stay convex.
    surface.curvature.assign(surface.mesh.positions.size(), Curvature::Convex);
    for (size_t v = 0; v < values.size() && v < surface.curvature.size(); ++v) {
        if (values[v] > 0) {
            surface.curvature[v] = Curvature::Concave;
        }
    }
}

void setVertexLabels(Surface& surface, const VertexLabels& labels)
{
    for (size_t v = 0; v < labels.label.size() && v < surface.colors.size(); ++v) {
        int32_t label = labels.label[v];
        // The sign is tested before the cast, since a negative label would become a huge index. A
        // vertex whose label is outside the table keeps the colour it had.
        if (label >= 0 && static_cast<size_t>(label) < labels.labels.size()) {
            surface.colors[v] = colorValueOfRgb(labels.labels[static_cast<size_t>(label)].color);
        }
    }
    surface.labelNames = labels.labels;
}

// Numbers the distinct RGB values in the order they first appear. Stored values 0x3FFF0000, 0,
// 0x3FFF0000 give one label, FF0000, and the vertex labels 0, none, 0.
VertexLabels ownColorLabels(const Surface& surface)
{
    VertexLabels labels;
    labels.label.assign(surface.colors.size(), VertexLabels::none);
    std::unordered_map<int32_t, int32_t> labelOfValue;
    for (size_t v = 0; v < surface.colors.size(); ++v) {
        int32_t value = surface.colors[v];
        if (!holdsRgbColor(value)) {
            continue;
        }
        auto found = labelOfValue.find(value);
        if (found == labelOfValue.end()) {
            // The value is known to hold an RGB colour here, so the curvature and the two empty
            // colours are mere placeholders that displayedColor does not use.
            Rgb8 color = displayedColor(value, Curvature::Convex, Rgb8 {}, Rgb8 {});
            std::string name = hexName(color);
            // Searched once for each distinct colour, not for each vertex. If several loaded
            // labels share the colour, the first one's name is taken.
            for (const NamedColor& loaded : surface.labelNames) {
                if (loaded.color == color) {
                    name = loaded.name;
                    break;
                }
            }
            found = labelOfValue.emplace(value, static_cast<int32_t>(labels.labels.size())).first;
            labels.labels.push_back({color, name});
        }
        labels.label[v] = found->second;
    }
    return labels;
}

void fillSrfHeader(Surface& surface, SrfHeader& header)
{
    // Must come before the assignments: it zeroes the fields and reserved bytes that nothing below
    // sets.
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

const std::vector<Curvature>& curvatureOf(const Surface& surface)
{
    // A size other than the vertex count means the signs are not there yet. The cache is mutable,
    // so this writes to a const surface; later calls return the same list until the number of
    // vertices changes.
    if (surface.curvature.size() != surface.mesh.positions.size()) {
        surface.curvature = curvatureSigns(surface.mesh, vertexNormals(surface.mesh));
    }
    return surface.curvature;
}

namespace {

// The curvature signs when some vertex shows its curvature colour; an empty
// list (never read) when every vertex holds a colour of its own.
const std::vector<Curvature>& curvatureIfShown(const Surface& surface)
{
    // Static because the caller keeps a reference to it, which must stay valid after the return.
    static const std::vector<Curvature> none;
    for (int32_t value : surface.colors) {
        if (!holdsRgbColor(value)) {
            return curvatureOf(surface);
        }
    }
    return none;
}

} // namespace

// Keeps references to the colour store and the signs, so copies of this object still read the
// surface's own vectors. An empty sign list tells operator() that no vertex needs one.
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
    SaveFormat format = saveFormatOf(path, surface.origin.format);
    VertexLabels labels;
    if (format == SaveFormat::Annotation) {
        labels = ownColorLabels(surface);
    }
    if (format == SaveFormat::Ply || format == SaveFormat::Gifti) {
        ShownColors shown(surface);
        // `save` holds its own copy of `shown` for single colours, while the block function refers
        // to the local one. Both are used only inside writeSurfaceFile, before `shown` goes out of
        // scope.
        SurfaceToSave save {
            surface.mesh, shown, labels, surface.origin, [&shown](size_t first, size_t count, Rgb8* out) {
                for (size_t i = 0; i < count; ++i) {
                    out[i] = shown(first + i);
                }
            }};
        return writeSurfaceFile(path, format, save, error);
    }
    // Neither format holds the displayed colours: the curvature is not worked out for them.
    return writeSurfaceFile(path, format, {surface.mesh, nullptr, labels, surface.origin}, error);
}

std::string savedFormatLoss(const Surface& surface, const std::string& path)
{
    // Asks saveFormatOf with the same arguments as saveSurface, so the warning is about the format
    // that save would really write.
    switch (saveFormatOf(path, surface.origin.format)) {
    case SaveFormat::FreeSurfer:
        return "a FreeSurfer surface holds no colours: the vertices' colours are not kept (save as .annot, .gii or "
               ".ply to keep them)";
    case SaveFormat::Annotation:
        return "an annotation holds only the vertices' own colours: the geometry and the curvature colours are not "
               "kept";
    default:
        return std::string();
    }
}

} // namespace talvenor
