// The PLY reader of ply.h: the header (ply_header.h), then the data of each
// element in turn from an ascii or binary source (ply_sources.h), the
// vertices and the faces kept where ply_layout.h finds them, every other
// element read over.
#include "host/ply/ply.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "host/ply/byte_input.h"
#include "host/ply/ply_binary_fast.h"
#include "host/files/file_system.h"
#include "host/ply/ply_header.h"
#include "host/ply/ply_layout.h"
#include "host/ply/ply_sources.h"
#include "host/files/system_error.h"

namespace talvenor {

namespace {

// Triangles hold their corners as int32_t, so with this many vertices the highest index,
// 2147483646, still fits. readData applies the same bound to the number of faces.
constexpr uint64_t mostVertices = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

// Checks every element's count against what the data can hold, before
// anything is allocated for them.
template <class Source> bool checkCounts(const PlyHeader& header, const Source& source, std::string& error)
{
    // `room` shrinks with each element, so the counts are judged together and not one by one.
    // Dividing instead of multiplying keeps a huge count from overflowing: with room 100 and size
    // 12, 100 / 12 = 8, so 9 instances are refused, while 8 pass and leave 4 for the elements that
    // follow.
    uint64_t room = source.room();
    for (const PlyElement& element : header.elements) {
        if (element.count == 0) {
            continue;
        }
        // An element with instances but no properties is refused before its size is asked for and
        // divided by.
        if (element.properties.empty()) {
            error = "element " + element.name + " has no properties";
            return false;
        }
        uint64_t size = source.minimumInstanceSize(element);
        if (element.count > room / size) {
            error = "the header declares " + std::to_string(element.count) + " " + element.name +
                    " elements, more than the data can hold: the file is truncated or its counts are wrong";
            return false;
        }
        room -= element.count * size;
    }
    return true;
}

// Reads the count that stands before a list's items and checks it against the data left, so that
// callers can loop over the items or take memory for them. The header parser admits only integer
// count types, the largest being uint32, which a double holds exactly. A signed count type can
// give a negative number, which has to be refused before the cast to unsigned.
template <class Source>
bool readListLength(Source& source, const PlyProperty& property, uint64_t& length, std::string& error)
{
    double count = 0;
    if (!source.value(property.countType, count, error)) {
        return false;
    }
    if (count < 0) {
        error = "a list of negative length";
        return false;
    }
    length = static_cast<uint64_t>(count);
    if (!source.listFits(property.type, length)) {
        error = "a list of " + std::to_string(length) + " items, more than the rest of the data can hold";
        return false;
    }
    return true;
}

// Reads a scalar property's value, or reads over a list (value 0).
template <class Source> bool readOrSkip(Source& source, const PlyProperty& property, double& value, std::string& error)
{
    value = 0;
    if (!property.isList) {
        return source.value(property.type, value, error);
    }
    uint64_t length = 0;
    if (!readListLength(source, property, length, error)) {
        return false;
    }
    // The items are read one by one and dropped, which leaves the source at the property after the
    // list.
    double item = 0;
    for (uint64_t i = 0; i < length; ++i) {
        if (!source.value(property.type, item, error)) {
            return false;
        }
    }
    return true;
}

bool hasLists(const PlyElement& element)
{
    for (const PlyProperty& p : element.properties) {
        if (p.isList) {
            return true;
        }
    }
    return false;
}

// Reads one instance between beginInstance and endInstance, leaving one number a property in
// `values`, which must already have the size of the property list. Without lists the source reads
// the whole row in one call; with them the properties go one at a time, as a list's length is
// known only once its count has been read.
template <class Source>
bool readInstance(
    Source& source, const PlyElement& element, bool lists, std::vector<double>& values, std::string& error)
{
    if (!source.beginInstance(error)) {
        return false;
    }
    if (!lists) {
        return source.scalars(element, values, error) && source.endInstance(error);
    }
    for (size_t p = 0; p < element.properties.size(); ++p) {
        if (!readOrSkip(source, element.properties[p], values[p], error)) {
            return false;
        }
    }
    return source.endInstance(error);
}

std::string instanceName(const PlyElement& element, uint64_t index)
{
    return element.name + " " + std::to_string(index);
}

// Reads the element's instances from `first` on, handing the values of each
// to `take(values, error)`, which may refuse it with the reason; a failure
// is named with its instance.
template <class Source, class Take>
bool readInstances(Source& source, const PlyElement& element, uint64_t first, Take take, std::string& error)
{
    // One buffer serves all instances, so `take` sees values that the next instance overwrites and
    // must copy what it wants to keep.
    std::vector<double> values(element.properties.size());
    bool lists = hasLists(element);
    for (uint64_t index = first; index < element.count; ++index) {
        if (!readInstance(source, element, lists, values, error)) {
            // The colon sets off a fault of the data, as in "vertex 5: ...". A refusal by `take`
            // continues the sentence instead: "vertex 5 has a coordinate that is not a finite
            // float".
            error = instanceName(element, index) + ": " + error;
            return false;
        }
        if (!take(values, error)) {
            error = instanceName(element, index) + " " + error;
            return false;
        }
    }
    return true;
}

// Goes through the same reading as kept elements, so faults in data that nobody uses still fail
// the file, and the source ends up at the next element.
template <class Source> bool skipElement(Source& source, const PlyElement& element, std::string& error)
{
    return readInstances(
        source, element, 0, [](const std::vector<double>&, std::string&) { return true; }, error);
}

bool addVertex(const PlyElement& element, const VertexLayout& layout, const std::vector<double>& values, PlyMesh& out,
    std::string& error)
{
    // Checked as doubles: a value beyond the float range has no float to become.
    const double coordinates[] = {
        values[propertyIndex(layout.x)], values[propertyIndex(layout.y)], values[propertyIndex(layout.z)]};
    // All three coordinates are checked before anything is added, so a refused vertex leaves `out`
    // as it was. NaN and infinities fail isfinite; 1e39 is a finite double but lies beyond the
    // float maximum of about 3.4e38.
    for (double c : coordinates) {
        if (!std::isfinite(c) || std::fabs(c) > std::numeric_limits<float>::max()) {
            error = "has a coordinate that is not a finite float";
            return false;
        }
    }
    out.mesh.positions.push_back(
        {static_cast<float>(coordinates[0]), static_cast<float>(coordinates[1]), static_cast<float>(coordinates[2])});
    // Colours are added in step with positions, one for each vertex, or not at all. keepColors
    // guarantees that the three places are not -1.
    if (layout.keepColors) {
        const std::vector<PlyProperty>& p = element.properties;
        out.colors.push_back(
            colorValueOfRgb({colorByte(p[propertyIndex(layout.color[0])].type, values[propertyIndex(layout.color[0])]),
                colorByte(p[propertyIndex(layout.color[1])].type, values[propertyIndex(layout.color[1])]),
                colorByte(p[propertyIndex(layout.color[2])].type, values[propertyIndex(layout.color[2])])}));
    }
    return true;
}

// The fast path's part of an element, where the source has one: how many
// instances it read.
uint64_t fastVertices(BinarySource& source, const PlyElement& element, const VertexLayout& layout, PlyMesh& out)
{
    // The overloads are chosen by the type of the source. The general reader carries on at the
    // index returned, so the source must then stand at the start of that instance, and the
    // instances before it must already be in `out`.
    return readVerticesFast(source.input(), source.swapsBytes(), element, layout, element.count, out);
}
uint64_t fastVertices(AsciiSource&, const PlyElement&, const VertexLayout&, PlyMesh&)
{
    // A plain ascii source has no fast path: 0 leaves the whole element to the general reader.
    return 0;
}
uint64_t fastVertices(FastAsciiSource& source, const PlyElement& element, const VertexLayout& layout, PlyMesh& out)
{
    return source.readVertices(element, layout, element.count, out);
}
uint64_t fastTriangles(
    BinarySource& source, const PlyElement& element, int faceList, uint64_t vertexCount, PlyMesh& out)
{
    // The fast triangle readers are not told where the corner list sits, so they are used only
    // when it is the face's first property. Otherwise 0 sends every face to the general reader.
    return faceList == 0
               ? readTrianglesFast(source.input(), source.swapsBytes(), element, element.count, vertexCount, out)
               : 0;
}
uint64_t fastTriangles(AsciiSource&, const PlyElement&, int, uint64_t, PlyMesh&)
{
    return 0;
}
uint64_t fastTriangles(
    FastAsciiSource& source, const PlyElement& element, int faceList, uint64_t vertexCount, PlyMesh& out)
{
    return faceList == 0 ? source.readTriangles(element, element.count, vertexCount, out) : 0;
}

// Lets the fast path take what it can, then reads the rest one at a time. If it stops after 1000
// of 1200 vertices, readInstances goes on at index 1000, and its error messages still carry the
// right number.
template <class Source>
bool readVertices(Source& source, const PlyElement& element, const VertexLayout& layout, PlyReadPath path, PlyMesh& out,
    std::string& error)
{
    uint64_t first = path == PlyReadPath::Fast ? fastVertices(source, element, layout, out) : 0;
    return readInstances(
        source, element, first,
        [&](const std::vector<double>& values, std::string& why) {
            return addVertex(element, layout, values, out, why);
        },
        error);
}

// How many corners of a face are read in one go: the list goes straight
// into triangles through a buffer of this many indices.
constexpr uint64_t cornerChunk = 4096;

// Returns false in every case, so that the caller can set the reason and fail in one statement.
bool cornerError(int64_t v, uint64_t vertexCount, std::string& error)
{
    error =
        "refers to vertex " + std::to_string(v) + ", but the surface has " + plural(vertexCount, "vertex", "vertices");
    return false;
}

// Reads a face's list of corners and adds it as a fan of triangles: its
// corner count checked first (checkFaceCorners, and that the fan fits),
// the room for its triangles taken before its list is read, the list read
// in chunks straight into triangles. `indices` is the chunk's buffer. False
// with the reason; `listError` tells a fault of the data (no instance name
// prefix needed beyond "face N: ") from one of the face ("face N refers").
template <class Source>
bool readFaceCorners(Source& source, const PlyProperty& property, uint64_t vertexCount, std::vector<int64_t>& indices,
    PlyMesh& out, bool& listError, std::string& error)
{
    // Faults found while reading the data keep this true. Each refusal of the face itself sets it
    // to false first, which picks the wording in readFaces.
    listError = true;
    uint64_t corners = 0;
    if (!readListLength(source, property, corners, error) || !checkFaceCorners(corners, vertexCount, error)) {
        return false;
    }
    if (corners < 3) {
        // The one or two corners are still read, so that a fault in them is reported as a fault of
        // the data before the face is blamed for its size.
        if (!source.items(property.type, corners, indices, error)) {
            return false;
        }
        listError = false;
        error = "has " + plural(corners, "vertex", "vertices") + "; a face needs at least three";
        return false;
    }
    std::vector<Triangle>& triangles = out.mesh.triangles;
    // A face of n corners makes n - 2 triangles; the test above has ruled out n below 3, so the
    // subtraction cannot wrap. checkFaceCorners has bounded `corners` by the vertex count, so the
    // sum fits in 64 bits.
    if (triangles.size() + (corners - 2) > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        listError = false;
        error = "makes more triangles than the host can hold";
        return false;
    }
    try {
        size_t needed = triangles.size() + static_cast<size_t>(corners - 2);
        if (triangles.capacity() < needed) {
            // Grown by half at a time, so that many polygons cost no more
            // than a few copies; only what this face needs when that fails.
            size_t grown = triangles.capacity() + triangles.capacity() / 2;
            try {
                triangles.reserve(grown > needed ? grown : needed);
            } catch (const std::bad_alloc&) {
                triangles.reserve(needed);
            }
        }
    } catch (const std::bad_alloc&) {
        listError = false;
        error = "needs more memory than there is for its " + std::to_string(corners - 2) + " triangles";
        return false;
    }
    // These three outlive the chunks, so a fan goes on unbroken from one buffer to the next.
    // Corners 5, 6, 7, 8 give the triangles (5, 6, 7) and (5, 7, 8): the first two corners only
    // fill `first` and `previous`, and each later one closes a triangle.
    int32_t first = 0;
    int32_t previous = 0;
    uint64_t position = 0;
    for (uint64_t done = 0; done < corners;) {
        // A face of 10,000 corners is read as 4096, 4096 and 1808. The loop below walks all of
        // `indices` while `done` grows by `count`, so items has to leave exactly `count` values
        // there.
        uint64_t count = corners - done < cornerChunk ? corners - done : cornerChunk;
        if (!source.items(property.type, count, indices, error)) {
            return false;
        }
        for (int64_t v : indices) {
            // The sign is tested first, because a negative index cast to unsigned would become a
            // huge number. Passing both tests also makes the cast to int32_t exact, as vertexCount
            // is at most mostVertices.
            if (v < 0 || static_cast<uint64_t>(v) >= vertexCount) {
                listError = false;
                return cornerError(v, vertexCount, error);
            }
            int32_t corner = static_cast<int32_t>(v);
            if (position == 0) {
                first = corner;
            } else if (position >= 2) {
                triangles.push_back({first, previous, corner});
            }
            previous = corner;
            ++position;
        }
        done += count;
    }
    return true;
}

// Faces do not go through readInstances, since their corner list is turned into triangles as it is
// read instead of becoming one value. The other properties of a face are read over, in file order,
// so that the source stays in step.
template <class Source>
bool readFaces(Source& source, const PlyElement& element, int faceList, uint64_t vertexCount, PlyReadPath path,
    PlyMesh& out, std::string& error)
{
    std::vector<int64_t> indices;
    double unused = 0;
    uint64_t first = path == PlyReadPath::Fast ? fastTriangles(source, element, faceList, vertexCount, out) : 0;
    for (uint64_t index = first; index < element.count; ++index) {
        // Starts as true for every face, so a failure in beginInstance or in another property is
        // reported in the colon form, like "face 3: ...".
        bool listError = true;
        bool ok = source.beginInstance(error);
        for (size_t p = 0; ok && p < element.properties.size(); ++p) {
            ok = static_cast<int>(p) == faceList
                     ? readFaceCorners(source, element.properties[p], vertexCount, indices, out, listError, error)
                     : readOrSkip(source, element.properties[p], unused, error);
        }
        // A fault of the face reads as one sentence, such as "face 3 refers to vertex 9, but ...".
        if (!ok && !listError) {
            error = instanceName(element, index) + " " + error;
            return false;
        }
        if (!ok || !source.endInstance(error)) {
            error = instanceName(element, index) + ": " + error;
            return false;
        }
    }
    return true;
}

// Room for the vertices and (at least) one triangle a face, asked for once.
bool reserveMesh(uint64_t vertexCount, bool colors, uint64_t faceCount, PlyMesh& out, std::string& error)
{
    // Runs after checkCounts, so the counts have been held against the size of the data before
    // memory is asked for. Catching std::exception covers both bad_alloc and the length_error that
    // reserve throws for an impossible size. Faces with more than three corners may need more
    // room, which readFaceCorners takes as it meets them.
    try {
        out.mesh.positions.reserve(static_cast<size_t>(vertexCount));
        if (colors) {
            out.colors.reserve(static_cast<size_t>(vertexCount));
        }
    } catch (const std::exception&) {
        error = "not enough memory for " + plural(vertexCount, "vertex", "vertices");
        return false;
    }
    try {
        out.mesh.triangles.reserve(static_cast<size_t>(faceCount));
    } catch (const std::exception&) {
        error = "not enough memory for " + plural(faceCount, "triangle", "triangles");
        return false;
    }
    return true;
}

// Gives the first element of that name, as a pointer into the header's vector: it stays valid only
// while that vector is unchanged.
const PlyElement* elementNamed(const PlyHeader& header, const char* name)
{
    for (const PlyElement& element : header.elements) {
        if (element.name == name) {
            return &element;
        }
    }
    return nullptr;
}

// Settles everything the header can tell before reading any data: the layout, the types, the
// limits and the counts, and then the memory. The elements are then read in file order, because
// each one starts where the last ended. Faces may come before the vertices, since their corners
// are checked against the vertex count the header declares.
template <class Source>
bool readData(const PlyHeader& header, Source& source, PlyReadPath path, PlyMesh& out, std::string& error)
{
    const PlyElement* vertex = elementNamed(header, "vertex");
    const PlyElement* face = elementNamed(header, "face");
    if (vertex == nullptr) {
        error = "the file has no vertex element";
        return false;
    }
    VertexLayout layout;
    if (!findVertexLayout(*vertex, layout, error)) {
        return false;
    }
    int faceList = -1;
    if (face != nullptr) {
        faceList = findFaceList(*face);
        // Applies even when the face element has a count of 0. A file without any face element is
        // accepted and gives vertices alone.
        if (faceList < 0) {
            error = "the face element has no list property vertex_indices";
            return false;
        }
        if (!plyScalarInfo(face->properties[propertyIndex(faceList)].type).integer) {
            error = "the face element's vertex indices are not integers";
            return false;
        }
    }
    if (vertex->count > mostVertices) {
        error = "too many vertices (" + std::to_string(vertex->count) + "; the host holds at most " +
                std::to_string(mostVertices) + ")";
        return false;
    }
    uint64_t faceCount = face != nullptr ? face->count : 0;
    // Each accepted face makes at least one triangle, so more faces than this could not fit in any
    // case.
    if (faceCount > mostVertices) {
        error = "too many faces (" + std::to_string(faceCount) + "; the host holds at most " +
                std::to_string(mostVertices) + " triangles)";
        return false;
    }
    if (!checkCounts(header, source, error) || !reserveMesh(vertex->count, layout.keepColors, faceCount, out, error)) {
        return false;
    }
    out.notes = unkeptParts(header, *vertex, layout, face, faceList);
    // Elements are matched by address, so a second one named "vertex" or "face" is read over like
    // any other.
    for (const PlyElement& element : header.elements) {
        bool ok = &element == vertex ? readVertices(source, element, layout, path, out, error)
                  : &element == face ? readFaces(source, element, faceList, vertex->count, path, out, error)
                                     : skipElement(source, element, error);
        if (!ok) {
            return false;
        }
    }
    // Every face read has made at least one triangle, so a total above the number of faces means
    // that some face had four corners or more.
    if (out.mesh.triangles.size() > faceCount) {
        out.notes.push_back("faces of more than three vertices are split into triangles");
    }
    return source.finish(error);
}

// Reads the header, then picks the source by its format, and the compiler builds readData for each
// source type. The header must be read first because it leaves `input` at the first byte of the
// data, where the sources begin. `out` is emptied at the start and again after a failure, so a
// caller does not see half a mesh.
bool parseInput(ByteInput& input, PlyReadPath path, PlyMesh& out, std::string& error)
{
    out = PlyMesh {};
    bool ok = false;
    try {
        PlyHeader header;
        if (readPlyHeader(input, plyHeaderLimit, header, error)) {
            if (header.format != PlyFormat::Ascii) {
                BinarySource source(input, header.format == PlyFormat::BinaryBigEndian);
                ok = readData(header, source, path, out, error);
            } else if (path == PlyReadPath::Fast) {
                FastAsciiSource source(input, header.dataLine);
                ok = readData(header, source, path, out, error);
            } else {
                AsciiSource source(input, header.dataLine);
                ok = readData(header, source, path, out, error);
            }
        }
    } catch (const std::exception&) {
        // std::bad_alloc, or std::length_error for an array beyond what the
        // machine can address.
        error = "not enough memory to read the surface";
        ok = false;
    }
    if (!ok) {
        out = PlyMesh {};
    }
    return ok;
}

} // namespace

bool parsePly(std::string_view data, PlyMesh& out, std::string& error)
{
    return parsePly(data, PlyReadPath::Fast, out, error);
}

bool readPlyFile(const std::string& path, PlyMesh& out, std::string& error)
{
    return readPlyFile(path, PlyReadPath::Fast, out, error);
}

bool parsePly(std::string_view data, PlyReadPath path, PlyMesh& out, std::string& error)
{
    ByteInput input(data);
    return parseInput(input, path, out, error);
}

bool readPlyFile(const std::string& path, PlyReadPath readPath, PlyMesh& out, std::string& error)
{
    FileKind kind = fileKind(path);
    // A missing path is let through so that fopen fails and errno supplies the reason. Other kinds
    // are turned away before opening, as opening a pipe, for one, can wait for a writer.
    if (kind != FileKind::Missing && kind != FileKind::Regular) {
        error = std::string("the path ") + fileKindProblem(kind);
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open the file: " + systemErrorText(errno);
        return false;
    }
    uint64_t size = 0;
    bool ok = false;
    // Asked again of the open file, because the path may have come to name something else since
    // the first check.
    if (!openFileIsRegular(file)) {
        error = "the path is not a regular file";
    } else if (!openFileSize(file, size)) {
        error = "cannot tell the file's size";
    } else {
        // Read in blocks straight into the input's buffer, with no copy
        // through stdio's own.
        std::setvbuf(file, nullptr, _IONBF, 0);
        ByteInput input(file, size);
        ok = parseInput(input, readPath, out, error);
    }
    // Reached on every way out once the file is open. The ByteInput that uses the file has gone
    // out of scope by now, so it does not outlive the handle.
    std::fclose(file);
    return ok;
}

} // namespace talvenor
