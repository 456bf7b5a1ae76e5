#include "host/surface/render.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvenor {

namespace {

// Where pixel (x, y) sits in an image `width` pixels wide.
size_t pixelOffset(int width, int x, int y)
{
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

// In double, so that positions far from the origin stay finite once turned.
struct Rotation {
    double m[3][3];

    void apply(const double p[3], double out[3]) const
    {
        for (int i = 0; i < 3; ++i) {
            out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2];
        }
    }

    Vec3 apply(Vec3 p) const
    {
        double in[3] = {p.x, p.y, p.z};
        double out[3];
        apply(in, out);
        return {static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2])};
    }
};

Rotation multiply(const Rotation& a, const Rotation& b)
{
    Rotation r {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return r;
}

Rotation rotationOf(Vec3 degrees)
{
    const double toRadians = 3.14159265358979323846 / 180.0;
    double cx = std::cos(degrees.x * toRadians), sx = std::sin(degrees.x * toRadians);
    double cy = std::cos(degrees.y * toRadians), sy = std::sin(degrees.y * toRadians);
    double cz = std::cos(degrees.z * toRadians), sz = std::sin(degrees.z * toRadians);
    Rotation rx {{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
    Rotation ry {{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
    Rotation rz {{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
    return multiply(rz, multiply(ry, rx));
}

// A vertex as the pixel loop needs it.
struct ScreenVertex {
    float x, y, depth;
    Vec3 normal;
    float r, g, b;
};

const Vec3 lightDirection = normalized({-0.35f, 0.45f, 0.82f});
const Vec3 halfway = normalized(lightDirection + Vec3 {0, 0, 1});

uint8_t clampByte(float value)
{
    // NaN reads as 0.
    if (!(value > 0)) {
        return 0;
    }
    return static_cast<uint8_t>(std::min(value + 0.5f, 255.0f));
}

void fillBackground(Image& image)
{
    for (int y = 0; y < image.height; ++y) {
        float t = image.height > 1 ? static_cast<float>(y) / static_cast<float>(image.height - 1) : 0.0f;
        uint8_t r = clampByte(46 - 30 * t), g = clampByte(52 - 33 * t), b = clampByte(64 - 38 * t);
        for (int x = 0; x < image.width; ++x) {
            uint8_t* p = &image.rgb[pixelOffset(image.width, x, y) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
}

float edge(float ax, float ay, float bx, float by, float px, float py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// The first and last pixel whose centre (pixel + 0.5) lies within
// [low, high], clamped to the image's 0 to size - 1; first > last when none
// does. Pixels outside take no part in the triangle.
void centresWithin(float low, float high, int size, int& first, int& last)
{
    // Screen positions lie within the image's reach (a few image sizes), so
    // whole numbers of int hold them: floor and ceiling by truncation.
    double from = std::max(static_cast<double>(low) - 0.5, -1.0);
    double to = std::min(static_cast<double>(high) - 0.5, static_cast<double>(size));
    int ceiling = static_cast<int>(from);
    ceiling += static_cast<double>(ceiling) < from ? 1 : 0;
    int floor = static_cast<int>(to);
    floor -= static_cast<double>(floor) > to ? 1 : 0;
    first = std::max(ceiling, 0);
    last = std::min(floor, size - 1);
}

// How the mesh is turned and scaled onto the image.
struct Projection {
    Rotation rotation;
    double center[3];
    double scale;
    double halfWidth;
    double halfHeight;

    // The offset of `position` from the centre, in double.
    void offset(const Vec3& position, double d[3]) const
    {
        d[0] = position.x - center[0];
        d[1] = position.y - center[1];
        d[2] = position.z - center[2];
    }
    // Row `i` of the rotation applied to offset `d`, as Rotation::apply
    // works it out.
    double turned(int i, const double d[3]) const
    {
        return rotation.m[i][0] * d[0] + rotation.m[i][1] * d[1] + rotation.m[i][2] * d[2];
    }
};

// A triangle on the screen: its vertices turned and projected, and the box
// of pixel centres it may cover.
struct ScreenTriangle {
    double offset[3][3];
    float x[3], y[3];
    int x0, x1, y0, y1;
};

// Projects triangle `t`; false when it covers no pixel centre (or a vertex
// lies nowhere finite on the screen).
bool project(const Projection& projection, const Mesh& mesh, const Triangle& t, const Image& image, ScreenTriangle& s)
{
    for (int i = 0; i < 3; ++i) {
        projection.offset(mesh.positions[vertexIndex(t[static_cast<size_t>(i)])], s.offset[i]);
        s.x[i] = static_cast<float>(projection.halfWidth + projection.turned(0, s.offset[i]) * projection.scale);
        s.y[i] = static_cast<float>(projection.halfHeight - projection.turned(1, s.offset[i]) * projection.scale);
        if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) {
            return false;
        }
    }
    centresWithin(std::min({s.x[0], s.x[1], s.x[2]}), std::max({s.x[0], s.x[1], s.x[2]}), image.width, s.x0, s.x1);
    centresWithin(std::min({s.y[0], s.y[1], s.y[2]}), std::max({s.y[0], s.y[1], s.y[2]}), image.height, s.y0, s.y1);
    return s.x0 <= s.x1 && s.y0 <= s.y1;
}

// Draws a triangle that may cover pixel centres; `normals` holds those of
// the members of `shown`, by rank.
template <class ColorOf>
void drawTriangle(Image& image, std::vector<float>& depth, const Projection& projection, const ScreenTriangle& s,
    const Triangle& t, const VertexSet& shown, const std::vector<Vec3>& normals, const ColorOf& colorOf)
{
    ScreenVertex v[3];
    for (int i = 0; i < 3; ++i) {
        size_t at = vertexIndex(t[static_cast<size_t>(i)]);
        Rgb8 color = colorOf(at);
        v[i] = {s.x[i], s.y[i], static_cast<float>(projection.turned(2, s.offset[i]) * projection.scale),
            projection.rotation.apply(normals[shown.rank(at)]), static_cast<float>(color.red),
            static_cast<float>(color.green), static_cast<float>(color.blue)};
        if (!std::isfinite(v[i].depth)) {
            return;
        }
    }
    const ScreenVertex& a = v[0];
    const ScreenVertex& b = v[1];
    const ScreenVertex& c = v[2];
    float area = edge(a.x, a.y, b.x, b.y, c.x, c.y);
    if (!(std::fabs(area) >= 1e-12f)) {
        return;
    }
    float inverseArea = 1.0f / area;
    for (int y = s.y0; y <= s.y1; ++y) {
        float py = static_cast<float>(y) + 0.5f;
        for (int x = s.x0; x <= s.x1; ++x) {
            float px = static_cast<float>(x) + 0.5f;
            float wa = edge(b.x, b.y, c.x, c.y, px, py) * inverseArea;
            float wb = edge(c.x, c.y, a.x, a.y, px, py) * inverseArea;
            float wc = edge(a.x, a.y, b.x, b.y, px, py) * inverseArea;
            if (wa < 0 || wb < 0 || wc < 0) {
                continue;
            }
            float z = wa * a.depth + wb * b.depth + wc * c.depth;
            size_t at = pixelOffset(image.width, x, y);
            if (z <= depth[at]) {
                continue;
            }
            depth[at] = z;
            Vec3 n = normalized(a.normal * wa + b.normal * wb + c.normal * wc);
            if (n.z < 0) {
                n = n * -1.0f; // the back of a triangle is lit like its front
            }
            float diffuse = std::max(0.0f, dot(n, lightDirection));
            float specular = 60.0f * std::pow(std::max(0.0f, dot(n, halfway)), 32.0f);
            float light = 0.30f + 0.70f * diffuse;
            uint8_t* p = &image.rgb[at * 3];
            p[0] = clampByte((wa * a.r + wb * b.r + wc * c.r) * light + specular);
            p[1] = clampByte((wa * a.g + wb * b.g + wc * c.g) * light + specular);
            p[2] = clampByte((wa * a.b + wb * b.b + wc * c.b) * light + specular);
        }
    }
}

// The mesh drawn with vertex v in colorOf(v). First the triangles that cover
// a pixel centre are found, then the normals of their vertices only are
// worked out, then those triangles are drawn in their order: no array a
// vertex is held but for those vertices.
template <class ColorOf> Image render(const Mesh& mesh, const ColorOf& colorOf, const View& view)
{
    Image image;
    image.width = view.width;
    image.height = view.height;
    image.rgb.assign(pixelOffset(image.width, 0, image.height) * 3, 0);
    fillBackground(image);
    if (mesh.positions.empty()) {
        return image;
    }
    // Offsets from the centre in double: for any finite coordinates they,
    // the extent and the scale are finite, and every screen position lies
    // within the image's reach.
    Projection projection {rotationOf(view.rotationDegrees), {view.center.x, view.center.y, view.center.z}, 1.0,
        image.width * 0.5, image.height * 0.5};
    double extent = 0;
    for (const Vec3& p : mesh.positions) {
        double d[3] = {p.x - projection.center[0], p.y - projection.center[1], p.z - projection.center[2]};
        extent = std::max(extent, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    projection.scale = extent > 0 ? 0.45 * std::min(image.width, image.height) / extent : 1.0;
    VertexSet shown(mesh.positions.size());
    std::vector<uint32_t> covering;
    ScreenTriangle s;
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
        const Triangle& t = mesh.triangles[i];
        if (project(projection, mesh, t, image, s)) {
            covering.push_back(static_cast<uint32_t>(i));
            for (int32_t v : t) {
                shown.add(vertexIndex(v));
            }
        }
    }
    shown.numberMembers();
    std::vector<Vec3> normals = vertexNormalsOf(mesh, shown);
    std::vector<float> depth(pixelOffset(image.width, 0, image.height), -std::numeric_limits<float>::infinity());
    for (uint32_t i : covering) {
        const Triangle& t = mesh.triangles[i];
        project(projection, mesh, t, image, s);
        drawTriangle(image, depth, projection, s, t, shown, normals, colorOf);
    }
    return image;
}

} // namespace

Rgb8 Image::pixel(int x, int y) const
{
    const uint8_t* p = &rgb[pixelOffset(width, x, y) * 3];
    return {p[0], p[1], p[2]};
}

Image renderMesh(const Mesh& mesh, const std::vector<Rgb8>& colors, const View& view)
{
    return render(
        mesh, [&colors](size_t v) { return v < colors.size() ? colors[v] : Rgb8 {}; }, view);
}

Image drawSurface(const Surface& surface, const View& view)
{
    if (surface.mesh.positions.empty()) {
        return render(
            surface.mesh, [](size_t) { return Rgb8 {}; }, view);
    }
    return render(surface.mesh, ShownColors(surface), view);
}

} // namespace talvenor
