#include "host/mesh/mesh.h"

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

// Coordinates no larger than this keep every cross product and sum of the
// mesh within the float range; a mesh smaller than plainSize would see its
// cross products vanish below it.
constexpr double plainExtent = 1e15;
constexpr double plainSize = 1e-12;

// Positions as the normals and curvature are worked out from them: as they
// are, or, for a mesh too large or too small for float arithmetic, relative
// to the bounding box's centre and scaled (in double) so that the largest
// offset is 1. Either way every later sum stays finite.
class MeshFrame {
public:
    explicit MeshFrame(const Mesh& mesh)
    {
        if (mesh.positions.empty()) {
            return;
        }
        Vec3 low = mesh.positions.front(), high = low;
        for (const Vec3& p : mesh.positions) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        const float lows[] = {low.x, low.y, low.z}, highs[] = {high.x, high.y, high.z};
        double extent = 0, size = 0;
        for (int i = 0; i < 3; ++i) {
            center_[i] = (static_cast<double>(lows[i]) + highs[i]) * 0.5;
            extent =
                std::max({extent, std::fabs(static_cast<double>(lows[i])), std::fabs(static_cast<double>(highs[i]))});
            size = std::max(size, (static_cast<double>(highs[i]) - lows[i]) * 0.5);
        }
        if (extent > plainExtent || (size > 0 && size < plainSize)) {
            plain_ = false;
            scale_ = 1.0 / size;
        }
    }

    Vec3 at(Vec3 p) const
    {
        if (plain_) {
            return p;
        }
        return {static_cast<float>((p.x - center_[0]) * scale_), static_cast<float>((p.y - center_[1]) * scale_),
            static_cast<float>((p.z - center_[2]) * scale_)};
    }

private:
    bool plain_ = true;
    double center_[3] = {0, 0, 0};
    double scale_ = 1;
};

} // namespace

std::vector<Vec3> vertexNormals(const Mesh& mesh)
{
    MeshFrame frame(mesh);
    std::vector<Vec3> normals(mesh.positions.size());
    for (const Triangle& t : mesh.triangles) {
        Vec3 a = frame.at(mesh.positions[vertexIndex(t[0])]);
        Vec3 b = frame.at(mesh.positions[vertexIndex(t[1])]);
        Vec3 c = frame.at(mesh.positions[vertexIndex(t[2])]);
        // The cross product's length is twice the area: larger triangles weigh more.
        Vec3 n = cross(b - a, c - a);
        for (int32_t v : t) {
            normals[vertexIndex(v)] = normals[vertexIndex(v)] + n;
        }
    }
    for (Vec3& n : normals) {
        n = normalized(n);
    }
    return normals;
}

size_t VertexSet::numberMembers()
{
    before_.assign(words_.size(), 0);
    size_t members = 0;
    for (size_t w = 0; w < words_.size(); ++w) {
        before_[w] = static_cast<uint32_t>(members);
        members += static_cast<size_t>(__builtin_popcountll(words_[w]));
    }
    members_ = members;
    return members;
}

std::vector<Vec3> vertexNormalsOf(const Mesh& mesh, const VertexSet& vertices)
{
    MeshFrame frame(mesh);
    std::vector<Vec3> normals(vertices.count());
    for (const Triangle& t : mesh.triangles) {
        if (!vertices.has(vertexIndex(t[0])) && !vertices.has(vertexIndex(t[1])) && !vertices.has(vertexIndex(t[2]))) {
            continue;
        }
        Vec3 a = frame.at(mesh.positions[vertexIndex(t[0])]);
        Vec3 b = frame.at(mesh.positions[vertexIndex(t[1])]);
        Vec3 c = frame.at(mesh.positions[vertexIndex(t[2])]);
        Vec3 n = cross(b - a, c - a);
        for (int32_t v : t) {
            if (vertices.has(vertexIndex(v))) {
                Vec3& sum = normals[vertices.rank(vertexIndex(v))];
                sum = sum + n;
            }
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
        const Vec3 p[3] = {frame.at(mesh.positions[vertexIndex(t[0])]), frame.at(mesh.positions[vertexIndex(t[1])]),
            frame.at(mesh.positions[vertexIndex(t[2])])};
        for (size_t i = 0; i < 3; ++i) {
            size_t v = vertexIndex(t[i]);
            along[v] += dot((p[(i + 1) % 3] - p[i]) + (p[(i + 2) % 3] - p[i]), normals[v]);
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
        low.x = p.x < low.x ? p.x : low.x;
        low.y = p.y < low.y ? p.y : low.y;
        low.z = p.z < low.z ? p.z : low.z;
        high.x = p.x > high.x ? p.x : high.x;
        high.y = p.y > high.y ? p.y : high.y;
        high.z = p.z > high.z ? p.z : high.z;
    }
    // In double: the sum of two large floats may be beyond the float range,
    // their mean never is.
    auto middle = [](float a, float b) { return static_cast<float>((static_cast<double>(a) + b) * 0.5); };
    return {middle(low.x, high.x), middle(low.y, high.y), middle(low.z, high.z)};
}

} // namespace talvenor
