// What a host written here implements to serve a plug-in: the 13 services
// the plug-in calls, as one abstract class, and the one handler for the
// other 62 exported names, which a plug-in binds but never calls.
//
// host_exports.cpp defines the 75 exported tv* functions from the one list
// of names; each forwards to the services installed with setHostServices.
// The stand-in host's session, the tests' fake host, the validator's hostile
// host and the Windows test programs built like the real host are its
// implementations. The layer uses C library headers only, so that programs
// built without a C++ library (as the real host's compiler builds them) can
// use it too.
#ifndef TALVENOR_HOST_EXPORTS_SERVICES_H
#define TALVENOR_HOST_EXPORTS_SERVICES_H

#include "plugin/host_services.h"

namespace talvenor {

// The longest a text handed to the host may run before its terminator: the
// validator's scan of a text stops there, and a transcript line holds no
// more of one.
constexpr size_t longestHostText = 64 * 1024;

class HostServices {
public:
    // tvShowLogTab: shows the log tab. Result not used by the plug-in.
    virtual int showLogTab() = 0;
    // tvLogText: adds `text` to the log. The text stays the caller's; the
    // host copies what it keeps. `text` may be null from a faulty caller.
    virtual int logText(const char* text) = 0;
    // tvMessageBox: shows `text` to the user; the caller keeps the text.
    virtual int messageBox(const char* text) = 0;
    // tvYesNoMessageBox: asks `question`; 0 for no, non-zero for yes.
    virtual int yesNoMessageBox(const char* question) = 0;
    // tvGetIntegerInput: asks for a number with `prompt`; `lowest` and
    // `initial` are the lowest accepted value and the first offer, `highest`
    // the highest. Returns the number entered (or whatever the host answers
    // for a cancel).
    virtual int getIntegerInput(const char* prompt, int lowest, int initial, int highest) = 0;
    // tvGetTextInput: asks for a text, offering `initialText`; writes at most
    // hostBufferSize bytes into `answer` (the caller's block). > 0 when a
    // text was entered; otherwise `answer` is left as it was.
    virtual int getTextInput(const char* prompt, const char* initialText, char* answer) = 0;
    // tvGetSaveFileName: asks for a file name to save to under `title`,
    // starting in `path`, offering `filter`; writes at most hostBufferSize
    // bytes into `fileName` (the caller's block). > 0 when a name was chosen.
    virtual int getSaveFileName(const char* title, const char* path, const char* filter, char* fileName) = 0;
    // tvGetTalvenorPath: writes the host's folder, at most hostBufferSize
    // bytes with its terminator, into `path` (the caller's block).
    virtual int getTalvenorPath(char* path) = 0;
    // tvUpdateActiveWindow: draws the active window again.
    virtual int updateActiveWindow() = 0;
    // tvGetCurrentVMR: 0 when no volume document is available; otherwise
    // non-zero, with three values of the host's written through the pointers.
    virtual int getCurrentVMR(int* first, int* second, int* third) = 0;
    // tvGetScene: fills `scene` (the caller's record).
    virtual int getScene(SceneInfo* scene) = 0;
    // tvGetCurrentSRF: fills `header` (the caller's 116-byte record) with the
    // current surface's header; the colour array and the file name it points
    // to stay the host's.
    virtual int getCurrentSRF(SrfHeader* header) = 0;
    // tvSaveCurrentSRF: saves the current surface under `fileName` (the
    // caller's text). Result not used by the plug-in.
    virtual int saveCurrentSRF(const char* fileName) = 0;

    // Any of the 62 names a plug-in binds but never calls; `name` is the
    // function's own name. Answers 0 unless an implementation says otherwise.
    virtual int uncalled(const char* name);

protected:
    // Services are installed, never owned or deleted through this class, so
    // the table needs no destructor (and a program without a C++ library no
    // operator delete).
    ~HostServices() = default;
};

// The services the exported functions serve. Null (the start) makes every
// exported function answer 0 and do nothing. Not owned.
void setHostServices(HostServices* services);
HostServices* hostServices();

// One exported host function, as a plug-in finds it by name.
struct ExportedHostFunction {
    const char* name;
    HostFunction function;
};

// All 75, in the plug-in's look-up order.
extern const ExportedHostFunction exportedHostFunctions[];
extern const size_t exportedHostFunctionCount;

// The exported function of that name; null for a name that is no host
// function (or null).
HostFunction exportedHostFunction(const char* name);

} // namespace talvenor

#endif
