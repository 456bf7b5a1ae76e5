// The PLY writer of ply.h: binary little-endian, handed out in pieces so
// that no copy of the whole file is ever held.
#include "host/ply/ply.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/files/file_system.h"
#include "host/files/piece_output.h"

namespace talvenor {

namespace {

// Vertices whose colours are asked for at once.
constexpr size_t colorBlock = 4096;

// Looks at the byte stored first in a 16-bit 1: a little-endian host stores 01 00 and gives 1, a
// big-endian one stores 00 01 and gives 0.
bool hostIsLittleEndian()
{
    const uint16_t one = 1;
    unsigned char first = 0;
    memcpy(&first, &one, 1);
    return first == 1;
}

// Stores `value` little-endian at `at`.
void putWord(char* at, uint32_t value)
{
    if (hostIsLittleEndian()) {
        memcpy(at, &value, 4);
        return;
    }
    // Shifts pick the bytes by their weight, so this works in whatever order the host stores them:
    // 0x01020304 becomes 04 03 02 01.
    at[0] = static_cast<char>(value & 0xFFu);
    at[1] = static_cast<char>((value >> 8) & 0xFFu);
    at[2] = static_cast<char>((value >> 16) & 0xFFu);
    at[3] = static_cast<char>((value >> 24) & 0xFFu);
}

void putFloat(char* at, float value)
{
    // The bits go through an integer so that putWord orders them; memcpy copies the pattern
    // unchanged, where a conversion would turn 1.0f into the integer 1.
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    putWord(at, bits);
}

// The properties' order and types set the records writePly packs by hand: three floats and three
// uchars make 15 bytes, one uchar and three ints make 13. A change here needs the same change
// there.
std::string headerText(const Mesh& mesh)
{
    return "ply\n"
           "format binary_little_endian 1.0\n"
           "comment Talvenor surface with vertex colours\n"
           "element vertex " +
           std::to_string(mesh.positions.size()) +
           "\n"
           "property float x\n"
           "property float y\n"
           "property float z\n"
           "property uchar red\n"
           "property uchar green\n"
           "property uchar blue\n"
           "element face " +
           std::to_string(mesh.triangles.size()) +
           "\n"
           "property list uchar int vertex_indices\n"
           "end_header\n";
}

// The colours of a block of vertices from the colour of each.
PlyColorsOf inBlocks(const PlyColorOf& colorOf)
{
    // The returned function holds a reference to `colorOf`, not a copy, so it must not outlive it.
    // Both callers use it only within their own call.
    return [&colorOf](size_t first, size_t count, Rgb8* out) {
        for (size_t i = 0; i < count; ++i) {
            out[i] = colorOf(first + i);
        }
    };
}

} // namespace

bool writePly(const Mesh& mesh, const PlyColorsOf& colorsOf, const PlyByteSink& sink, size_t pieceSize)
{
    PieceOutput out(sink, pieceSize);
    out.add(headerText(mesh));
    // 15 bytes a vertex, 13 a triangle.
    Rgb8 colors[colorBlock];
    for (size_t first = 0; first < mesh.positions.size(); first += colorBlock) {
        // The last block may be short: 5000 vertices make one block of 4096 and one of 904.
        size_t count = std::min(colorBlock, mesh.positions.size() - first);
        colorsOf(first, count, colors);
        for (size_t done = 0; done < count;) {
            // fit() answers in whole records, so none is split between two take() calls. Zero must
            // end the write, since `done` would never move on.
            size_t fits = out.fit(15, count - done);
            if (fits == 0) {
                return false;
            }
            char* at = out.take(15 * fits);
            for (size_t i = done; i < done + fits; ++i, at += 15) {
                // `i` counts within the block, as `colors` does; the positions need the block's
                // start added.
                const Vec3& p = mesh.positions[first + i];
                putFloat(at, p.x);
                putFloat(at + 4, p.y);
                putFloat(at + 8, p.z);
                at[12] = static_cast<char>(colors[i].red);
                at[13] = static_cast<char>(colors[i].green);
                at[14] = static_cast<char>(colors[i].blue);
            }
            done += fits;
        }
    }
    for (size_t done = 0; done < mesh.triangles.size();) {
        size_t fits = out.fit(13, mesh.triangles.size() - done);
        if (fits == 0) {
            return false;
        }
        char* at = out.take(13 * fits);
        for (size_t i = done; i < done + fits; ++i, at += 13) {
            const Triangle& t = mesh.triangles[i];
            // The list's length as one byte, then the three indices at offsets 1, 5 and 9, which
            // need not be aligned; putWord copies bytes, so that does not matter.
            at[0] = 3;
            putWord(at + 1, static_cast<uint32_t>(t[0]));
            putWord(at + 5, static_cast<uint32_t>(t[1]));
            putWord(at + 9, static_cast<uint32_t>(t[2]));
        }
        done += fits;
    }
    // The outcome of this last pass decides the whole write, so it must not be dropped.
    return out.pass();
}

bool writePly(const Mesh& mesh, const PlyColorOf& colorOf, const PlyByteSink& sink, size_t pieceSize)
{
    return writePly(mesh, inBlocks(colorOf), sink, pieceSize);
}

bool writePlyFile(const std::string& path, const Mesh& mesh, const PlyColorsOf& colorsOf, std::string& error)
{
    // Each piece goes to the system in one write of its own.
    return writeFileSafely(
        path,
        [&](OutputFile& file) {
            file.unbuffered();
            return writePly(mesh, colorsOf, [&](const char* data, size_t size) { return file.write(data, size); });
        },
        error);
}

bool writePlyFile(const std::string& path, const Mesh& mesh, const PlyColorOf& colorOf, std::string& error)
{
    return writePlyFile(path, mesh, inBlocks(colorOf), error);
}

} // namespace talvenor
