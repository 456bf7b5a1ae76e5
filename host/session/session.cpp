/*
 * Answers the host calls a plug-in makes, working on one session's log, dialogs, surface and
 * volume flag. Drawings go through the renderer into a PNG, and a save passes a chain of refusals
 * before it is written. A save leaves its new name pending until the plug-in next asks for the
 * surface's header. A refused or failed save or drawing is shown as an error, sets a flag that
 * nothing here clears, and returns 0.
 */
#include "host/session/session.h"

#include <cstring>
#include <new>

#include "host/files/file_system.h"
#include "host/terminal/html_text.h"
#include "host/files/kernel_interface.h"
#include "host/files/loaded_modules.h"
#include "host/terminal/text_of.h"
#include "host/terminal/visible_text.h"
#include "host/surface/render.h"
#include "host/cli/report_file.h"
#include "host/terminal/host_message.h"

namespace talvenor {

namespace {

// The file the session holds (or, with `surfaceToo`, has read as the
// surface) that is `target`; null when it is none.
const SessionFile* heldFile(const SessionFiles& files, const FileIdentity& target, bool surfaceToo)
{
    std::string ignored;
    for (const SessionFile& file : files) {
        FileIdentity identity;
        bool counted = heldBySession(file.role) || (surfaceToo && file.role == FileRole::Surface);
        // Files are compared by identity, not by path, so a link or another spelling of the path
        // still matches. A file whose identity cannot be read counts as no match.
        if (counted && fileIdentity(file.path, identity, ignored) && identity == target) {
            return &file;
        }
    }
    return nullptr;
}

// Worded to follow "it is " or a report path and a comma in heldFileProblem's refusals.
std::string whatItIs(const SessionFile& file)
{
    switch (file.role) {
    case FileRole::Plugin:
        return "the plug-in this session loaded";
    case FileRole::Program:
        return "the program this session runs";
    case FileRole::Surface:
        return "the surface file this session read";
    default:
        return std::string("the file of ") + file.option + ", which this session uses";
    }
}

// Why a save to `name` is refused, or empty: `name` is a file the session
// holds or a module the program has loaded, or the surface under that name
// would have its header report written over one, over the file it was read
// from, over the saved file itself (a link), or over a file the plug-in may
// not write. (A save over the surface's own file is the user's choice.)
std::string heldFileProblem(const SessionFiles& files, const std::string& name)
{
    std::string ignored;
    FileIdentity saved;
    if (!fileIdentity(name, saved, ignored)) {
        return std::string();
    }
    if (const SessionFile* held = heldFile(files, saved, false)) {
        return "it is " + whatItIs(*held);
    }
    std::string module;
    if (isLoadedModule(name, module)) {
        return "it " + loadedModuleProblem(module);
    }
    std::string report = headerReportFileOf(name);
    FileIdentity reportIdentity;
    if (report == name || !writtenFileIdentity(report, reportIdentity, ignored)) {
        // The plug-in writes no report over the surface's own name.
        return std::string();
    }
    if (reportIdentity == saved) {
        return "its header report file " + quoted(report) +
               " is the same file as the saved one (a link); the report would destroy it";
    }
    // Unlike the check of the saved name, this one counts the surface file too: a report written
    // there would replace the surface the session read.
    if (const SessionFile* held = heldFile(files, reportIdentity, true)) {
        return "under that name the surface's header report would be written to " + quoted(report) + ", " +
               whatItIs(*held);
    }
    std::string problem = headerReportFileProblem(report);
    if (!problem.empty()) {
        return "its header report file " + quoted(report) + " " + problem;
    }
    return std::string();
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts) {
        // The separator goes in only once there is text: "a" and "b" become "a; b", and a single
        // part stays as it is.
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

// Turns running out of memory into an ordinary failure with a reason, so saveCurrentSRF reports it
// like the others and no bad_alloc passes on to its caller.
bool saveSurfaceReporting(const Surface& surface, const std::string& name, std::string& error)
{
    try {
        return saveSurface(surface, name, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory to save the surface";
        return false;
    }
}

} // namespace

int HostSession::showLogTab()
{
    log->terminal() << "-- Log tab " << std::string(54, '-') << '\n' << std::flush;
    return 1;
}

int HostSession::logText(const char* text)
{
    log->logText(textOf(text));
    return 1;
}

int HostSession::messageBox(const char* text)
{
    // The text is taken as HTML and made plain first; logText passes its text on without that
    // step.
    log->messageBox("Message", htmlToText(textOf(text)));
    return 1;
}

int HostSession::yesNoMessageBox(const char* question)
{
    return askYesNo(*dialogs, question);
}

int HostSession::getIntegerInput(const char* prompt, int lowest, int initial, int highest)
{
    return askInteger(*dialogs, prompt, lowest, initial, highest);
}

int HostSession::getTextInput(const char* prompt, const char* initialText, char* answer)
{
    return askText(*dialogs, prompt, initialText, answer);
}

int HostSession::getSaveFileName(const char* title, const char* path, const char* filter, char* fileName)
{
    return askSaveFileName(*dialogs, title, path, filter, fileName);
}

int HostSession::getTalvenorPath(char* path)
{
    if (path == nullptr) {
        return 0;
    }
    const std::string& folder = programFolder;
    // One place is kept for the ending zero, so `path` must have room for hostBufferSize
    // characters. If that were 10, a folder of 12 characters would give length 9, and the zero
    // would go to path[9].
    size_t length = folder.size() < hostBufferSize - 1 ? folder.size() : hostBufferSize - 1;
    if (length < folder.size()) {
        hostMessage(log->terminal()) << "the program's folder is longer than " << hostBufferSize - 1
                                     << " characters; it is cut short.\n";
    }
    memcpy(path, folder.data(), length);
    path[length] = '\0';
    return 1;
}

int HostSession::updateActiveWindow()
{
    View view;
    view.width = snapshotWidth;
    view.height = snapshotHeight;
    Image image;
    std::string error;
    try {
        if (surface != nullptr) {
            // The renderer puts this centre in the middle of the image and scales the farthest
            // vertex to 0.45 of the shorter side: at 800 by 600 that is 270 pixels, inside the 300
            // to the edge.
            view.center = surface->center;
            view.rotationDegrees = surface->rotationDegrees;
            image = drawSurface(*surface, view);
        } else {
            // An empty mesh leaves just the background, so a picture is written even without a
            // surface.
            image = renderMesh(Mesh {}, {}, view);
        }
    } catch (const std::bad_alloc&) {
        error = "not enough memory to draw the surface";
    }
    // An error set above skips writePng, which keeps the memory message and leaves the snapshot
    // file untouched.
    if (!error.empty() || !writePng(snapshotPath, image, error)) {
        log->messageBox("Error", "Cannot draw the active window into " + quoted(snapshotPath) + ": " + error + ".");
        outputFailed = true;
        return 0;
    }
    hostMessage(log->terminal()) << "active window drawn to " << visibleText(snapshotPath) << " (" << image.width << "x"
                                 << image.height << ")\n"
                                 << std::flush;
    return 1;
}

int HostSession::getCurrentVMR(int* first, int* second, int* third)
{
    if (!volumePresent) {
        return 0;
    }
    for (int* dimension : {first, second, third}) {
        // Each pointer may be null on its own; the others still receive 256.
        if (dimension != nullptr) {
            *dimension = volumeDimension;
        }
    }
    return 1;
}

int HostSession::getScene(SceneInfo* scene)
{
    if (scene == nullptr) {
        return 0;
    }
    scene->surfaceCount = surface != nullptr ? 1 : 0;
    scene->reserved = surface != nullptr ? 0 : -1;
    return 1;
}

int HostSession::getCurrentSRF(SrfHeader* header)
{
    if (header == nullptr) {
        return 0;
    }
    if (surface == nullptr) {
        memset(header, 0, sizeof *header);
        return 0;
    }
    // The name changes just before the header is filled, so the new header shows it; a name
    // pointer from an earlier header must not be used after this. Clearing savedName_ keeps later
    // calls from assigning again. After two saves in a row, only the second name arrives here.
    if (!savedName_.empty()) {
        surface->fileName = savedName_;
        savedName_.clear();
    }
    fillSrfHeader(*surface, *header);
    return 1;
}

int HostSession::saveCurrentSRF(const char* fileName)
{
    std::string name = textOf(fileName);
    std::string error;
    // Each refusal fills `error` and falls through to the one message at the end, as does a save
    // that fails. The null check comes first because later steps dereference `surface`.
    if (surface == nullptr) {
        error = "there is no current surface";
    } else if (name.empty()) {
        error = "no file name was given";
    } else if (onKernelInterface(name)) {
        error = std::string("it ") + kernelInterfaceProblem;
    } else if (std::string problem = heldFileProblem(files, name); !problem.empty()) {
        error = problem;
    } else if (targetIsReplaceable(name, error)) {
        // This warning and the next are given before the save and do not stop it.
        std::string loss = savedFormatLoss(*surface, name);
        if (!loss.empty()) {
            hostMessage(log->terminal()) << loss << '\n' << std::flush;
        }
        if (!notKept.empty()) {
            hostMessage(log->terminal()) << "the saved file will not hold all that " << quoted(sourceFile)
                                         << " held: " << visibleText(joined(notKept)) << '\n'
                                         << std::flush;
        }
        // Counted before the save, because afterwards the name stands for the new file while the
        // other hard links still lead to the old one.
        unsigned otherNames = otherNamesOf(name);
        if (saveSurfaceReporting(*surface, name, error)) {
            hostMessage(log->terminal()) << "surface saved to " << visibleText(name) << " ("
                                         << surface->mesh.positions.size() << " vertices, "
                                         << surface->mesh.triangles.size() << " triangles)\n";
            if (otherNames > 0) {
                hostMessage(log->terminal())
                    << "the file had " << otherNames << " other name" << (otherNames == 1 ? "" : "s")
                    << " (hard links), which keep the old contents\n";
            }
            log->terminal() << std::flush;
            savedName_ = name;
            return 1;
        }
    }
    log->messageBox("Error", "Cannot save the surface to " + quoted(name) + ": " + error + ".");
    outputFailed = true;
    return 0;
}

} // namespace talvenor
