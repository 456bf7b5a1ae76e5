/*
 * Copies vertices and triangles of the common binary layouts from the input's buffer into the
 * mesh, choosing the types once per element and not per value. readVerticesFast() and
 * readTrianglesFast() check the layout; the functions between turn the PLY types and the byte
 * order, known only at run time, into template arguments for vertexLoop() or triangleLoop(). These
 * walk the whole records in the buffer and return how many they stored. Where a loop stops, the
 * input stands at the first record not taken and nothing of that record is in the arrays, so
 * another reader can go on from there.
 */
#include "host/ply/ply_binary_fast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "host/ply/ply_sources.h"

namespace talvenor {

namespace {

// The unsigned integer as wide as T, in which its bytes are turned. The general template has no
// body, so load() of a type not listed here does not compile.
template <class T> struct BitsOf;
template <> struct BitsOf<uint8_t> {
    typedef uint8_t type;
};
template <> struct BitsOf<uint16_t> {
    typedef uint16_t type;
};
template <> struct BitsOf<int32_t> {
    typedef uint32_t type;
};
template <> struct BitsOf<uint32_t> {
    typedef uint32_t type;
};
template <> struct BitsOf<float> {
    typedef uint32_t type;
};
template <> struct BitsOf<double> {
    typedef uint64_t type;
};

// The value of type T stored at `p`, its bytes turned when Swap.
template <class T, bool Swap> T load(const unsigned char* p)
{
    // Copied with memcpy because records are packed: after a uchar count, an int index starts at
    // offset 1. The bytes are turned while still an integer, so a float or double is made only
    // from bytes in their final order.
    typename BitsOf<T>::type bits;
    memcpy(&bits, p, sizeof bits);
    if constexpr (Swap && sizeof bits > 1) {
        bits = swapped(bits);
    }
    T value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The PLY type of each C++ type the fast path reads (clang counts an
// unused specialisation as an unused function).
template <class T> constexpr PlyScalar plyTypeOf();
template <> [[maybe_unused]] constexpr PlyScalar plyTypeOf<uint8_t>()
{
    return PlyScalar::UInt8;
}
template <> [[maybe_unused]] constexpr PlyScalar plyTypeOf<uint16_t>()
{
    return PlyScalar::UInt16;
}
template <> [[maybe_unused]] constexpr PlyScalar plyTypeOf<int32_t>()
{
    return PlyScalar::Int32;
}
template <> [[maybe_unused]] constexpr PlyScalar plyTypeOf<uint32_t>()
{
    return PlyScalar::UInt32;
}
template <> [[maybe_unused]] constexpr PlyScalar plyTypeOf<float>()
{
    return PlyScalar::Float32;
}
template <> [[maybe_unused]] constexpr PlyScalar plyTypeOf<double>()
{
    return PlyScalar::Float64;
}

// A coordinate as the general reader keeps it; false for one it refuses.
inline bool keptCoordinate(float value, float& kept)
{
    kept = value;
    return std::isfinite(value);
}
inline bool keptCoordinate(double value, float& kept)
{
    // A double such as 1e39 is finite but beyond the largest float, about 3.4e38. Refusing it
    // first keeps the conversion below in range.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        return false;
    }
    kept = static_cast<float>(value);
    return true;
}

// A colour channel as a byte, as the general reader makes it.
inline uint8_t channelByte(uint8_t value)
{
    return value;
}
// For uint8_t the plain overload above is preferred. The other types go through colorByte(), as
// the ascii reading does, so that equal values give equal colours.
template <class T> uint8_t channelByte(T value)
{
    return colorByte(plyTypeOf<T>(), static_cast<double>(value));
}

// Where a vertex's kept values sit in its record.
struct VertexPlaces {
    // The sizes of all properties together, also of those read over, since this is the step from
    // one record to the next. For float x, y, z and uchar red, green, blue it is 15, with the axes
    // at 0, 4, 8 and the channels at 12, 13, 14.
    size_t size = 0;
    size_t axis[3] = {0, 0, 0};
    size_t channel[3] = {0, 0, 0};
};

// No colours kept.
struct NoColor { };

// Needs at.size from 1 to bufferSize, which readVerticesFast() sees to: zero would divide by zero,
// and a larger size would make perFill 0, so that the loop never moved on. Records of 15 bytes
// give a perFill of 69905.
template <class Coordinate, class Channel, bool Swap>
uint64_t vertexLoop(ByteInput& input, const VertexPlaces& at, uint64_t count, PlyMesh& out)
{
    const bool colors = !std::is_same<Channel, NoColor>::value;
    const uint64_t perFill = ByteInput::bufferSize / at.size;
    uint64_t done = 0;
    while (done < count) {
        uint64_t want = std::min(count - done, perFill);
        // When the data ends early, the whole records still there are taken first. With 40 bytes
        // left and records of 15, this round takes two, and the next finds 10 bytes, makes want 0
        // and returns.
        if (!input.ensure(static_cast<size_t>(want * at.size))) {
            want = input.available() / at.size; // the general reader says why the rest is missing
            if (want == 0) {
                return done;
            }
        }
        const unsigned char* record = reinterpret_cast<const unsigned char*>(input.data());
        for (uint64_t i = 0; i < want; ++i, record += at.size) {
            Vec3 p;
            if (!keptCoordinate(load<Coordinate, Swap>(record + at.axis[0]), p.x) ||
                !keptCoordinate(load<Coordinate, Swap>(record + at.axis[1]), p.y) ||
                !keptCoordinate(load<Coordinate, Swap>(record + at.axis[2]), p.z)) {
                // The i records before this one are already stored, so the input moves past them
                // and stays in front of the refused one.
                input.advance(static_cast<size_t>(i * at.size));
                return done + i;
            }
            out.mesh.positions.push_back(p);
            // Reached only once all three coordinates are kept, so each position stored gets
            // exactly one colour.
            if constexpr (colors) {
                out.colors.push_back(colorValueOfRgb({channelByte(load<Channel, Swap>(record + at.channel[0])),
                    channelByte(load<Channel, Swap>(record + at.channel[1])),
                    channelByte(load<Channel, Swap>(record + at.channel[2]))}));
            }
        }
        input.advance(static_cast<size_t>(want * at.size));
        done += want;
    }
    return done;
}

// The byte order becomes a template argument here, so the loop does not test it for every value.
template <class Coordinate, class Channel>
uint64_t vertexLoopInOrder(ByteInput& input, bool swap, const VertexPlaces& at, uint64_t count, PlyMesh& out)
{
    return swap ? vertexLoop<Coordinate, Channel, true>(input, at, count, out)
                : vertexLoop<Coordinate, Channel, false>(input, at, count, out);
}

template <class Coordinate>
uint64_t vertexLoopOfColor(
    ByteInput& input, bool swap, const VertexPlaces& at, bool colors, PlyScalar channel, uint64_t count, PlyMesh& out)
{
    if (!colors) {
        return vertexLoopInOrder<Coordinate, NoColor>(input, swap, at, count, out);
    }
    switch (channel) {
    case PlyScalar::UInt8:
        return vertexLoopInOrder<Coordinate, uint8_t>(input, swap, at, count, out);
    case PlyScalar::UInt16:
        return vertexLoopInOrder<Coordinate, uint16_t>(input, swap, at, count, out);
    case PlyScalar::Float32:
        return vertexLoopInOrder<Coordinate, float>(input, swap, at, count, out);
    case PlyScalar::Float64:
        return vertexLoopInOrder<Coordinate, double>(input, swap, at, count, out);
    default:
        // No loop exists for this channel type; the input has not been touched.
        return 0;
    }
}

template <class Count, class Index, bool Swap>
uint64_t triangleLoop(ByteInput& input, uint64_t count, uint64_t vertexCount, PlyMesh& out)
{
    const size_t size = sizeof(Count) + 3 * sizeof(Index);
    const size_t mostTriangles = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    uint64_t done = 0;
    // Asks for one record only, but a fill from a file brings as much as the buffer has room for,
    // and the inner loop uses every whole record of it. A record cut off at the end is completed
    // by the next ensure().
    while (done < count && input.ensure(size)) {
        const unsigned char* start = reinterpret_cast<const unsigned char*>(input.data());
        const unsigned char* record = start;
        const unsigned char* end = start + input.available();
        bool stopped = false;
        for (; done < count && static_cast<size_t>(end - record) >= size; record += size, ++done) {
            Count corners = load<Count, Swap>(record);
            // As unsigned, a negative index is far beyond any vertex.
            uint32_t a = static_cast<uint32_t>(load<Index, Swap>(record + sizeof(Count)));
            uint32_t b = static_cast<uint32_t>(load<Index, Swap>(record + sizeof(Count) + sizeof(Index)));
            uint32_t c = static_cast<uint32_t>(load<Index, Swap>(record + sizeof(Count) + 2 * sizeof(Index)));
            // The indices were loaded before the count was looked at. Their bytes lie within the
            // size bytes known to be there, and for a count other than 3 they are dropped here.
            if (corners != 3 || a >= vertexCount || b >= vertexCount || c >= vertexCount ||
                out.mesh.triangles.size() >= mostTriangles) {
                // Leaving by break skips the loop's step, so record and done still stand at the
                // refused face and the advance below stops in front of it.
                stopped = true;
                break;
            }
            out.mesh.triangles.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c)});
        }
        input.advance(static_cast<size_t>(record - start));
        if (stopped) {
            break;
        }
    }
    return done;
}

template <class Count, class Index>
uint64_t triangleLoopInOrder(ByteInput& input, bool swap, uint64_t count, uint64_t vertexCount, PlyMesh& out)
{
    return swap ? triangleLoop<Count, Index, true>(input, count, vertexCount, out)
                : triangleLoop<Count, Index, false>(input, count, vertexCount, out);
}

template <class Count>
uint64_t triangleLoopOfIndex(
    ByteInput& input, bool swap, PlyScalar index, uint64_t count, uint64_t vertexCount, PlyMesh& out)
{
    switch (index) {
    case PlyScalar::Int32:
        return triangleLoopInOrder<Count, int32_t>(input, swap, count, vertexCount, out);
    case PlyScalar::UInt32:
        return triangleLoopInOrder<Count, uint32_t>(input, swap, count, vertexCount, out);
    default:
        return 0;
    }
}

} // namespace

// Works out each property's byte offset as the sum of the sizes before it, then picks the loop. A
// layout that is not taken gives 0 before any byte is read. The places in layout have to lie
// within element.properties, as they are used to index it.
uint64_t readVerticesFast(
    ByteInput& input, bool swap, const PlyElement& element, const VertexLayout& layout, uint64_t count, PlyMesh& out)
{
    VertexPlaces at;
    std::vector<size_t> offsets;
    for (const PlyProperty& p : element.properties) {
        if (p.isList) {
            return 0;
        }
        offsets.push_back(at.size);
        at.size += plyScalarInfo(p.type).size;
    }
    if (at.size == 0 || at.size > ByteInput::bufferSize) {
        return 0;
    }
    const std::vector<PlyProperty>& p = element.properties;
    PlyScalar coordinate = p[propertyIndex(layout.x)].type;
    // One Coordinate type serves all three axes, so float x beside double y is not taken.
    if ((coordinate != PlyScalar::Float32 && coordinate != PlyScalar::Float64) ||
        p[propertyIndex(layout.y)].type != coordinate || p[propertyIndex(layout.z)].type != coordinate) {
        return 0;
    }
    const int axes[3] = {layout.x, layout.y, layout.z};
    for (int i = 0; i < 3; ++i) {
        at.axis[i] = offsets[propertyIndex(axes[i])];
    }
    // Only a start value: without kept colours vertexLoopOfColor() does not look at it.
    PlyScalar channel = PlyScalar::UInt8;
    if (layout.keepColors) {
        channel = p[propertyIndex(layout.color[0])].type;
        for (int i = 0; i < 3; ++i) {
            if (p[propertyIndex(layout.color[i])].type != channel) {
                return 0;
            }
            at.channel[i] = offsets[propertyIndex(layout.color[i])];
        }
    }
    return coordinate == PlyScalar::Float32
               ? vertexLoopOfColor<float>(input, swap, at, layout.keepColors, channel, count, out)
               : vertexLoopOfColor<double>(input, swap, at, layout.keepColors, channel, count, out);
}

uint64_t readTrianglesFast(
    ByteInput& input, bool swap, const PlyElement& element, uint64_t count, uint64_t vertexCount, PlyMesh& out)
{
    // A triangle is a face of three corners: past checkFaceCorners's bound
    // (a surface of fewer vertices) it is the general reader's to refuse.
    std::string beyondBound;
    // Further properties are not taken because triangleLoop() steps by a fixed size with room for
    // just the count and three indices. The reason checkFaceCorners() may give is dropped, as
    // returning 0 leaves the wording to the general reader.
    if (element.properties.size() != 1 || !element.properties[0].isList ||
        !checkFaceCorners(3, vertexCount, beyondBound)) {
        return 0;
    }
    const PlyProperty& list = element.properties[0];
    // The count's type decides where the indices begin: at 1 after a uchar, at 4 after an int or
    // uint, which makes records of 13 or 16 bytes.
    switch (list.countType) {
    case PlyScalar::UInt8:
        return triangleLoopOfIndex<uint8_t>(input, swap, list.type, count, vertexCount, out);
    case PlyScalar::Int32:
        return triangleLoopOfIndex<int32_t>(input, swap, list.type, count, vertexCount, out);
    case PlyScalar::UInt32:
        return triangleLoopOfIndex<uint32_t>(input, swap, list.type, count, vertexCount, out);
    default:
        return 0;
    }
}

} // namespace talvenor
