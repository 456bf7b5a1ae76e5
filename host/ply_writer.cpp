// The PLY writer of ply.h: binary little-endian, handed out in pieces so
// that no copy of the whole file is ever held.
#include "host/ply.h"

#include <cstdint>
#include <cstring>

#include "host/file_system.h"

namespace talvenor {

namespace {

// Bytes gathered before they go to the sink.
constexpr size_t pieceSize = 1 << 16;

class PieceWriter {
public:
    explicit PieceWriter(const PlyByteSink& sink) : sink_(sink) { piece_.reserve(pieceSize); }

    void add(const std::string& text) { piece_ += text; }
    void add(char byte) { piece_ += byte; }
    void addWord(uint32_t value)
    {
        char bytes[4] = {static_cast<char>(value & 0xFFu), static_cast<char>((value >> 8) & 0xFFu),
            static_cast<char>((value >> 16) & 0xFFu), static_cast<char>((value >> 24) & 0xFFu)};
        piece_.append(bytes, 4);
    }
    void addFloat(float value)
    {
        uint32_t bits;
        memcpy(&bits, &value, sizeof bits);
        addWord(bits);
    }
    // Hands the piece over once it is full (or always, at the end).
    bool pass(bool always = false)
    {
        if (piece_.empty() || (!always && piece_.size() < pieceSize)) {
            return true;
        }
        bool ok = sink_(piece_.data(), piece_.size());
        piece_.clear();
        return ok;
    }

private:
    const PlyByteSink& sink_;
    std::string piece_;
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

bool writePly(const Mesh& mesh, const PlyColorOf& colorOf, const PlyByteSink& sink)
{
    PieceWriter out(sink);
    out.add(headerText(mesh));
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        const Vec3& p = mesh.positions[v];
        out.addFloat(p.x);
        out.addFloat(p.y);
        out.addFloat(p.z);
        Rgb8 color = colorOf(v);
        out.add(static_cast<char>(color.red));
        out.add(static_cast<char>(color.green));
        out.add(static_cast<char>(color.blue));
        if (!out.pass()) {
            return false;
        }
    }
    for (const Triangle& t : mesh.triangles) {
        out.add(static_cast<char>(3));
        for (int32_t v : t) {
            out.addWord(static_cast<uint32_t>(v));
        }
        if (!out.pass()) {
            return false;
        }
    }
    return out.pass(true);
}

std::string plyBytes(const Mesh& mesh, const std::vector<Rgb8>& colors)
{
    std::string bytes;
    writePly(
        mesh, [&](size_t v) { return v < colors.size() ? colors[v] : Rgb8 {}; },
        [&](const char* data, size_t size) {
            bytes.append(data, size);
            return true;
        });
    return bytes;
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

bool writePlyFile(const std::string& path, const Mesh& mesh, const std::vector<Rgb8>& colors, std::string& error)
{
    return writePlyFile(
        path, mesh, [&](size_t v) { return v < colors.size() ? colors[v] : Rgb8 {}; }, error);
}

} // namespace talvenor
