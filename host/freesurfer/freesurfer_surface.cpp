// The FreeSurfer triangle surface of freesurfer.h: reader and writer.
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/freesurfer/big_endian.h"
#include "host/freesurfer/freesurfer.h"
#include "host/freesurfer/word_order.h"
#include "host/ply/byte_input.h"

namespace talvenor {

namespace {

std::string countsText(int64_t vertices, int64_t triangles)
{
    return "its counts (" + std::to_string(vertices) + " vertices, " + std::to_string(triangles) + " triangles)";
}

// Reads `count` big-endian words straight into `to`, a step at a time,
// and turns each step into the machine's order while it is in the cache,
// checking every word with `fails`: `failedAt` is then the index of the
// first word that fails, or `count`. False when the input ends (or a read
// fails) first.
template <class Fails> bool readWords(ByteInput& in, unsigned char* to, size_t count, Fails fails, size_t& failedAt)
{
    constexpr size_t wordsAStep = 1 << 18; // 1 MiB
    failedAt = count;
    for (size_t i = 0; i < count;) {
        size_t n = count - i < wordsAStep ? count - i : wordsAStep;
        // The words land unswapped in their final place, so no second buffer is needed.
        if (!in.readInto(reinterpret_cast<char*>(to + 4 * i), 4 * n)) {
            return false;
        }
        size_t failed = swapWordsInPlace(to + 4 * i, n, fails);
        if (failed < n) {
            // From an index within the step to one within the whole array: word 5 of the second
            // step is 262144 + 5 = 262149.
            failedAt = i + failed;
            // True, because the input itself did not fail: callers must also compare failedAt with
            // the count.
            return true;
        }
        i += n;
    }
    return true;
}

// Takes the input front to back: head, counts, vertices, triangles, tail. Each part is checked
// before the next is allocated. A failure can leave `out` half filled, which readFreeSurferSurface
// clears.
bool readBody(ByteInput& in, FreeSurferSurface& out, std::string& error)
{
    // The magic, the "created by" line and the empty line after it.
    size_t head = in.remaining() < freeSurferCreatedLineLimit + 5 ? static_cast<size_t>(in.remaining())
                                                                  : freeSurferCreatedLineLimit + 5;
    // The 5 extra bytes are the magic's 3 and two line ends: a line of 4096 bytes ends at offset
    // 4099, and its empty line at 4100 is the head's last byte. The result is not tested, since
    // `start` takes what is there and the checks below refuse a head that is too short.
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
    // Copied before the input moves on, as `start` is only a view of the input's bytes.
    out.createdBy.assign(start.substr(3, lineEnd - 3));
    // At most one empty line is stepped over. With the line end at 40, the counts start at 42 if
    // byte 41 is a line end too, and at 41 otherwise.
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
    // 64 bits are needed: 400000000 vertices alone take 4800000000 bytes. Tested before either
    // resize, so that a false count allocates nothing.
    uint64_t needed = 12u * static_cast<uint64_t>(vertices) + 12u * static_cast<uint64_t>(triangles);
    if (needed > in.remaining()) {
        error = countsText(vertices, triangles) + " do not fit in the file";
        return false;
    }
    // Both arrays are read in place: three 4-byte words a vertex and a triangle.
    static_assert(sizeof(Vec3) == 12 && sizeof(Triangle) == 12, "a vertex and a triangle are three 4-byte values");
    out.mesh.positions.resize(static_cast<size_t>(vertices));
    size_t failedAt = 0;
    if (!readWords(in, reinterpret_cast<unsigned char*>(out.mesh.positions.data()), 3 * out.mesh.positions.size(),
            isNonFiniteFloatBits, failedAt)) {
        error = in.readError().empty() ? "it ends within its vertices" : in.readError();
        return false;
    }
    // readWords returns true for a bad value as well, so this is the test that finds one. With
    // three words a vertex, word 7 belongs to vertex 7 / 3 = 2.
    if (failedAt < 3 * out.mesh.positions.size()) {
        error = "vertex " + std::to_string(failedAt / 3) + " has a coordinate that is not a finite number";
        return false;
    }
    out.mesh.triangles.resize(static_cast<size_t>(triangles));
    uint32_t count = static_cast<uint32_t>(vertices);
    // A negative corner is a large unsigned one.
    auto outside = [count](uint32_t corner) { return corner >= count; };
    if (!readWords(in, reinterpret_cast<unsigned char*>(out.mesh.triangles.data()), 3 * out.mesh.triangles.size(),
            outside, failedAt)) {
        error = in.readError().empty() ? "it ends within its triangles" : in.readError();
        return false;
    }
    if (failedAt < 3 * out.mesh.triangles.size()) {
        // failedAt gives both the triangle and the corner: word 7 is corner 7 % 3 = 1 of triangle
        // 7 / 3 = 2.
        error = "triangle " + std::to_string(failedAt / 3) + " has the corner " +
                std::to_string(out.mesh.triangles[failedAt / 3][failedAt % 3]) + ", which is not one of its " +
                std::to_string(vertices) + " vertices";
        return false;
    }
    // The tail, as it is.
    while (in.remaining() > 0) {
        // The file gives no length for its tail, which runs to the end; it is asked for in parts
        // no larger than bufferSize.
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
    // Memory is wrapped as an input, so that both ways in share one reader and its checks.
    ByteInput input(data);
    return readFreeSurferSurface(input, out, error);
}

bool readFreeSurferSurface(ByteInput& input, FreeSurferSurface& out, std::string& error)
{
    out = FreeSurferSurface {};
    bool ok = false;
    // The resizes and appends in readBody can throw; here that becomes a refusal like the others.
    try {
        ok = readBody(input, out, error);
    } catch (const std::exception&) {
        error = "not enough memory to read the surface";
    }
    if (!ok) {
        // Drops what was read so far, so that a refusal does not hand on part of a mesh.
        out = FreeSurferSurface {};
    }
    return ok;
}

bool writeFreeSurferSurface(const Mesh& mesh, const std::string& createdBy, std::string_view tail, const ByteSink& sink)
{
    PieceOutput out(sink, freeSurferPieceSize);
    std::string head(freeSurferTriangleMagic, 3);
    // `createdBy` must hold no line end of its own: the reader ends the line at the first one and
    // would take what follows for the counts.
    head += createdBy;
    head += "\n\n";
    appendBigEndian32(head, static_cast<uint32_t>(mesh.positions.size()));
    appendBigEndian32(head, static_cast<uint32_t>(mesh.triangles.size()));
    if (!out.add(head)) {
        return false;
    }
    // Both arrays are turned big-endian straight into the output's pieces.
    auto words = [&out](const void* from, size_t count) {
        const unsigned char* bytes = static_cast<const unsigned char*>(from);
        for (size_t done = 0; done < count;) {
            // fit counts whole words only, so none is split between two pieces: with 3 bytes of
            // room left, the piece is handed over first.
            size_t n = out.fit(4, count - done);
            // At least one word is still wanted here and an empty piece has room for many, so 0
            // can only mean that the sink refused.
            if (n == 0) {
                return false;
            }
            // take only moves the piece's fill mark. The copy must fill all 4 * n bytes before the
            // next fit, which may hand the piece over.
            copyWordsBigEndian(bytes + 4 * done, reinterpret_cast<unsigned char*>(out.take(4 * n)), n);
            done += n;
        }
        return true;
    };
    if (!words(mesh.positions.data(), 3 * mesh.positions.size()) ||
        !words(mesh.triangles.data(), 3 * mesh.triangles.size())) {
        return false;
    }
    // An empty tail adds nothing, but add still reports an earlier refusal; pass then sends the
    // last, partly filled piece.
    return out.add(tail) && out.pass();
}

} // namespace talvenor
