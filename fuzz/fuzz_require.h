// The fuzzers' checks beyond the sanitizers: a check that fails aborts, which
// libFuzzer reports as a crash and keeps the input that caused it.
#ifndef CHROMIRA_FUZZ_FUZZ_REQUIRE_H
#define CHROMIRA_FUZZ_FUZZ_REQUIRE_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/mesh/mesh.h"

inline void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A mesh a reader accepted: every coordinate finite, every corner one of
// its vertices.
inline void requireSoundMesh(const talvenor::Mesh& mesh)
{
    for (const talvenor::Vec3& p : mesh.positions) {
        require(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    for (const talvenor::Triangle& t : mesh.triangles) {
        for (int32_t v : t) {
            require(v >= 0 && static_cast<size_t>(v) < mesh.positions.size());
        }
    }
}

// `back` has the positions of `mesh` bit for bit and its triangles.
inline void requireSameMesh(const talvenor::Mesh& back, const talvenor::Mesh& mesh)
{
    require(back.positions.size() == mesh.positions.size());
    require(back.positions.empty() ||
            memcmp(back.positions.data(), mesh.positions.data(), mesh.positions.size() * sizeof(talvenor::Vec3)) == 0);
    require(back.triangles == mesh.triangles);
}

#endif
