// The host's surface files as a peer reader sees them: prints what the host
// reads of a file as JSON, or saves a surface through the host's own path,
// for nibabel_interop.py to compare with nibabel.
//
//   surface_probe surface FILE           mesh (coordinates as float bits), colours, tail
//   surface_probe values FILE N          the values and the curvature colour each shows
//   surface_probe labels FILE N          each vertex's label name and colour
//   surface_probe save FILE OUT [--curvature F] [--annotation F] [--paint V RRGGBB]
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/surface/surface.h"
#include "host/surface_file/surface_file.h"

namespace {

using namespace talvenor;

std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Printing the bits lets the peer compare floats exactly, with no decimal rounding, and carries
// NaN and infinity, which JSON numbers cannot hold. For example, 1.0f prints as 1065353216. The
// copy through memcpy avoids reading a float through an integer pointer, which the language does
// not allow.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Errors go to standard output as JSON, where the caller looks for the result. The commands call
// this before they print anything of their own, so the output stays a single object.
int fail(const std::string& error)
{
    std::cout << "{\"error\": " << jsonText(error) << "}\n";
    return 1;
}

int printSurface(const std::string& path)
{
    SurfaceFile file;
    std::string error;
    if (!readSurfaceFile(path, file, error)) {
        return fail(error);
    }
    std::cout << "{\"format\": " << static_cast<int>(file.origin.format) << ", \"positions\": [";
    // The separator goes before each item but the first, so an empty list prints as valid JSON;
    // the other loops do the same.
    for (size_t v = 0; v < file.mesh.positions.size(); ++v) {
        const Vec3& p = file.mesh.positions[v];
        std::cout << (v ? ", " : "") << "[" << bitsOf(p.x) << ", " << bitsOf(p.y) << ", " << bitsOf(p.z) << "]";
    }
    std::cout << "], \"triangles\": [";
    for (size_t t = 0; t < file.mesh.triangles.size(); ++t) {
        const Triangle& c = file.mesh.triangles[t];
        std::cout << (t ? ", " : "") << "[" << c[0] << ", " << c[1] << ", " << c[2] << "]";
    }
    std::cout << "], \"colors\": [";
    // Runs over the colours' own count, not the number of positions, so a file without colours
    // gives an empty list.
    for (size_t v = 0; v < file.colors.size(); ++v) {
        Rgb8 c = rgbOfColorValue(file.colors[v]);
        std::cout << (v ? ", " : "") << "[" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << "]";
    }
    std::cout << "], \"tail\": \"";
    // Two hex digits for each byte, as the tail can hold any bytes. Taking them as unsigned keeps
    // 0xFF from printing as ffffffff.
    for (unsigned char c : file.origin.freeSurferTail) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", c);
        std::cout << hex;
    }
    std::cout << "\"}\n";
    return 0;
}

int printValues(const std::string& path, size_t count)
{
    std::vector<float> values;
    std::string error;
    if (!readVertexValuesFile(path, count, values, error)) {
        return fail(error);
    }
    // The colour each value shows, as the surface takes it.
    Surface surface;
    // The surface gets a vertex count and zero colours but no triangles or real coordinates, as
    // there is no mesh file here to read them from.
    surface.mesh.positions.resize(count);
    surface.colors.assign(count, 0);
    setCurvatureValues(surface, values);
    std::cout << "{\"values\": [";
    for (size_t v = 0; v < values.size(); ++v) {
        std::cout << (v ? ", " : "") << bitsOf(values[v]);
    }
    std::cout << "], \"concave\": [";
    // Indexes curvature by the caller's count, so it relies on setCurvatureValues having filled an
    // entry for each vertex.
    for (size_t v = 0; v < count; ++v) {
        std::cout << (v ? ", " : "") << (surface.curvature[v] == Curvature::Concave ? 1 : 0);
    }
    std::cout << "]}\n";
    return 0;
}

int printLabels(const std::string& path, size_t count)
{
    VertexLabels labels;
    std::string error;
    if (!readVertexLabelsFile(path, count, labels, error)) {
        return fail(error);
    }
    std::cout << "{\"labels\": [";
    for (size_t v = 0; v < labels.label.size(); ++v) {
        std::cout << (v ? ", " : "");
        // The none mark has to be ruled out before the label serves as an index into the list of
        // names and colours, which vertices with the same label share.
        if (labels.label[v] == VertexLabels::none) {
            std::cout << "null";
        } else {
            const NamedColor& l = labels.labels[static_cast<size_t>(labels.label[v])];
            std::cout << "[" << jsonText(l.name) << ", " << int(l.color.red) << ", " << int(l.color.green) << ", "
                      << int(l.color.blue) << "]";
        }
    }
    std::cout << "]}\n";
    return 0;
}

// Reads argv[2], applies the options in the order given, so that a later one works on what an
// earlier one left, and writes argv[3]. What it prints are the colours of the surface in memory,
// not of the written file read back, so the caller can hold the file against them.
int save(int argc, char** argv)
{
    SurfaceFile file;
    std::string error;
    if (!readSurfaceFile(argv[2], file, error)) {
        return fail(error);
    }
    // The file's contents are moved into the surface, so file must not be used after this.
    Surface surface = surfaceFromFile(std::move(file), argv[2]);
    // Steps over an option and its value together. --paint takes two values and moves i once more
    // itself.
    for (int i = 4; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--curvature") {
            std::vector<float> values;
            // The mesh's own vertex count is passed, so that the values are read for this surface.
            if (!readVertexValuesFile(argv[i + 1], surface.mesh.positions.size(), values, error)) {
                return fail(error);
            }
            setCurvatureValues(surface, values);
        } else if (option == "--annotation") {
            VertexLabels labels;
            if (!readVertexLabelsFile(argv[i + 1], surface.mesh.positions.size(), labels, error)) {
                return fail(error);
            }
            setVertexLabels(surface, labels);
        } else if (option == "--paint" && i + 2 < argc) {
            size_t v = std::stoul(argv[i + 1]);
            uint32_t rgb = static_cast<uint32_t>(std::stoul(argv[i + 2], nullptr, 16));
            // With a six-digit colour the top byte becomes 3F and the sum still fits a signed
            // 32-bit value: FF8000 gives 0x3FFF8000. at() throws for a vertex past the end instead
            // of writing outside the array.
            surface.colors.at(v) = static_cast<int32_t>(0x3F000000u + rgb);
            ++i;
        }
    }
    if (!saveSurface(surface, argv[3], error)) {
        return fail(error);
    }
    std::vector<Rgb8> shown = displayedColors(surface);
    std::cout << "{\"shown\": [";
    for (size_t v = 0; v < shown.size(); ++v) {
        std::cout << (v ? ", " : "") << "[" << int(shown[v].red) << ", " << int(shown[v].green) << ", "
                  << int(shown[v].blue) << "]";
    }
    std::cout << "]}\n";
    return 0;
}

} // namespace

// Returns 0 when a command succeeds, 1 when it fails with a JSON error, and 2 for wrong usage,
// which goes to standard error and leaves standard output empty. The argument counts include the
// program's name, so "surface FILE" is 3.
int main(int argc, char** argv)
{
    // Without arguments argv[1] is null, from which a string must not be made; the empty command
    // falls through to the usage text.
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "surface" && argc == 3) {
        return printSurface(argv[2]);
    }
    if ((command == "values" || command == "labels") && argc == 4) {
        size_t count = std::stoul(argv[3]);
        return command == "values" ? printValues(argv[2], count) : printLabels(argv[2], count);
    }
    if (command == "save" && argc >= 4) {
        return save(argc, argv);
    }
    std::cerr << "usage: surface_probe surface FILE | values FILE N | labels FILE N | save FILE OUT [options]\n";
    return 2;
}
