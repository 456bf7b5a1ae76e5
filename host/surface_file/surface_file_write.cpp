// The writing half of surface_file.h.
#include <cctype>
#include <ctime>

#include "host/files/file_system.h"
#include "host/freesurfer/freesurfer.h"
#include "host/ply/ply.h"
#include "host/surface_file/surface_file.h"

namespace talvenor {

namespace {

// Only the name is lowered, so `suffix` must be given in lower case: "Left.PLY" matches ".ply".
// The cast is needed because tolower is undefined for a negative char.
bool endsWithNoCase(const std::string& name, const char* suffix)
{
    size_t length = std::char_traits<char>::length(suffix);
    if (name.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[name.size() - length + i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

// "created by Talvenor on Sat Dec 19 05:17:13 2026", as FreeSurfer dates its files.
std::string createdLine()
{
    std::time_t now = std::time(nullptr);
    char date[64] = "";
    // localtime may return null; the date then stays the empty string set above.
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", local);
    }
    return std::string("created by Talvenor on ") + date;
}

} // namespace

// The extension decides before the source format does: a surface read from FreeSurfer is saved as
// PLY under "lh.PLY", but as FreeSurfer under "lh.white".
SaveFormat saveFormatOf(const std::string& name, SurfaceFormat source)
{
    if (endsWithNoCase(name, ".ply")) {
        return SaveFormat::Ply;
    }
    if (endsWithNoCase(name, ".gii")) {
        return SaveFormat::Gifti;
    }
    if (endsWithNoCase(name, ".annot")) {
        return SaveFormat::Annotation;
    }
    switch (source) {
    case SurfaceFormat::FreeSurfer:
        return SaveFormat::FreeSurfer;
    case SurfaceFormat::Gifti:
        return SaveFormat::Gifti;
    case SurfaceFormat::Ply:
        break;
    }
    return SaveFormat::Ply;
}

bool writeSurface(SaveFormat format, const SurfaceToSave& surface, const ByteSink& sink)
{
    switch (format) {
    case SaveFormat::Ply:
        // An empty std::function tests false, so the block form is used only when the caller gave
        // one.
        return surface.colorsOf ? writePly(surface.mesh, surface.colorsOf, sink)
                                : writePly(surface.mesh, surface.colorOf, sink);
    case SaveFormat::Gifti:
        return writeGiftiSurface(surface.mesh, surface.colorOf, surface.origin.gifti, sink);
    case SaveFormat::Annotation:
        // Neither this writer nor the FreeSurfer one takes colorOf, so saveSurface can leave it
        // empty for them.
        return writeFreeSurferAnnotation(surface.labels, sink);
    case SaveFormat::FreeSurfer:
        return writeFreeSurferSurface(surface.mesh, createdLine(), surface.origin.freeSurferTail, sink);
    }
    // Reached only by a value outside the enumerators, and reported as a failed write.
    return false;
}

bool writeSurfaceFile(const std::string& path, SaveFormat format, const SurfaceToSave& surface, std::string& error)
{
    return writeFileSafely(
        path,
        [&](OutputFile& file) {
            // The PLY and FreeSurfer writers' pieces are large: each goes to
            // the system as it is.
            if (format == SaveFormat::Ply || format == SaveFormat::FreeSurfer) {
                // Set before the first write to the file.
                file.unbuffered();
            }
            // A failed file.write makes the sink return false, which ends the format's writer and
            // is passed on to writeFileSafely as the failure.
            return writeSurface(format, surface, [&](const char* data, size_t size) { return file.write(data, size); });
        },
        error);
}

} // namespace talvenor
