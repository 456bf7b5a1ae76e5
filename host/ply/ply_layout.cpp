/*
 * Decides which properties of a PLY file's vertex and face elements are used, and words the notes
 * about the rest. findVertexLayout records the places of the coordinates and colours as indexes
 * into the element's property list, with -1 for an absent one, and findFaceList does the same for
 * the corner list. unkeptParts then works from those places, so it has to run after both have
 * succeeded. colorByte and checkFaceCorners serve the reading of the data itself, converting
 * colour values and bounding the size of a face.
 */
#include "host/ply/ply_layout.h"

#include <cmath>

namespace talvenor {

namespace {

// The colour types the host reads.
bool colorTypeKept(PlyScalar type)
{
    return type == PlyScalar::UInt8 || type == PlyScalar::UInt16 || type == PlyScalar::Float32 ||
           type == PlyScalar::Float64;
}

// Passes over list properties, so a list named "x" does not count as a coordinate. With duplicate
// names the first scalar wins, and -1 means none.
int findScalar(const PlyElement& element, const char* name)
{
    for (size_t i = 0; i < element.properties.size(); ++i) {
        if (!element.properties[i].isList && element.properties[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Each channel falls back on its own: "red" is preferred, then "diffuse_red". The joined string is
// a temporary that lives until findScalar has returned, so the pointer into it stays valid for the
// call.
int findColor(const PlyElement& element, const char* name)
{
    int place = findScalar(element, name);
    return place >= 0 ? place : findScalar(element, (std::string("diffuse_") + name).c_str());
}

// How many names a note gives; past them the rest are counted, so that a
// file of 40,000 extra properties gets one short line.
constexpr size_t mostNamed = 8;

std::string joinedNames(const std::vector<std::string>& names)
{
    std::string text;
    // Three names give "a, b and c". Ten give the first eight parted by commas, then " and 2
    // others"; the " and " inside the loop cannot occur in that case, since i + 1 stays below
    // names.size().
    size_t named = names.size() > mostNamed ? mostNamed : names.size();
    for (size_t i = 0; i < named; ++i) {
        text += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    if (named < names.size()) {
        size_t others = names.size() - named;
        text += " and " + std::to_string(others) + (others == 1 ? " other" : " others");
    }
    return text;
}

// "the vertex property nx is not kept", "the vertex properties nx and ny are not kept".

std::string notKept(const char* what, const char* one, const char* many, const std::vector<std::string>& names)
{
    bool single = names.size() == 1;
    return std::string("the ") + what + " " + (single ? one : many) + " " + joinedNames(names) +
           (single ? " is" : " are") + " not kept";
}

} // namespace

uint8_t colorByte(PlyScalar type, double value)
{
    // The integer cases do not clamp, so the value must already lie in the range of its type. For
    // ushort, 65535 gives 255 and 32768 gives floor(127.502 + 0.5) = 128. A float of 0.5 gives
    // floor(127.5 + 0.5) = 128 as well.
    switch (type) {
    case PlyScalar::UInt8:
        return static_cast<uint8_t>(value);
    case PlyScalar::UInt16:
        return static_cast<uint8_t>(std::floor(value * 255.0 / 65535.0 + 0.5));
    default:
        // 0..1; NaN reads as 0.
        if (!(value > 0)) {
            return 0;
        }
        return value >= 1 ? uint8_t {255} : static_cast<uint8_t>(std::floor(value * 255.0 + 0.5));
    }
}

bool checkFaceCorners(uint64_t corners, uint64_t vertexCount, std::string& error)
{
    // A face may use as many corners as there are vertices: with 4 vertices a count of 4 passes
    // and 5 is refused. Counts below three pass here too; readFaceCorners refuses those.
    if (corners <= vertexCount) {
        return true;
    }
    error = "a face of " + std::to_string(corners) + " corners, more than the surface's " +
            std::to_string(vertexCount) + (vertexCount == 1 ? " vertex" : " vertices");
    return false;
}

int findFaceList(const PlyElement& element)
{
    for (size_t i = 0; i < element.properties.size(); ++i) {
        const PlyProperty& p = element.properties[i];
        if (p.isList && (p.name == "vertex_indices" || p.name == "vertex_index")) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool findVertexLayout(const PlyElement& vertex, VertexLayout& layout, std::string& error)
{
    layout.x = findScalar(vertex, "x");
    layout.y = findScalar(vertex, "y");
    layout.z = findScalar(vertex, "z");
    std::vector<std::string> missing;
    const char* axes[] = {"x", "y", "z"};
    const int found[] = {layout.x, layout.y, layout.z};
    for (int i = 0; i < 3; ++i) {
        if (found[i] < 0) {
            missing.push_back(axes[i]);
        }
    }
    if (!missing.empty()) {
        error = std::string("the vertex element has no propert") + (missing.size() == 1 ? "y " : "ies ") +
                joinedNames(missing);
        return false;
    }
    layout.color[0] = findColor(vertex, "red");
    layout.color[1] = findColor(vertex, "green");
    layout.color[2] = findColor(vertex, "blue");
    layout.keepColors = true;
    for (int channel : layout.color) {
        // Colours are kept only when all three channels exist in a readable type. The test for
        // channel >= 0 must come before the lookup, because -1 would index far outside the
        // properties.
        layout.keepColors =
            layout.keepColors && channel >= 0 && colorTypeKept(vertex.properties[propertyIndex(channel)].type);
    }
    return true;
}

// One sentence for each part of the file the host does not keep.

std::vector<std::string> unkeptParts(
    const PlyHeader& header, const PlyElement& vertex, const VertexLayout& layout, const PlyElement* face, int faceList)
{
    // The three axes are used as indexes without a test, so `layout` must come from a
    // findVertexLayout that returned true. `vertex` and `face` must be elements inside
    // `header.elements`, as they are told apart by address below.
    std::vector<std::string> notes;
    std::vector<std::string> colorTypes;
    int colorsFound = 0;
    for (int channel : layout.color) {
        if (channel >= 0) {
            ++colorsFound;
            if (!colorTypeKept(vertex.properties[propertyIndex(channel)].type)) {
                colorTypes.push_back(plyScalarInfo(vertex.properties[propertyIndex(channel)].type).name);
            }
        }
    }
    if (colorsFound > 0 && colorsFound < 3) {
        notes.push_back("the vertices have only some of red, green and blue: their colours are not kept");
    } else if (!colorTypes.empty()) {
        notes.push_back("the vertex colours are stored as " + colorTypes.front() +
                        ", which the host does not read (it reads uchar, ushort, float and double): they are "
                        "not kept");
    }
    for (int axis : {layout.x, layout.y, layout.z}) {
        if (vertex.properties[propertyIndex(axis)].type == PlyScalar::Float64) {
            notes.push_back("the coordinates are stored as double; the host keeps them as float");
            break;
        }
    }
    std::vector<std::string> vertexExtras;
    for (size_t p = 0; p < vertex.properties.size(); ++p) {
        int at = static_cast<int>(p);
        // Three colours found count as used even when their type is not read, since the note above
        // covers them. With only red and green present, both are also listed among the extras.
        bool used = at == layout.x || at == layout.y || at == layout.z ||
                    (colorsFound == 3 && (at == layout.color[0] || at == layout.color[1] || at == layout.color[2]));
        if (used) {
            continue;
        }
        if (vertex.properties[p].name == "alpha" && layout.keepColors) {
            notes.push_back("the colours' alpha values are not kept");
        } else {
            vertexExtras.push_back(vertex.properties[p].name);
        }
    }
    if (!vertexExtras.empty()) {
        notes.push_back(notKept("vertex", "property", "properties", vertexExtras));
    }
    if (face != nullptr) {
        std::vector<std::string> faceExtras;
        for (size_t p = 0; p < face->properties.size(); ++p) {
            if (static_cast<int>(p) != faceList) {
                faceExtras.push_back(face->properties[p].name);
            }
        }
        if (!faceExtras.empty()) {
            notes.push_back(notKept("face", "property", "properties", faceExtras));
        }
    }
    std::vector<std::string> otherElements;
    for (const PlyElement& element : header.elements) {
        // Comparing addresses rather than names means that a second element called "vertex" is
        // reported too. Elements with a count of 0 hold no data, so nothing of them is lost.
        if (&element != &vertex && &element != face && element.count > 0) {
            otherElements.push_back(element.name);
        }
    }
    if (!otherElements.empty()) {
        notes.push_back(notKept("file's", "element", "elements", otherElements));
    }
    return notes;
}

} // namespace talvenor
