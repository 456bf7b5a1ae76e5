// What the stand-in host holds while it runs a plug-in, and the 13 host
// services the plug-in calls, working on it. The exported tv* functions
// (host_exports.cpp) forward to these.
#ifndef TALVENOR_HOST_SESSION_H
#define TALVENOR_HOST_SESSION_H

#include <string>

#include "host/dialogs.h"
#include "host/host_log.h"
#include "host/surface.h"
#include "plugin/host_services.h"

namespace talvenor {

struct HostSession {
    HostLog* log = nullptr;
    DialogInput* dialogs = nullptr;
    bool volumePresent = true;
    Surface* surface = nullptr; // null: the scene holds no surface
    std::string programFolder;
    std::string snapshotPath = "talvenor-view.png";
    int snapshotWidth = 800;
    int snapshotHeight = 600;
};

// The session the exported functions serve; null outside a session, where
// every one of them answers 0 and does nothing.
void setActiveSession(HostSession* session);
HostSession* activeSession();

// Dimensions the volume document reports through tvGetCurrentVMR.
constexpr int volumeDimension = 256;

int showLogTab(HostSession& session);
int logText(HostSession& session, const char* text);
int messageBox(HostSession& session, const char* text);
int yesNoMessageBox(HostSession& session, const char* question);
int getIntegerInput(HostSession& session, const char* prompt, int lowest, int initial, int highest);
int getTextInput(HostSession& session, const char* prompt, const char* initialText, char* answer);
int getSaveFileName(HostSession& session, const char* title, const char* path, const char* filter, char* fileName);
// Writes the program's folder, cut to 255 characters, into `path`.
int getTalvenorPath(HostSession& session, char* path);
// Draws the surface (or an empty window) into the PNG snapshot; 0 when the
// snapshot cannot be written, which is reported on the terminal.
int updateActiveWindow(HostSession& session);
// Returns 1 and writes the volume's dimensions when a volume document is
// present; returns 0, writing nothing, when not.
int getCurrentVMR(HostSession& session, int* first, int* second, int* third);
// surfaceCount 1 with a surface, 0 without; the second field is the current
// surface's index (-1 without one).
int getScene(HostSession& session, SceneInfo* scene);
// Fills the header from the current surface; without one zeroes it and returns 0.
int getCurrentSRF(HostSession& session, SrfHeader* header);
// Saves the current surface as PLY under `fileName`; 0 when it cannot,
// which is reported on the terminal.
int saveCurrentSRF(HostSession& session, const char* fileName);

} // namespace talvenor

#endif
