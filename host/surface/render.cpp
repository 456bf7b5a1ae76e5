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

void drawTriangle(
    Image& image, std::vector<float>& depth, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c)
{
    for (const ScreenVertex* v : {&a, &b, &c}) {
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->depth)) {
            return;
        }
    }
    float area = edge(a.x, a.y, b.x, b.y, c.x, c.y);
    if (!(std::fabs(area) >= 1e-12f)) {
        return;
    }
    int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    int x1 = std::min(image.width - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    int y1 = std::min(image.height - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    float inverseArea = 1.0f / area;
    for (int y = y0; y <= y1; ++y) {
        float py = static_cast<float>(y) + 0.5f;
        for (int x = x0; x <= x1; ++x) {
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

} // namespace

Rgb8 Image::pixel(int x, int y) const
{
    const uint8_t* p = &rgb[pixelOffset(width, x, y) * 3];
    return {p[0], p[1], p[2]};
}

Image renderMesh(const Mesh& mesh, const std::vector<Rgb8>& colors, const View& view)
{
    Image image;
    image.width = view.width;
    image.height = view.height;
    image.rgb.assign(pixelOffset(image.width, 0, image.height) * 3, 0);
    fillBackground(image);
    if (mesh.positions.empty()) {
        return image;
    }
    Rotation rotation = rotationOf(view.rotationDegrees);
    std::vector<Vec3> normals = vertexNormals(mesh);
    // Offsets from the centre in double: for any finite coordinates they,
    // the extent and the scale are finite, and every screen position lies
    // within the image's reach.
    const double center[3] = {view.center.x, view.center.y, view.center.z};
    double extent = 0;
    for (const Vec3& p : mesh.positions) {
        double d[3] = {p.x - center[0], p.y - center[1], p.z - center[2]};
        extent = std::max(extent, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    double scale = extent > 0 ? 0.45 * std::min(image.width, image.height) / extent : 1.0;
    std::vector<ScreenVertex> screen(mesh.positions.size());
    for (size_t v = 0; v < screen.size(); ++v) {
        const Vec3& position = mesh.positions[v];
        double d[3] = {position.x - center[0], position.y - center[1], position.z - center[2]};
        double p[3];
        rotation.apply(d, p);
        Rgb8 color = v < colors.size() ? colors[v] : Rgb8 {};
        screen[v] = {static_cast<float>(image.width * 0.5 + p[0] * scale),
            static_cast<float>(image.height * 0.5 - p[1] * scale), static_cast<float>(p[2] * scale),
            rotation.apply(normals[v]), static_cast<float>(color.red), static_cast<float>(color.green),
            static_cast<float>(color.blue)};
    }
    std::vector<float> depth(pixelOffset(image.width, 0, image.height), -std::numeric_limits<float>::infinity());
    for (const Triangle& t : mesh.triangles) {
        drawTriangle(image, depth, screen[vertexIndex(t[0])], screen[vertexIndex(t[1])], screen[vertexIndex(t[2])]);
    }
    return image;
}

Image drawSurface(const Surface& surface, const View& view)
{
    return renderMesh(surface.mesh, displayedColors(surface), view);
}

} // namespace talvenor
