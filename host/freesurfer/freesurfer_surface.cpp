// The FreeSurfer triangle surface of freesurfer.h: reader and writer.
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/freesurfer/big_endian.h"
#include "host/freesurfer/freesurfer.h"
#include "host/ply/byte_input.h"

namespace talvenor {

namespace {

std::string countsText(int64_t vertices, int64_t triangles)
{
    return "its counts (" + std::to_string(vertices) + " vertices, " + std::to_string(triangles) + " triangles)";
}

// Hands `count` records of `recordSize` bytes to `take(index, bytes)` as
// they are read; false when the input ends first (or a read fails) or when
// `take` is.
template <class Take> bool readRecords(ByteInput& in, size_t count, size_t recordSize, Take take)
{
    size_t perFill = ByteInput::bufferSize / recordSize;
    for (size_t i = 0; i < count;) {
        size_t n = count - i < perFill ? count - i : perFill;
        if (!in.ensure(n * recordSize)) {
            return false;
        }
        const char* from = in.data();
        for (size_t k = 0; k < n; ++k, from += recordSize) {
            if (!take(i + k, from)) {
                return false;
            }
        }
        in.advance(n * recordSize);
        i += n;
    }
    return true;
}

bool readBody(ByteInput& in, FreeSurferSurface& out, std::string& error)
{
    // The magic, the "created by" line and the empty line after it.
    size_t head = in.remaining() < freeSurferCreatedLineLimit + 5 ? static_cast<size_t>(in.remaining())
                                                                  : freeSurferCreatedLineLimit + 5;
    in.ensure(head);
    std::string_view start(in.data(), in.available() < head ? in.available() : head);
    if (start.size() < 3 || start.substr(0, 3) != std::string_view(freeSurferTriangleMagic, 3)) {
        error = "it does not start as a FreeSurfer triangle surface does (FF FF FE)";
        return false;
    }
    size_t lineEnd = start.find('\n', 3);
    if (lineEnd == std::string_view::npos || lineEnd - 3 > freeSurferCreatedLineLimit) {
        error = "its \"created by\" line has no end within its first " + std::to_string(freeSurferCreatedLineLimit) +
                " bytes";
        return false;
    }
    out.createdBy.assign(start.substr(3, lineEnd - 3));
    size_t skipped = lineEnd + 1 < start.size() && start[lineEnd + 1] == '\n' ? lineEnd + 2 : lineEnd + 1;
    in.advance(skipped);
    if (!in.ensure(8)) {
        error = "it ends before its vertex and triangle counts";
        return false;
    }
    int32_t vertices = static_cast<int32_t>(bigEndian32At(in.data()));
    int32_t triangles = static_cast<int32_t>(bigEndian32At(in.data() + 4));
    in.advance(8);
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
    bool ok = readRecords(in, out.mesh.positions.size(), 12, [&](size_t v, const char* from) {
        uint32_t bits[3] = {bigEndian32At(from), bigEndian32At(from + 4), bigEndian32At(from + 8)};
        Vec3& p = out.mesh.positions[v];
        memcpy(&p.x, &bits[0], 4);
        memcpy(&p.y, &bits[1], 4);
        memcpy(&p.z, &bits[2], 4);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = "vertex " + std::to_string(v) + " has a coordinate that is not a finite number";
            return false;
        }
        return true;
    });
    if (!ok) {
        if (error.empty()) {
            error = in.readError().empty() ? "it ends within its vertices" : in.readError();
        }
        return false;
    }
    out.mesh.triangles.resize(static_cast<size_t>(triangles));
    uint32_t count = static_cast<uint32_t>(vertices);
    ok = readRecords(in, out.mesh.triangles.size(), 12, [&](size_t t, const char* from) {
        Triangle& triangle = out.mesh.triangles[t];
        for (size_t c = 0; c < 3; ++c) {
            uint32_t bits = bigEndian32At(from + 4 * c);
            triangle[c] = static_cast<int32_t>(bits);
            // A negative corner is a large unsigned one.
            if (bits >= count) {
                error = "triangle " + std::to_string(t) + " has the corner " + std::to_string(triangle[c]) +
                        ", which is not one of its " + std::to_string(vertices) + " vertices";
                return false;
            }
        }
        return true;
    });
    if (!ok) {
        if (error.empty()) {
            error = in.readError().empty() ? "it ends within its triangles" : in.readError();
        }
        return false;
    }
    // The tail, as it is.
    while (in.remaining() > 0) {
        size_t part =
            in.remaining() < ByteInput::bufferSize ? static_cast<size_t>(in.remaining()) : ByteInput::bufferSize;
        if (!in.ensure(part)) {
            error = in.readError().empty() ? "the file ended before its size (it changed while it was read)"
                                           : in.readError();
            return false;
        }
        out.tail.append(in.data(), part);
        in.advance(part);
    }
    return true;
}

} // namespace

bool parseFreeSurferSurface(std::string_view data, FreeSurferSurface& out, std::string& error)
{
    ByteInput input(data);
    return readFreeSurferSurface(input, out, error);
}

bool readFreeSurferSurface(ByteInput& input, FreeSurferSurface& out, std::string& error)
{
    out = FreeSurferSurface {};
    bool ok = false;
    try {
        ok = readBody(input, out, error);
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
    // Records gathered a chunk at a time.
    char chunk[12 * 4096];
    size_t used = 0;
    auto flushChunk = [&]() {
        bool ok = out.add(std::string_view(chunk, used));
        used = 0;
        return ok;
    };
    for (const Vec3& p : mesh.positions) {
        if (used == sizeof chunk && !flushChunk()) {
            return false;
        }
        uint32_t bits[3];
        memcpy(&bits[0], &p.x, 4);
        memcpy(&bits[1], &p.y, 4);
        memcpy(&bits[2], &p.z, 4);
        putBigEndian32(chunk + used, bits[0]);
        putBigEndian32(chunk + used + 4, bits[1]);
        putBigEndian32(chunk + used + 8, bits[2]);
        used += 12;
    }
    for (const Triangle& t : mesh.triangles) {
        if (used == sizeof chunk && !flushChunk()) {
            return false;
        }
        for (size_t c = 0; c < 3; ++c) {
            putBigEndian32(chunk + used + 4 * c, static_cast<uint32_t>(t[c]));
        }
        used += 12;
    }
    if (!flushChunk()) {
        return false;
    }
    return out.add(tail) && out.pass();
}

} // namespace talvenor
