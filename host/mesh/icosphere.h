// The built-in demo surface: a subdivided icosahedron with low-frequency
// bumps, so that its curvature has both signs.
#ifndef TALVENOR_HOST_MESH_ICOSPHERE_H
#define TALVENOR_HOST_MESH_ICOSPHERE_H

#include "host/mesh/mesh.h"

namespace talvenor {

// A unit icosahedron subdivided `subdivisions` times, every new vertex pushed
// out onto the unit sphere: 10 * 4^n + 2 vertices and 20 * 4^n triangles,
// wound counter-clockwise seen from outside. Vertices are numbered from the
// top (+Y) down, so a range of vertex numbers is a horizontal band.
Mesh icosphere(int subdivisions);

// The radial displacement of the demo surface's bumps at the unit direction
// `direction`, as a fraction of the radius (within +-0.118).
float bumpDisplacement(Vec3 direction);

// The demo mesh: icosphere(6), 40,962 vertices, with every vertex moved to
// center + direction * radius * (1 + bumpDisplacement(direction)).
Mesh demoMesh(Vec3 center, float radius);

} // namespace talvenor

#endif
