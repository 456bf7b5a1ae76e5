#include "host/session.h"

#include <cstring>
#include <new>

#include "host/file_system.h"
#include "host/html_text.h"
#include "host/kernel_interface.h"
#include "host/plugin_text.h"
#include "host/render.h"

namespace talvenor {

namespace {

// The option naming a session file that `name` is, however it is spelled;
// empty when it is none of them.
std::string sessionFileOption(const SessionFiles& files, const std::string& name)
{
    FileIdentity target;
    std::string ignored;
    if (!fileIdentity(name, target, ignored)) {
        return std::string();
    }
    for (const SessionFile& file : files) {
        FileIdentity identity;
        if (heldBySession(file.role) && fileIdentity(file.path, identity, ignored) && identity == target) {
            return file.option;
        }
    }
    return std::string();
}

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
    size_t length = folder.size() < hostBufferSize - 1 ? folder.size() : hostBufferSize - 1;
    if (length < folder.size()) {
        log->terminal() << "Talvenor: the program's folder is longer than " << hostBufferSize - 1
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
            view.center = surface->center;
            view.rotationDegrees = surface->rotationDegrees;
            image = renderMesh(surface->mesh, displayedColors(*surface), view);
        } else {
            image = renderMesh(Mesh {}, {}, view);
        }
    } catch (const std::bad_alloc&) {
        error = "not enough memory to draw the surface";
    }
    if (!error.empty() || !writePng(snapshotPath, image, error)) {
        log->messageBox("Error", "Cannot draw the active window into \"" + snapshotPath + "\": " + error + ".");
        return 0;
    }
    log->terminal() << "Talvenor: active window drawn to " << snapshotPath << " (" << image.width << "x" << image.height
                    << ")\n"
                    << std::flush;
    return 1;
}

int HostSession::getCurrentVMR(int* first, int* second, int* third)
{
    if (!volumePresent) {
        return 0;
    }
    for (int* dimension : {first, second, third}) {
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
    fillSrfHeader(*surface, *header);
    return 1;
}

int HostSession::saveCurrentSRF(const char* fileName)
{
    std::string name = textOf(fileName);
    std::string error;
    if (surface == nullptr) {
        error = "there is no current surface";
    } else if (name.empty()) {
        error = "no file name was given";
    } else if (std::string option = sessionFileOption(files, name); !option.empty()) {
        error = "it is the file of " + option + ", which this session uses";
    } else if (onKernelInterface(name)) {
        error = std::string("it ") + kernelInterfaceProblem;
    } else if (saveSurfaceReporting(*surface, name, error)) {
        log->terminal() << "Talvenor: surface saved to " << name << " (" << surface->mesh.positions.size()
                        << " vertices, " << surface->mesh.triangles.size() << " triangles)\n"
                        << std::flush;
        return 1;
    }
    log->messageBox("Error", "Cannot save the surface to \"" + name + "\": " + error + ".");
    return 0;
}

} // namespace talvenor
