#include "tools/header_report.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/file_name.h"
#include "plugin/host_binding.h"
#include "plugin/text_block.h"
#include "tools/kept_text.h"

namespace {

// A piece that does not fit whole is left out and fails the report.
bool appendReport(TextBlock* text, const SrfHeader* h)
{
    // printf would print "(null)" for a missing name on some C libraries
    // only; the report always does, without handing %s a null pointer.
    const char* fileName = h->fileName != nullptr ? h->fileName : "(null)";
    return appendPiece(text, dropPiece, "\nSRF filename: \n%s\n", fileName) &&
           appendPiece(text, dropPiece, "Number of vertices: %d\n", static_cast<int>(h->numVertices)) &&
           appendPiece(text, dropPiece, "Number of triangles: %d\n", static_cast<int>(h->numTriangles)) &&
           appendPiece(text, dropPiece, "Mesh center: X: %f, Y: %f, Z: %f\n", static_cast<double>(h->meshCenterX),
               static_cast<double>(h->meshCenterY), static_cast<double>(h->meshCenterZ)) &&
           appendPiece(text, dropPiece, "Visible: %d\n", static_cast<int>(h->visible)) &&
           appendPiece(text, dropPiece, "Mesh curvature colors: \n") &&
           appendPiece(text, dropPiece, "Concave red: %f, green: %f, blue: %f\n",
               static_cast<double>(h->curvatureColorA.red), static_cast<double>(h->curvatureColorA.green),
               static_cast<double>(h->curvatureColorA.blue)) &&
           appendPiece(text, dropPiece, "Convex red: %f, green: %f, blue: %f\n",
               static_cast<double>(h->curvatureColorB.red), static_cast<double>(h->curvatureColorB.green),
               static_cast<double>(h->curvatureColorB.blue)) &&
           appendPiece(text, dropPiece, "Mesh rotation X: %f, Y: %f, Z: %f\n", static_cast<double>(h->meshRotationX),
               static_cast<double>(h->meshRotationY), static_cast<double>(h->meshRotationZ)) &&
           appendPiece(text, dropPiece, "Number of triangle strip elements: %d\nUse strips: %d\n",
               static_cast<int>(h->numStripElements), static_cast<int>(h->useStrips)) &&
           appendPiece(text, dropPiece, "Render mode: %d\n", static_cast<int>(h->renderMode));
}

const char reportBuildError[] = "Error while printing current SRF header data to ascii";

// The reports that are no heap block.
const char noContentReport[] = "No SRF content present.\n";
const char noBufferReport[] = "";

// The reason the last stream call gave; the C library need not set errno
// for every failure, so one that left it unset reads as an I/O error.
int failureReason()
{
    return errno != 0 ? errno : EIO;
}

void logFileError(const char* fileName, int error)
{
    logKeptText("Could not write the header information to %s: %s", fileName, strerror(error));
}

} // namespace

const char* headerReportText(const SrfHeader* header)
{
    if (header == nullptr) {
        return noContentReport;
    }
    char* buffer = static_cast<char*>(calloc(1, headerReportBufferSize));
    if (buffer == nullptr) {
        // Both callers hand the result on unchecked: an empty text stands in,
        // and the log says the report could not be made.
        HostFunctions.tvLogText(reportBuildError);
        return noBufferReport;
    }
    TextBlock text = {buffer, headerReportBufferSize, 0};
    if (!appendReport(&text, header)) {
        HostFunctions.tvLogText(reportBuildError);
        return buffer;
    }
    char* shrunk = static_cast<char*>(realloc(buffer, text.used + 1));
    if (shrunk == nullptr) {
        // The text is whole, but the block keeps its working size.
        HostFunctions.tvLogText(reportBuildError);
        return buffer;
    }
    return shrunk;
}

void releaseReportText(const char* report)
{
    if (report != noContentReport && report != noBufferReport) {
        free(const_cast<char*>(report));
    }
}

void writeHeaderReport(const SrfHeader* header, const char* report)
{
    char* fileName = replaceExtension(header->fileName, ".txt");
    if (fileName == nullptr) {
        HostFunctions.tvLogText("Could not write the header information to a text file: out of memory.");
        return;
    }
    // A surface whose own extension is ".txt" would be emptied by its
    // report: the surface file is kept and the report not written.
    if (header->fileName != nullptr && sameFileName(fileName, header->fileName)) {
        logKeptText("Could not write the header information to %s: it is the surface file itself.", fileName);
        free(fileName);
        return;
    }
    errno = 0;
    FILE* file = fopen(fileName, "w");
    if (file == nullptr) {
        logFileError(fileName, failureReason());
        free(fileName);
        return;
    }
    size_t length = strlen(report);
    errno = 0;
    bool written = fwrite(report, 1, length, file) == length;
    int writeError = failureReason();
    // The close flushes what the stream still buffers, so it can fail too.
    errno = 0;
    bool closed = fclose(file) == 0;
    int closeError = failureReason();
    if (!written || !closed) {
        logFileError(fileName, !written ? writeError : closeError);
        free(fileName);
        return;
    }
    free(fileName);
    HostFunctions.tvLogText(
        "Header information of file saved to text.\nIt is located in the same folder as the surface file.");
}

char* stripExtension(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        char* base = static_cast<char*>(malloc(3));
        if (base != nullptr) {
            memcpy(base, "''", 3);
        }
        return base;
    }
    // Only a dot in the last component is an extension; one in a folder name
    // ("data.v2/scan") is part of the folder. Both separators count, as the
    // host's platform takes either.
    const char* fileStart = name;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            fileStart = c + 1;
        }
    }
    const char* dot = strrchr(fileStart, '.');
    size_t length = dot != nullptr ? static_cast<size_t>(dot - name) : strlen(name);
    char* base = static_cast<char*>(malloc(length + 1));
    if (base != nullptr) {
        memcpy(base, name, length);
        base[length] = '\0';
    }
    return base;
}

char* replaceExtension(const char* name, const char* extension)
{
    char* base = stripExtension(name);
    if (base == nullptr) {
        return nullptr;
    }
    size_t baseLength = strlen(base);
    size_t extensionLength = strlen(extension);
    char* result = static_cast<char*>(malloc(baseLength + extensionLength + 1));
    if (result != nullptr) {
        memcpy(result, base, baseLength);
        memcpy(result + baseLength, extension, extensionLength + 1);
    }
    free(base);
    return result;
}
