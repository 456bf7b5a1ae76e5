// The PLY writer of ply.h: binary little-endian, handed out in pieces so
// that no copy of the whole file is ever held.
#include "host/ply/ply.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/files/file_system.h"

namespace talvenor {

namespace {

class PieceWriter {
public:
    PieceWriter(const PlyByteSink& sink, size_t pieceSize) : sink_(sink), piece_(pieceSize) { }

    void add(const std::string& text)
    {
        for (char c : text) {
            add(c);
            if (used_ == piece_.size()) {
                pass();
            }
        }
    }
    void add(char byte) { piece_[used_++] = byte; }
    void addWord(uint32_t value)
    {
        char* at = &piece_[used_];
        at[0] = static_cast<char>(value & 0xFFu);
        at[1] = static_cast<char>((value >> 8) & 0xFFu);
        at[2] = static_cast<char>((value >> 16) & 0xFFu);
        at[3] = static_cast<char>((value >> 24) & 0xFFu);
        used_ += 4;
    }
    void addFloat(float value)
    {
        uint32_t bits;
        memcpy(&bits, &value, sizeof bits);
        addWord(bits);
    }
    // Makes room for `count` more bytes, handing the piece over when it
    // has not that much left; false once the sink has refused a piece.
    bool room(size_t count) { return piece_.size() - used_ >= count ? ok_ : pass(); }
    // Hands over what the piece holds.
    bool pass()
    {
        if (used_ > 0 && ok_) {
            ok_ = sink_(piece_.data(), used_);
        }
        used_ = 0;
        return ok_;
    }

private:
    const PlyByteSink& sink_;
    std::vector<char> piece_;
    size_t used_ = 0;
    bool ok_ = true;
};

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

} // namespace

bool writePly(const Mesh& mesh, const PlyColorOf& colorOf, const PlyByteSink& sink, size_t pieceSize)
{
    PieceWriter out(sink, pieceSize);
    out.add(headerText(mesh));
    // 15 bytes a vertex, 13 a triangle.
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        if (!out.room(15)) {
            return false;
        }
        const Vec3& p = mesh.positions[v];
        out.addFloat(p.x);
        out.addFloat(p.y);
        out.addFloat(p.z);
        Rgb8 color = colorOf(v);
        out.add(static_cast<char>(color.red));
        out.add(static_cast<char>(color.green));
        out.add(static_cast<char>(color.blue));
    }
    for (const Triangle& t : mesh.triangles) {
        if (!out.room(13)) {
            return false;
        }
        out.add(static_cast<char>(3));
        for (int32_t v : t) {
            out.addWord(static_cast<uint32_t>(v));
        }
    }
    return out.pass();
}

bool writePlyFile(const std::string& path, const Mesh& mesh, const PlyColorOf& colorOf, std::string& error)
{
    return writeFileSafely(
        path,
        [&](OutputFile& file) {
            return writePly(mesh, colorOf, [&](const char* data, size_t size) { return file.write(data, size); });
        },
        error);
}

} // namespace talvenor
