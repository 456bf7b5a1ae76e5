// The FreeSurfer triangle surface of freesurfer.h: reader and writer.
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/freesurfer/big_endian.h"
#include "host/freesurfer/freesurfer.h"

namespace talvenor {

namespace {

std::string countsText(int64_t vertices, int64_t triangles)
{
    return "its counts (" + std::to_string(vertices) + " vertices, " + std::to_string(triangles) + " triangles)";
}

bool parseBody(std::string_view data, FreeSurferSurface& out, std::string& error)
{
    if (data.size() < 3 || data.substr(0, 3) != std::string_view(freeSurferTriangleMagic, 3)) {
        error = "it does not start as a FreeSurfer triangle surface does (FF FF FE)";
        return false;
    }
    size_t lineEnd = data.find('\n', 3);
    if (lineEnd == std::string_view::npos || lineEnd - 3 > freeSurferCreatedLineLimit) {
        error = "its \"created by\" line has no end within its first " + std::to_string(freeSurferCreatedLineLimit) +
                " bytes";
        return false;
    }
    out.createdBy.assign(data.substr(3, lineEnd - 3));
    size_t at = lineEnd + 1;
    if (at < data.size() && data[at] == '\n') {
        ++at;
    }
    BigEndianInput in(data.substr(at));
    int32_t vertices = 0, triangles = 0;
    if (!in.int32(vertices) || !in.int32(triangles)) {
        error = "it ends before its vertex and triangle counts";
        return false;
    }
    if (vertices < 0 || triangles < 0) {
        error = countsText(vertices, triangles) + " are negative";
        return false;
    }
    uint64_t needed = 12u * static_cast<uint64_t>(vertices) + 12u * static_cast<uint64_t>(triangles);
    if (needed > in.remaining()) {
        error = countsText(vertices, triangles) + " do not fit in the file";
        return false;
    }
    out.mesh.positions.resize(static_cast<size_t>(vertices));
    for (Vec3& p : out.mesh.positions) {
        in.float32(p.x);
        in.float32(p.y);
        in.float32(p.z);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = "vertex " + std::to_string(&p - out.mesh.positions.data()) +
                    " has a coordinate that is not a finite number";
            return false;
        }
    }
    out.mesh.triangles.resize(static_cast<size_t>(triangles));
    for (Triangle& t : out.mesh.triangles) {
        for (int32_t& corner : t) {
            in.int32(corner);
            if (corner < 0 || corner >= vertices) {
                error = "triangle " + std::to_string(&t - out.mesh.triangles.data()) + " has the corner " +
                        std::to_string(corner) + ", which is not one of its " + std::to_string(vertices) + " vertices";
                return false;
            }
        }
    }
    out.tail.assign(in.rest());
    return true;
}

} // namespace

bool parseFreeSurferSurface(std::string_view data, FreeSurferSurface& out, std::string& error)
{
    out = FreeSurferSurface {};
    bool ok = false;
    try {
        ok = parseBody(data, out, error);
    } catch (const std::exception&) {
        error = "not enough memory to read the surface";
    }
    if (!ok) {
        out = FreeSurferSurface {};
    }
    return ok;
}

bool writeFreeSurferSurface(const Mesh& mesh, const std::string& createdBy, std::string_view tail, const ByteSink& sink)
{
    PieceOutput out(sink);
    std::string head(freeSurferTriangleMagic, 3);
    head += createdBy;
    head += "\n\n";
    appendBigEndian32(head, static_cast<uint32_t>(mesh.positions.size()));
    appendBigEndian32(head, static_cast<uint32_t>(mesh.triangles.size()));
    if (!out.add(head)) {
        return false;
    }
    std::string record;
    for (const Vec3& p : mesh.positions) {
        record.clear();
        appendBigEndianFloat(record, p.x);
        appendBigEndianFloat(record, p.y);
        appendBigEndianFloat(record, p.z);
        if (!out.add(record)) {
            return false;
        }
    }
    for (const Triangle& t : mesh.triangles) {
        record.clear();
        for (int32_t corner : t) {
            appendBigEndian32(record, static_cast<uint32_t>(corner));
        }
        if (!out.add(record)) {
            return false;
        }
    }
    return out.add(tail) && out.pass();
}

} // namespace talvenor
