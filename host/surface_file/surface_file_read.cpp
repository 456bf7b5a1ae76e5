// The reading half of surface_file.h: what the first bytes say, then the
// reader of that format.
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

#include "host/files/file_system.h"
#include "host/files/system_error.h"
#include "host/freesurfer/freesurfer.h"
#include "host/gifti/xml_source.h"
#include "host/ply/byte_input.h"
#include "host/ply/ply.h"
#include "host/surface_file/surface_file.h"

namespace talvenor {

namespace {

// Bytes surfaceKindOf needs at most: a byte-order mark, some white space, "<GIFTI".
constexpr size_t firstBytesRead = 256;

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// On success the caller owns `file` and must close it; on failure nothing is left open.
bool openRegular(const std::string& path, std::FILE*& file, std::string& error)
{
    FileKind kind = fileKind(path);
    // A missing path is let through on purpose: fopen then fails and the error carries the
    // system's own reason. Checking the kind first matters because opening a FIFO could block.
    if (kind != FileKind::Missing && kind != FileKind::Regular) {
        error = std::string("the path ") + fileKindProblem(kind);
        return false;
    }
    file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open the file: " + systemErrorText(errno);
        return false;
    }
    return true;
}

// Sizes the string from the open file, then reads it in one call. `data` holds the complete file
// on success and is empty once a read has failed.
bool readWhole(const std::string& path, std::string& data, std::string& error)
{
    std::FILE* file = nullptr;
    if (!openRegular(path, file, error)) {
        return false;
    }
    uint64_t size = 0;
    bool ok = false;
    if (!openFileSize(file, size)) {
        error = "cannot tell the file's size";
    } else if (size > std::numeric_limits<size_t>::max() / 2) {
        // Half of size_t's range is the limit, so the cast below cannot cut the size short.
        error = "the file is larger than the host can hold";
    } else {
        try {
            data.resize(static_cast<size_t>(size));
            // An empty file skips the read and counts as success with empty data, leaving it to
            // the parser to refuse.
            size_t got = size == 0 ? 0 : std::fread(&data[0], 1, data.size(), file);
            if (std::ferror(file)) {
                error = "cannot read the file: " + systemErrorText(errno);
            } else if (got != data.size()) {
                // A short count without a stream error means the end came early, so the partial
                // data is refused.
                error = "the file ended before its size (it changed while it was read)";
            } else {
                ok = true;
            }
        } catch (const std::exception&) {
            // Catches the failure to allocate as well as the string's own length limit, so the
            // file below is still closed.
            error = "not enough memory to read the file (" + std::to_string(size) + " bytes)";
        }
    }
    std::fclose(file);
    if (!ok) {
        // Assigning a new string gives the memory back, which clear() need not do.
        data = std::string();
    }
    return ok;
}

// A file shorter than firstBytesRead is no error: the string is cut to what was read, even to
// nothing, and surfaceKindOf judges that.
bool readFirstBytes(const std::string& path, std::string& first, std::string& error)
{
    std::FILE* file = nullptr;
    if (!openRegular(path, file, error)) {
        return false;
    }
    first.resize(firstBytesRead);
    size_t got = std::fread(&first[0], 1, first.size(), file);
    // Taken before fclose, after which the stream may no longer be asked.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read the file: " + systemErrorText(errno);
        return false;
    }
    first.resize(got);
    return true;
}

// Returns true when the kind is one the surface readers can handle, and false with the reason in
// `error` otherwise.
bool kindError(SurfaceKind kind, std::string& error)
{
    switch (kind) {
    case SurfaceKind::FreeSurferQuadOrMorph:
        error = "it is a FreeSurfer quad surface or a morph file (both start FF FF FF), not a triangle surface "
                "(FF FF FE)";
        return false;
    case SurfaceKind::FreeSurferQuad:
        error = "it is a FreeSurfer quad surface (FF FF FD), not a triangle surface (FF FF FE)";
        return false;
    case SurfaceKind::Unknown:
        error = "it is not a PLY, FreeSurfer or GIFTI surface";
        return false;
    default:
        return true;
    }
}

bool checkValueCount(size_t given, size_t vertexCount, const char* what, std::string& error)
{
    if (given != vertexCount) {
        error = "it holds " + std::to_string(given) + " " + what + ", and the surface has " +
                std::to_string(vertexCount) + " vertices";
        return false;
    }
    return true;
}

// What a surface read in each format gives the surface file, moved there.
void takePly(PlyMesh& ply, SurfaceFile& out)
{
    // The origin's format is not set here: SurfaceOrigin starts as Ply, which relies on `out`
    // having been reset beforehand.
    out.mesh = std::move(ply.mesh);
    out.colors = std::move(ply.colors);
    out.notes = std::move(ply.notes);
}

void takeFreeSurfer(FreeSurferSurface& surface, SurfaceFile& out)
{
    out.origin.format = SurfaceFormat::FreeSurfer;
    out.mesh = std::move(surface.mesh);
    out.origin.freeSurferTail = std::move(surface.tail);
}

void takeGifti(GiftiSurface& surface, SurfaceFile& out)
{
    out.origin.format = SurfaceFormat::Gifti;
    out.mesh = std::move(surface.mesh);
    out.colors = std::move(surface.colors);
    out.notes = std::move(surface.notes);
    out.origin.gifti = std::move(surface.kept);
}

} // namespace

// Each substr starts within the view and is clipped to its length, so input shorter than a
// signature simply fails to match. Empty input ends as Unknown.
SurfaceKind surfaceKindOf(std::string_view first)
{
    if (first.substr(0, 4) == "ply\n" || first.substr(0, 5) == "ply\r\n") {
        return SurfaceKind::Ply;
    }
    // The length is given explicitly, so exactly three bytes are compared and no terminating zero
    // is relied on.
    if (first.substr(0, 3) == std::string_view(freeSurferTriangleMagic, 3)) {
        return SurfaceKind::FreeSurfer;
    }
    if (first.substr(0, 3) == std::string_view(freeSurferNewMorphMagic, 3)) {
        return SurfaceKind::FreeSurferQuadOrMorph;
    }
    if (first.substr(0, 3) == std::string_view(freeSurferFloatQuadMagic, 3)) {
        return SurfaceKind::FreeSurferQuad;
    }
    size_t at = first.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (at < first.size() && isXmlSpace(first[at])) {
        ++at;
    }
    // `at` is at most the size, which substr accepts; input of nothing but white space leaves an
    // empty rest.
    std::string_view rest = first.substr(at);
    if (rest.substr(0, 5) == "<?xml" || rest.substr(0, 6) == "<GIFTI") {
        return SurfaceKind::Gifti;
    }
    return SurfaceKind::Unknown;
}

bool parseSurface(std::string_view data, SurfaceFile& out, std::string& error)
{
    // Clears what an earlier read left, since the take functions set only the fields their format
    // has.
    out = SurfaceFile {};
    SurfaceKind kind = surfaceKindOf(data.substr(0, firstBytesRead));
    if (!kindError(kind, error)) {
        return false;
    }
    if (kind == SurfaceKind::Ply) {
        PlyMesh ply;
        if (!parsePly(data, ply, error)) {
            return false;
        }
        takePly(ply, out);
        return true;
    }
    try {
        if (kind == SurfaceKind::FreeSurfer) {
            FreeSurferSurface surface;
            if (!parseFreeSurferSurface(data, surface, error)) {
                return false;
            }
            takeFreeSurfer(surface, out);
            return true;
        }
        GiftiSurface surface;
        if (!parseGiftiSurface(data, surface, error)) {
            return false;
        }
        takeGifti(surface, out);
        return true;
    } catch (const std::exception&) {
        // The exception may come after some members were filled, so the caller is given an empty
        // result rather than half a surface.
        out = SurfaceFile {};
        error = "not enough memory to read the surface";
        return false;
    }
}

// Opens the path twice: once for the first bytes, which choose the format, and again from the
// start in that format's reader. `out` is filled only after the chosen reader succeeds; until then
// it stays empty.
bool readSurfaceFile(const std::string& path, SurfaceFile& out, std::string& error)
{
    out = SurfaceFile {};
    std::string first;
    if (!readFirstBytes(path, first, error)) {
        return false;
    }
    SurfaceKind kind = surfaceKindOf(first);
    if (!kindError(kind, error)) {
        return false;
    }
    if (kind == SurfaceKind::Ply) {
        // PLY is read as a stream, never held whole.
        PlyMesh ply;
        if (!readPlyFile(path, ply, error)) {
            return false;
        }
        takePly(ply, out);
        return true;
    }
    if (kind == SurfaceKind::FreeSurfer) {
        // Read as a stream too: the mesh is the only copy held.
        std::FILE* file = nullptr;
        if (!openRegular(path, file, error)) {
            return false;
        }
        uint64_t size = 0;
        FreeSurferSurface surface;
        bool ok = false;
        if (!openFileSize(file, size)) {
            error = "cannot tell the file's size";
        } else {
            // `input` reads through `file`, and its scope ends before the fclose below.
            ByteInput input(file, size);
            ok = readFreeSurferSurface(input, surface, error);
        }
        // Closed on success and failure alike, before the mesh is moved out.
        std::fclose(file);
        if (ok) {
            takeFreeSurfer(surface, out);
        }
        return ok;
    }
    // GIFTI is read in pieces too (twice: its data measured, then decoded
    // into the mesh), never held whole.
    std::FILE* file = nullptr;
    if (!openRegular(path, file, error)) {
        return false;
    }
    GiftiSurface surface;
    FileXmlSource source(file);
    bool ok = readGiftiSurface(source, surface, error);
    std::fclose(file);
    if (ok) {
        takeGifti(surface, out);
    }
    return ok;
}

bool parseVertexValues(std::string_view data, size_t vertexCount, std::vector<float>& values, std::string& error)
{
    // kindError is not asked here, because FF FF FF, refused for a surface, is a valid start for a
    // morph file. Whatever is not GIFTI goes to the morph parser, which accepts or refuses it.
    bool ok = surfaceKindOf(data.substr(0, firstBytesRead)) == SurfaceKind::Gifti
                  ? parseGiftiScalars(data, values, error)
                  : parseFreeSurferMorph(data, values, error);
    // The count is checked after parsing, for both formats. With 100 values for 120 vertices the
    // call fails and the values are released, so none reach a mesh they do not fit.
    if (ok && !checkValueCount(values.size(), vertexCount, "values", error)) {
        values = std::vector<float>();
        return false;
    }
    return ok;
}

bool readVertexValuesFile(const std::string& path, size_t vertexCount, std::vector<float>& values, std::string& error)
{
    std::string data;
    // The && keeps the parser from running on a failed read, and so from replacing the read's
    // error.
    return readWhole(path, data, error) && parseVertexValues(data, vertexCount, values, error);
}

bool parseVertexLabels(std::string_view data, size_t vertexCount, VertexLabels& labels, std::string& error)
{
    // Unlike the values, the labels have no count check here: the vertex count is passed to the
    // parsers. As there, anything that is not GIFTI is tried as FreeSurfer data.
    return surfaceKindOf(data.substr(0, firstBytesRead)) == SurfaceKind::Gifti
               ? parseGiftiLabels(data, vertexCount, labels, error)
               : parseFreeSurferAnnotation(data, vertexCount, labels, error);
}

bool readVertexLabelsFile(const std::string& path, size_t vertexCount, VertexLabels& labels, std::string& error)
{
    std::string data;
    return readWhole(path, data, error) && parseVertexLabels(data, vertexCount, labels, error);
}

} // namespace talvenor
