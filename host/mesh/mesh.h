// A triangle mesh as the host keeps it, and what the host derives from it.
#ifndef TALVENOR_HOST_MESH_MESH_H
#define TALVENOR_HOST_MESH_MESH_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvenor {

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, float s);
float dot(Vec3 a, Vec3 b);
Vec3 cross(Vec3 a, Vec3 b);
float length(Vec3 a);
// `a` scaled to length 1; the zero vector stays zero.
Vec3 normalized(Vec3 a);

// Three vertex numbers, each below the mesh's vertex count.
typedef std::array<int32_t, 3> Triangle;

// A vertex number as an index into the mesh's arrays.
inline size_t vertexIndex(int32_t v)
{
    return static_cast<size_t>(v);
}

// A displayed colour, one byte a channel.
struct Rgb8 {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

inline bool operator==(Rgb8 a, Rgb8 b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator!=(Rgb8 a, Rgb8 b)
{
    return !(a == b);
}

// Which of the two curvature colours a vertex is shown in.
enum class Curvature : int8_t { Concave = -1, Convex = 1 };

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Triangle> triangles;
};

// Area-weighted vertex normals, following the triangles' winding
// (counter-clockwise seen from outside gives outward normals). A vertex in no
// triangle gets the zero vector.
std::vector<Vec3> vertexNormals(const Mesh& mesh);

// A set of vertex numbers, one bit a vertex, each member numbered by its
// rank: how many members come before it.
class VertexSet {
public:
    explicit VertexSet(size_t vertexCount) : words_((vertexCount + 63) / 64, 0) { }

    void add(size_t v) { words_[v >> 6] |= uint64_t {1} << (v & 63); }
    bool has(size_t v) const { return ((words_[v >> 6] >> (v & 63)) & 1) != 0; }
    // Numbers the members; call once every member is added, before rank().
    // Returns how many there are.
    size_t numberMembers();
    // How many members there are, once numbered.
    size_t count() const { return members_; }
    // The rank of member `v`.
    size_t rank(size_t v) const
    {
        uint64_t below = words_[v >> 6] & ((uint64_t {1} << (v & 63)) - 1);
        return before_[v >> 6] + static_cast<size_t>(__builtin_popcountll(below));
    }

private:
    std::vector<uint64_t> words_;
    std::vector<uint32_t> before_; // members in the words before each
    size_t members_ = 0;
};

// The vertex normals of the members of `vertices` only, member v's at
// rank(v), bit for bit as vertexNormals gives them (the same sums in the same
// order). `vertices` has been numbered.
std::vector<Vec3> vertexNormalsOf(const Mesh& mesh, const VertexSet& vertices);

// The sign of the mean curvature at each vertex, from the discrete Laplacian
// (mean of the neighbours minus the vertex) against the vertex normal:
// neighbours below the tangent plane make the vertex convex. A vertex in no
// triangle counts as convex.
std::vector<Curvature> curvatureSigns(const Mesh& mesh, const std::vector<Vec3>& normals);

// Centre of the bounding box; the origin for a mesh without vertices.
Vec3 boundingBoxCenter(const Mesh& mesh);

} // namespace talvenor

#endif
