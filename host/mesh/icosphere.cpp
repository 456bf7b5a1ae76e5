#include "host/mesh/icosphere.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>

namespace talvenor {

namespace {

// The middle of edge (a, b), pushed out onto the unit sphere; made once per edge.
int32_t midpoint(Mesh& mesh, std::unordered_map<uint64_t, int32_t>& made, int32_t a, int32_t b)
{
    uint64_t low = static_cast<uint32_t>(std::min(a, b));
    uint64_t high = static_cast<uint32_t>(std::max(a, b));
    uint64_t key = (low << 32) | high;
    auto found = made.find(key);
    if (found != made.end()) {
        return found->second;
    }
    Vec3 middle = normalized((mesh.positions[vertexIndex(a)] + mesh.positions[vertexIndex(b)]) * 0.5f);
    int32_t index = static_cast<int32_t>(mesh.positions.size());
    mesh.positions.push_back(middle);
    made.emplace(key, index);
    return index;
}

// Renumbers the vertices from the top down (largest Y first; equal heights
// by angle around the Y axis).
void numberFromTop(Mesh& mesh)
{
    size_t count = mesh.positions.size();
    std::vector<int32_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    auto key = [&](int32_t v) {
        const Vec3& p = mesh.positions[vertexIndex(v)];
        // Heights are rounded so that vertices of one ring compare as equal.
        return std::make_pair(-std::round(p.y * 1e5f), std::atan2(p.z, p.x));
    };
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
    std::vector<int32_t> newNumber(count);
    std::vector<Vec3> positions(count);
    for (size_t i = 0; i < count; ++i) {
        newNumber[vertexIndex(order[i])] = static_cast<int32_t>(i);
        positions[i] = mesh.positions[vertexIndex(order[i])];
    }
    mesh.positions = std::move(positions);
    for (Triangle& t : mesh.triangles) {
        for (int32_t& v : t) {
            v = newNumber[vertexIndex(v)];
        }
    }
}

} // namespace

Mesh icosphere(int subdivisions)
{
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    Mesh mesh;
    const Vec3 corners[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t}, {0, -1, -t},
        {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (const Vec3& corner : corners) {
        mesh.positions.push_back(normalized(corner));
    }
    mesh.triangles = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4}, {11, 10, 2},
        {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10},
        {8, 6, 7}, {9, 8, 1}};
    for (int level = 0; level < subdivisions; ++level) {
        std::unordered_map<uint64_t, int32_t> made;
        made.reserve(mesh.triangles.size() * 2);
        std::vector<Triangle> finer;
        finer.reserve(mesh.triangles.size() * 4);
        for (const Triangle& tri : mesh.triangles) {
            int32_t ab = midpoint(mesh, made, tri[0], tri[1]);
            int32_t bc = midpoint(mesh, made, tri[1], tri[2]);
            int32_t ca = midpoint(mesh, made, tri[2], tri[0]);
            finer.push_back({tri[0], ab, ca});
            finer.push_back({tri[1], bc, ab});
            finer.push_back({tri[2], ca, bc});
            finer.push_back({ab, bc, ca});
        }
        mesh.triangles = std::move(finer);
    }
    numberFromTop(mesh);
    return mesh;
}

float bumpDisplacement(Vec3 d)
{
    // A few smooth waves across the sphere in different directions: folds
    // narrow enough that their valleys curve inwards, like the sulci of a
    // brain surface, and wide enough to stay smooth at 40,962 vertices.
    struct Wave {
        Vec3 direction;
        float frequency;
        float phase;
        float amplitude;
    };
    static const Wave waves[] = {
        {{0.80f, 0.36f, 0.48f}, 9.0f, 0.4f, 0.028f},
        {{-0.28f, 0.90f, 0.33f}, 8.0f, 1.7f, 0.026f},
        {{0.15f, -0.42f, 0.89f}, 10.0f, 2.9f, 0.022f},
        {{0.62f, 0.55f, -0.56f}, 7.0f, 0.9f, 0.026f},
        {{-0.71f, -0.20f, 0.67f}, 11.0f, 2.2f, 0.016f},
    };
    float displacement = 0;
    for (const Wave& wave : waves) {
        displacement += wave.amplitude * std::sin(wave.frequency * dot(d, wave.direction) + wave.phase);
    }
    return displacement;
}

Mesh demoMesh(Vec3 center, float radius)
{
    Mesh mesh = icosphere(6);
    for (Vec3& p : mesh.positions) {
        p = center + p * (radius * (1.0f + bumpDisplacement(p)));
    }
    return mesh;
}

} // namespace talvenor
