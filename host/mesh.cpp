#include "host/mesh.h"

#include <algorithm>
#include <cmath>

namespace talvenor {

Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(Vec3 a)
{
    return std::sqrt(dot(a, a));
}

Vec3 normalized(Vec3 a)
{
    // In double: a float length may be too small to divide by, or too large
    // to hold.
    double x = a.x, y = a.y, z = a.z;
    double l = std::sqrt(x * x + y * y + z * z);
    if (!(l > 0) || !std::isfinite(l)) {
        return Vec3 {};
    }
    return {static_cast<float>(x / l), static_cast<float>(y / l), static_cast<float>(z / l)};
}

namespace {

// Positions relative to the bounding box's centre, scaled so that the
// largest offset is 1: sums of cross products and offsets stay finite for
// any finite coordinates.
struct MeshFrame {
    double center[3] = {0, 0, 0};
    double scale = 1;

    explicit MeshFrame(const Mesh& mesh)
    {
        if (mesh.positions.empty()) {
            return;
        }
        Vec3 middle = boundingBoxCenter(mesh);
        center[0] = middle.x;
        center[1] = middle.y;
        center[2] = middle.z;
        double extent = 0;
        for (const Vec3& p : mesh.positions) {
            extent =
                std::max({extent, std::fabs(p.x - center[0]), std::fabs(p.y - center[1]), std::fabs(p.z - center[2])});
        }
        scale = extent > 0 ? 1.0 / extent : 1.0;
    }

    void offset(Vec3 p, double out[3]) const
    {
        out[0] = (p.x - center[0]) * scale;
        out[1] = (p.y - center[1]) * scale;
        out[2] = (p.z - center[2]) * scale;
    }
};

} // namespace

std::vector<Vec3> vertexNormals(const Mesh& mesh)
{
    MeshFrame frame(mesh);
    std::vector<Vec3> normals(mesh.positions.size());
    for (const Triangle& t : mesh.triangles) {
        double a[3], b[3], c[3];
        frame.offset(mesh.positions[vertexIndex(t[0])], a);
        frame.offset(mesh.positions[vertexIndex(t[1])], b);
        frame.offset(mesh.positions[vertexIndex(t[2])], c);
        double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product's length is twice the area: larger triangles weigh more.
        Vec3 n {static_cast<float>(u[1] * w[2] - u[2] * w[1]), static_cast<float>(u[2] * w[0] - u[0] * w[2]),
            static_cast<float>(u[0] * w[1] - u[1] * w[0])};
        for (int32_t v : t) {
            normals[static_cast<size_t>(v)] = normals[static_cast<size_t>(v)] + n;
        }
    }
    for (Vec3& n : normals) {
        n = normalized(n);
    }
    return normals;
}

std::vector<Curvature> curvatureSigns(const Mesh& mesh, const std::vector<Vec3>& normals)
{
    MeshFrame frame(mesh);
    size_t count = mesh.positions.size();
    // The sign of (mean of the neighbours - vertex) . normal is that of the
    // sum of (neighbour - vertex) . normal over the vertex's triangles (every
    // edge of a closed mesh lies in two, so each neighbour counts twice), so
    // one number a vertex is enough.
    std::vector<float> along(count, 0.0f);
    for (const Triangle& t : mesh.triangles) {
        double p[3][3];
        for (size_t i = 0; i < 3; ++i) {
            frame.offset(mesh.positions[vertexIndex(t[i])], p[i]);
        }
        for (size_t i = 0; i < 3; ++i) {
            size_t v = vertexIndex(t[i]);
            const double* self = p[i];
            const double* next = p[(i + 1) % 3];
            const double* last = p[(i + 2) % 3];
            const Vec3& n = normals[v];
            double d = (next[0] + last[0] - 2 * self[0]) * n.x + (next[1] + last[1] - 2 * self[1]) * n.y +
                       (next[2] + last[2] - 2 * self[2]) * n.z;
            along[v] += static_cast<float>(d);
        }
    }
    std::vector<Curvature> signs(count, Curvature::Convex);
    for (size_t v = 0; v < count; ++v) {
        signs[v] = along[v] > 0 ? Curvature::Concave : Curvature::Convex;
    }
    return signs;
}

Vec3 boundingBoxCenter(const Mesh& mesh)
{
    if (mesh.positions.empty()) {
        return {};
    }
    Vec3 low = mesh.positions.front();
    Vec3 high = low;
    for (const Vec3& p : mesh.positions) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    // In double: the sum of two large floats may be beyond the float range,
    // their mean never is.
    auto middle = [](float a, float b) { return static_cast<float>((static_cast<double>(a) + b) * 0.5); };
    return {middle(low.x, high.x), middle(low.y, high.y), middle(low.z, high.z)};
}

} // namespace talvenor
