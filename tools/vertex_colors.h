// Vertex colour editing: paint a range of the host's surface with a colour,
// and print the stored colour values of a range.
#ifndef CHROMIRA_TOOLS_VERTEX_COLORS_H
#define CHROMIRA_TOOLS_VERTEX_COLORS_H

#include "tools/srf_header.h"

// Both functions end after one log line, asking nothing, on a surface without
// vertices or without a colour array; a range with a number outside 0 to
// numVertices - 1 is asked in full and then refused with one log line.

// Shows the vertex count and curvature colours, asks for a vertex range and a
// colour, writes the encoded colour into every vertex of the range, redraws
// and offers to save the surface. Writes nothing outside 0 to numVertices - 1
// and nothing at all when the range is out of bounds (then ends there) or the
// colour dialog is cancelled (then still redraws and offers to save, logging
// nothing of its own about the cancel). Always true.
bool changeVertexColors(const SrfHeader* header);

// Asks for a vertex range and logs the stored colour value of each vertex in
// it, in ascending order. Reads nothing outside 0 to numVertices - 1.
void printColorRange(const SrfHeader* header);

#endif
