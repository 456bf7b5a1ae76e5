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
    float l = length(a);
    return l > 0 ? a * (1.0f / l) : Vec3 {};
}

std::vector<Vec3> vertexNormals(const Mesh& mesh)
{
    std::vector<Vec3> normals(mesh.positions.size());
    for (const Triangle& t : mesh.triangles) {
        Vec3 a = mesh.positions[t[0]];
        Vec3 b = mesh.positions[t[1]];
        Vec3 c = mesh.positions[t[2]];
        // The cross product's length is twice the area: larger triangles weigh more.
        Vec3 n = cross(b - a, c - a);
        for (int32_t v : t) {
            normals[v] = normals[v] + n;
        }
    }
    for (Vec3& n : normals) {
        n = normalized(n);
    }
    return normals;
}

std::vector<Curvature> curvatureSigns(const Mesh& mesh, const std::vector<Vec3>& normals)
{
    size_t count = mesh.positions.size();
    std::vector<Vec3> neighbourSum(count);
    std::vector<int32_t> neighbourCount(count, 0);
    // Every edge of a closed mesh lies in two triangles, so each neighbour is
    // counted twice; the mean is the same.
    for (const Triangle& t : mesh.triangles) {
        for (int i = 0; i < 3; ++i) {
            int32_t v = t[i];
            neighbourSum[v] = neighbourSum[v] + mesh.positions[t[(i + 1) % 3]] + mesh.positions[t[(i + 2) % 3]];
            neighbourCount[v] += 2;
        }
    }
    std::vector<Curvature> signs(count, Curvature::Convex);
    for (size_t v = 0; v < count; ++v) {
        if (neighbourCount[v] == 0) {
            continue;
        }
        Vec3 mean = neighbourSum[v] * (1.0f / static_cast<float>(neighbourCount[v]));
        Vec3 laplacian = mean - mesh.positions[v];
        signs[v] = dot(laplacian, normals[v]) > 0 ? Curvature::Concave : Curvature::Convex;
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
    return (low + high) * 0.5f;
}

} // namespace talvenor
