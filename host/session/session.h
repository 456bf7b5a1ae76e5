// What the stand-in host holds while it runs a plug-in, and the 13 host
// services the plug-in calls, working on it. The exported tv* functions
// (host/exports) forward to these while the session is installed.
#ifndef TALVENOR_HOST_SESSION_SESSION_H
#define TALVENOR_HOST_SESSION_SESSION_H

#include <string>
#include <vector>

#include "host/terminal/dialogs.h"
#include "host/terminal/host_log.h"
#include "host/cli/session_files.h"
#include "host/surface/surface.h"
#include "host/exports/services.h"

namespace talvenor {

// Dimensions the volume document reports through tvGetCurrentVMR.
constexpr int volumeDimension = 256;

// One session's state and the host services that work on it.
struct HostSession final : HostServices {
    // The session's log and dialogs, which outlive it.
    HostSession(HostLog& sessionLog, DialogInput& sessionDialogs) : log(&sessionLog), dialogs(&sessionDialogs) { }

    HostLog* log;
    DialogInput* dialogs;
    bool volumePresent = true;
    Surface* surface = nullptr; // null: the scene holds no surface
    std::string programFolder;
    std::string snapshotPath = "talvenor-view.png";
    int snapshotWidth = 800;
    int snapshotHeight = 600;
    // The files the options name: a save never goes over one the session
    // holds (heldBySession), nor gives the surface a name whose header
    // report file (report_file.h) is one of them.
    SessionFiles files;
    // What the surface's file held that the host did not keep (the PLY
    // reader's notes), said before every save, and that file's name.
    std::vector<std::string> notKept;
    std::string sourceFile;
    // Set when a save or a snapshot was refused or failed: the session runs
    // on, and ends with its own exit code.
    bool outputFailed = false;

    int showLogTab() override;
    int logText(const char* text) override;
    int messageBox(const char* text) override;
    int yesNoMessageBox(const char* question) override;
    int getIntegerInput(const char* prompt, int lowest, int initial, int highest) override;
    int getTextInput(const char* prompt, const char* initialText, char* answer) override;
    int getSaveFileName(const char* title, const char* path, const char* filter, char* fileName) override;
    // Writes the program's folder, cut to hostBufferSize - 1 characters,
    // into `path`.
    int getTalvenorPath(char* path) override;
    // Draws the surface (or an empty window) into the PNG snapshot; 0 when
    // the snapshot cannot be written, which is reported on the terminal.
    int updateActiveWindow() override;
    // Returns 1 and writes the volume's dimensions when a volume document is
    // present; returns 0, writing nothing, when not.
    int getCurrentVMR(int* first, int* second, int* third) override;
    // surfaceCount 1 with a surface, 0 without; the second field is the
    // current surface's index (-1 without one).
    int getScene(SceneInfo* scene) override;
    // Fills the header from the current surface; without one zeroes it and
    // returns 0.
    int getCurrentSRF(SrfHeader* header) override;
    // Saves the current surface under `fileName` in the format its name asks
    // for (host/surface/surface.h saveSurface), which from the next
    // run on is the surface's file name; 0 when it cannot, which is reported
    // on the terminal.
    int saveCurrentSRF(const char* fileName) override;

private:
    // The name the last save gave the surface. The header handed out in
    // this run points into the old name, so the new one takes its place at
    // the next getCurrentSRF.
    std::string savedName_;
};

} // namespace talvenor

#endif
