#include "host/session.h"

#include <cstring>

#include "host/html_text.h"
#include "host/render.h"

namespace talvenor {

static_assert(hostAnswerBufferSize == hostBufferSize, "the dialogs fill the plug-in's buffers");

namespace {

HostSession* currentSession = nullptr;

std::string textOf(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace

void setActiveSession(HostSession* session)
{
    currentSession = session;
}

HostSession* activeSession()
{
    return currentSession;
}

int showLogTab(HostSession& session)
{
    session.log->terminal() << "-- Log tab " << std::string(54, '-') << '\n' << std::flush;
    return 1;
}

int logText(HostSession& session, const char* text)
{
    session.log->logText(textOf(text));
    return 1;
}

int messageBox(HostSession& session, const char* text)
{
    session.log->messageBox("Message", htmlToText(textOf(text)));
    return 1;
}

int yesNoMessageBox(HostSession& session, const char* question)
{
    return askYesNo(*session.dialogs, question);
}

int getIntegerInput(HostSession& session, const char* prompt, int lowest, int initial, int highest)
{
    return askInteger(*session.dialogs, prompt, lowest, initial, highest);
}

int getTextInput(HostSession& session, const char* prompt, const char* initialText, char* answer)
{
    return askText(*session.dialogs, prompt, initialText, answer);
}

int getSaveFileName(HostSession& session, const char* title, const char* path, const char* filter, char* fileName)
{
    return askSaveFileName(*session.dialogs, title, path, filter, fileName);
}

int getTalvenorPath(HostSession& session, char* path)
{
    if (path == nullptr) {
        return 0;
    }
    const std::string& folder = session.programFolder;
    size_t length = folder.size() < hostAnswerBufferSize - 1 ? folder.size() : hostAnswerBufferSize - 1;
    if (length < folder.size()) {
        session.log->terminal() << "Talvenor: the program's folder is longer than " << hostAnswerBufferSize - 1
                                << " characters; it is cut short.\n";
    }
    memcpy(path, folder.data(), length);
    path[length] = '\0';
    return 1;
}

int updateActiveWindow(HostSession& session)
{
    View view;
    view.width = session.snapshotWidth;
    view.height = session.snapshotHeight;
    Image image;
    if (session.surface != nullptr) {
        view.center = session.surface->center;
        view.rotationDegrees = session.surface->rotationDegrees;
        image = renderMesh(session.surface->mesh, displayedColors(*session.surface), view);
    } else {
        image = renderMesh(Mesh {}, {}, view);
    }
    std::string error;
    if (!writePng(session.snapshotPath, image, error)) {
        session.log->messageBox(
            "Error", "Cannot draw the active window into \"" + session.snapshotPath + "\": " + error + ".");
        return 0;
    }
    session.log->terminal() << "Talvenor: active window drawn to " << session.snapshotPath << " (" << image.width << "x"
                            << image.height << ")\n"
                            << std::flush;
    return 1;
}

int getCurrentVMR(HostSession& session, int* first, int* second, int* third)
{
    if (!session.volumePresent) {
        return 0;
    }
    for (int* dimension : {first, second, third}) {
        if (dimension != nullptr) {
            *dimension = volumeDimension;
        }
    }
    return 1;
}

int getScene(HostSession& session, SceneInfo* scene)
{
    if (scene == nullptr) {
        return 0;
    }
    scene->surfaceCount = session.surface != nullptr ? 1 : 0;
    scene->reserved = session.surface != nullptr ? 0 : -1;
    return 1;
}

int getCurrentSRF(HostSession& session, SrfHeader* header)
{
    if (header == nullptr) {
        return 0;
    }
    if (session.surface == nullptr) {
        memset(header, 0, sizeof *header);
        return 0;
    }
    fillSrfHeader(*session.surface, *header);
    return 1;
}

int saveCurrentSRF(HostSession& session, const char* fileName)
{
    std::string name = textOf(fileName);
    std::string error;
    if (session.surface == nullptr) {
        error = "there is no current surface";
    } else if (name.empty()) {
        error = "no file name was given";
    } else if (saveSurface(*session.surface, name, error)) {
        session.log->terminal() << "Talvenor: surface saved to " << name << " ("
                                << session.surface->mesh.positions.size() << " vertices, "
                                << session.surface->mesh.triangles.size() << " triangles)\n"
                                << std::flush;
        return 1;
    }
    session.log->messageBox("Error", "Cannot save the surface to \"" + name + "\": " + error + ".");
    return 0;
}

} // namespace talvenor
