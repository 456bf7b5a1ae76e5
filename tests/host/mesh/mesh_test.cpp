/*
 * Checks sphere building, vertex normals, curvature signs and box centres by properties that can
 * be worked out without the code under test. The spheres are tested for counts, closed edges,
 * outward winding and vertex order; the tests after them build on that, since normals follow the
 * winding and curvature signs are computed from those normals. The last tests turn to subsets of
 * vertices, compared bit for bit with the full result, and to coordinates near the end of the
 * float range.
 */
#include "host/mesh/icosphere.h"
#include "host/mesh/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

namespace {

using namespace talvenor;

TEST(Icosphere, HasTheCountsOfASubdividedIcosahedron)
{
    struct CountCase {
        int subdivisions;
        size_t vertices;
        size_t triangles;
    };
    // Each step splits a triangle into four, so n steps give 20 * 4^n triangles and 10 * 4^n + 2
    // vertices; n = 6 gives 81920 and 40962.
    const CountCase cases[] = {{0, 12, 20}, {1, 42, 80}, {2, 162, 320}, {6, 40962, 81920}};
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.subdivisions);
        Mesh mesh = icosphere(c.subdivisions);
        EXPECT_EQ(mesh.positions.size(), c.vertices);
        EXPECT_EQ(mesh.triangles.size(), c.triangles);
    }
}

TEST(Icosphere, IsAClosedConsistentlyWoundOutwardFacingUnitSphere)
{
    Mesh mesh = icosphere(3);
    // Each directed edge once, its reverse once: closed, two triangles per
    // edge, and the same winding throughout.
    std::map<std::pair<int32_t, int32_t>, int> directed;
    for (const Triangle& t : mesh.triangles) {
        for (int i = 0; i < 3; ++i) {
            ++directed[{t[i], t[(i + 1) % 3]}];
        }
    }
    for (const auto& entry : directed) {
        // A count of 2 would mean two triangles run along the edge in the same direction, so one
        // of them is wound the other way.
        ASSERT_EQ(entry.second, 1);
        auto reverse = directed.find({entry.first.second, entry.first.first});
        ASSERT_NE(reverse, directed.end());
    }
    for (const Vec3& p : mesh.positions) {
        EXPECT_NEAR(length(p), 1.0f, 1e-5f);
    }
    for (const Triangle& t : mesh.triangles) {
        Vec3 a = mesh.positions[t[0]], b = mesh.positions[t[1]], c = mesh.positions[t[2]];
        // The sphere is centred on the origin, so a + b + c points outwards from the triangle, and
        // the normal its winding gives must agree.
        ASSERT_GT(dot(cross(b - a, c - a), a + b + c), 0.0f) << "triangle wound inwards";
    }
}

TEST(Icosphere, NumbersVerticesFromTheTopDown)
{
    Mesh mesh = icosphere(4);
    for (size_t v = 1; v < mesh.positions.size(); ++v) {
        ASSERT_LE(mesh.positions[v].y, mesh.positions[v - 1].y + 1e-5f) << "vertex " << v;
    }
    EXPECT_NEAR(mesh.positions.front().y, 1.0f, 1e-6f);
    EXPECT_NEAR(mesh.positions.back().y, -1.0f, 1e-6f);
}

TEST(CurvatureSigns, ASphereIsConvexEverywhereAndInsideOutConcave)
{
    Mesh mesh = icosphere(3);
    std::vector<Curvature> signs = curvatureSigns(mesh, vertexNormals(mesh));
    for (Curvature sign : signs) {
        ASSERT_EQ(sign, Curvature::Convex);
    }
    for (Triangle& t : mesh.triangles) {
        // Swapping two corners reverses the winding but moves no vertex, so it is the recomputed
        // normals that turn the signs round.
        std::swap(t[1], t[2]);
    }
    signs = curvatureSigns(mesh, vertexNormals(mesh));
    for (Curvature sign : signs) {
        ASSERT_EQ(sign, Curvature::Concave);
    }
}

TEST(CurvatureSigns, TheDemoMeshHasBothSignsAndDentsAreConcave)
{
    Vec3 center {128, 128, 128};
    Mesh mesh = demoMesh(center, 80.0f);
    ASSERT_EQ(mesh.positions.size(), 40962u);
    std::vector<Curvature> signs = curvatureSigns(mesh, vertexNormals(mesh));
    size_t concave = 0;
    size_t deepestConcave = 0, deepest = 0;
    size_t highestConvex = 0, highest = 0;
    for (size_t v = 0; v < signs.size(); ++v) {
        concave += signs[v] == Curvature::Concave;
        float bump = bumpDisplacement(normalized(mesh.positions[v] - center));
        // The deepest tenth of the dents and the highest tenth of the bumps.
        if (bump < -0.06f) {
            ++deepest;
            deepestConcave += signs[v] == Curvature::Concave;
        }
        if (bump > 0.06f) {
            ++highest;
            highestConvex += signs[v] == Curvature::Convex;
        }
    }
    EXPECT_GT(concave, signs.size() / 10);
    EXPECT_LT(concave, signs.size() / 2);
    ASSERT_GT(deepest, 0u);
    ASSERT_GT(highest, 0u);
    EXPECT_GT(deepestConcave, deepest * 8 / 10);
    EXPECT_GT(highestConvex, highest * 9 / 10);
}

TEST(VertexNormals, FollowTheWindingAndIgnoreUnusedVertices)
{
    Mesh mesh;
    mesh.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {5, 5, 5}};
    mesh.triangles = {{0, 1, 2}};
    std::vector<Vec3> normals = vertexNormals(mesh);
    EXPECT_FLOAT_EQ(normals[0].z, 1.0f);
    EXPECT_FLOAT_EQ(normals[2].z, 1.0f);
    // Vertex 3 is in no triangle; its normal must be zero, not the NaN that normalising a zero
    // vector can give.
    EXPECT_FLOAT_EQ(length(normals[3]), 0.0f);
    Vec3 center = boundingBoxCenter(mesh);
    // The box does count the unused vertex: (0 + 5) / 2 is 2.5.
    EXPECT_FLOAT_EQ(center.x, 2.5f);
    EXPECT_FLOAT_EQ(center.z, 2.5f);
}

} // namespace

namespace {

// Some vertices' normals, far from the origin, with a triangle that names
// one vertex three times: the same bits as all the normals give them.
TEST(VertexNormals, OfSomeVerticesAreThoseOfAllBitForBit)
{
    Mesh mesh = demoMesh({1e5f, -3.5f, 250.0f}, 80.0f);
    mesh.triangles.push_back({7, 7, 7});
    mesh.triangles.push_back({7, 8, 7});
    std::vector<Vec3> all = vertexNormals(mesh);
    for (size_t every : {1u, 3u, 64u, 1000u}) {
        SCOPED_TRACE(every);
        VertexSet some(mesh.positions.size());
        for (size_t v = 7; v < mesh.positions.size(); v += every) {
            some.add(v);
        }
        // At stride 1 the loop has already added this vertex; it must still count once.
        some.add(mesh.positions.size() - 1);
        size_t members = some.numberMembers();
        std::vector<Vec3> normals = vertexNormalsOf(mesh, some);
        ASSERT_EQ(normals.size(), members);
        size_t rank = 0;
        for (size_t v = 0; v < mesh.positions.size(); ++v) {
            if (!some.has(v)) {
                continue;
            }
            // A rank is the number of members before v, and the packed normals are indexed by it.
            ASSERT_EQ(some.rank(v), rank);
            ASSERT_EQ(memcmp(&normals[rank], &all[v], sizeof(Vec3)), 0) << "vertex " << v;
            ++rank;
        }
        EXPECT_EQ(rank, members);
    }
}

TEST(BoundingBoxCenter, IsFiniteForAnyFiniteCoordinates)
{
    talvenor::Mesh mesh;
    mesh.positions = {{3e38f, -3.4e38f, 1}, {3.4e38f, 3.4e38f, 2}, {3.2e38f, 0, 3}};
    talvenor::Vec3 center = talvenor::boundingBoxCenter(mesh);
    // The box runs from 3e38 to 3.4e38 in x, where min + max overflows, and from -3.4e38 to 3.4e38
    // in y, where max - min does.
    EXPECT_FLOAT_EQ(center.x, 3.2e38f);
    EXPECT_FLOAT_EQ(center.y, 0.0f);
    EXPECT_FLOAT_EQ(center.z, 2.0f);
    // The normals and signs of such a mesh are finite and defined too.
    mesh.triangles = {{0, 1, 2}};
    // The edge from vertex 0 to vertex 1 spans 6.8e38 in y, more than a float holds, so plain
    // float differences would give infinity.
    for (const talvenor::Vec3& n : talvenor::vertexNormals(mesh)) {
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
        EXPECT_NEAR(talvenor::length(n), 1.0f, 1e-5f);
    }
}

} // namespace
