#include "tools/vertex_colors.h"

#include <stdint.h>
#include <stdio.h>

#include "plugin/host_binding.h"
#include "tools/hex_color.h"
#include "tools/kept_text.h"
#include "tools/signed_bits.h"

namespace {

const char rangeMessageFormat[] =
    "Please specify the range of vertices that should get a new color (number of vertices: %d)...";

// Whether the record leads to a colour array at all; if not, says so in the
// log.
bool hasVertexColors(const SrfHeader* header)
{
    if (header != nullptr && header->numVertices > 0 && header->vertexColors != nullptr) {
        return true;
    }
    HostFunctions.tvLogText("The current surface has no vertex colors.");
    return false;
}

bool isVertexNumber(const SrfHeader* header, int32_t vertex)
{
    return vertex >= 0 && vertex < header->numVertices;
}

// Asks for the first and the last vertex number of a range, both always.
// False, after one log line naming the first number that is no vertex of the
// surface, when either is outside 0 to numVertices - 1; a last number below
// the first is a valid, empty range.
bool askVertexRange(const SrfHeader* header, const char* outcome, int32_t* first, int32_t* last)
{
    int highest = header->numVertices - 1;
    *first = HostFunctions.tvGetIntegerInput("Please enter the first vertex number of the range", 0, 0, highest);
    *last =
        HostFunctions.tvGetIntegerInput("Please enter the last vertex number of the range (inclusive)", 0, 0, highest);
    const int32_t numbers[] = {*first, *last};
    for (int32_t number : numbers) {
        if (!isVertexNumber(header, number)) {
            logKeptText(
                "Vertex number %d is outside the range 0 to %d; %s", static_cast<int>(number), highest, outcome);
            return false;
        }
    }
    return true;
}

// The colour value as the host stores it: the 32 bits of the encoding, read
// as a signed element of the colour array.
int32_t storedColorValue(int32_t colorNumber)
{
    return signedFromBits(encodeVertexColor(static_cast<uint32_t>(colorNumber)));
}

// Offers to save the surface under a name the user picks.
void offerToSave()
{
    if (HostFunctions.tvYesNoMessageBox("Would you like to save the changes in a SRF file?") == 0) {
        return;
    }
    char* path = static_cast<char*>(allocateKeptBlock(hostBufferSize));
    char* name = static_cast<char*>(allocateKeptBlock(hostBufferSize));
    if (path == nullptr || name == nullptr) {
        HostFunctions.tvLogText("Not enough memory to ask for a file name; the surface was not saved.");
        return;
    }
    HostFunctions.tvGetTalvenorPath(path);
    path[hostBufferSize - 1] = '\0';
    int chosen =
        HostFunctions.tvGetSaveFileName("Please enter the new SRF file name", path, "Surface files (*.srf)", name);
    if (chosen > 0) {
        name[hostBufferSize - 1] = '\0';
        HostFunctions.tvSaveCurrentSRF(name);
    }
}

} // namespace

bool changeVertexColors(const SrfHeader* header)
{
    if (!hasVertexColors(header)) {
        return true;
    }
    const RgbColor& a = header->curvatureColorA;
    const RgbColor& b = header->curvatureColorB;
    logKeptText("Number of vertices: %d", static_cast<int>(header->numVertices));
    logKeptText("Current convex components: R: %f, G: %f, B: %f", static_cast<double>(a.red),
        static_cast<double>(a.green), static_cast<double>(a.blue));
    logKeptText("Current concave components: R: %f, G: %f, B: %f", static_cast<double>(b.red),
        static_cast<double>(b.green), static_cast<double>(b.blue));
    char* message = formatKeptText(rangeMessageFormat, static_cast<int>(header->numVertices));
    if (message == nullptr) {
        // Without heap for the text, a buffer of the library's own still
        // shows the message (the text is well under its size).
        static char fallback[160];
        snprintf(fallback, sizeof fallback, rangeMessageFormat, static_cast<int>(header->numVertices));
        message = fallback;
    }
    HostFunctions.tvMessageBox(message);

    int32_t first = 0;
    int32_t last = 0;
    if (!askVertexRange(header, "nothing changed.", &first, &last)) {
        return true;
    }
    // A cancelled colour dialog gives no colour: the range keeps its colours,
    // and the function goes on to the redraw and the save question as after
    // any other colour.
    int32_t colorNumber = 0;
    if (askHexColor(&colorNumber)) {
        int32_t value = storedColorValue(colorNumber);
        // last <= numVertices - 1 < INT32_MAX, so the count cannot overflow.
        for (int32_t vertex = first; vertex <= last; ++vertex) {
            header->vertexColors[vertex] = value;
        }
    }
    HostFunctions.tvUpdateActiveWindow();
    offerToSave();
    return true;
}

void printColorRange(const SrfHeader* header)
{
    if (!hasVertexColors(header)) {
        return;
    }
    int32_t first = 0;
    int32_t last = 0;
    if (!askVertexRange(header, "nothing printed.", &first, &last)) {
        return;
    }
    // One buffer for every line: the host copies each text it logs, and a
    // range can hold millions of vertices.
    char line[64];
    for (int32_t vertex = first; vertex <= last; ++vertex) {
        snprintf(line, sizeof line, "Vertex: %d, value: %d", static_cast<int>(vertex),
            static_cast<int>(header->vertexColors[vertex]));
        HostFunctions.tvLogText(line);
    }
}
