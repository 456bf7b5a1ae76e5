// What the plug-in calls on the host, and the records it exchanges with it.
//
// Every host function is a plain C function exported by the host's program.
// Texts are 8-bit and NUL-terminated; integers are signed 32-bit. A buffer
// the host fills is a block of hostBufferSize bytes that the caller allocates;
// no length is passed, so the caller terminates it itself after the call.
#ifndef CHROMIRA_PLUGIN_HOST_SERVICES_H
#define CHROMIRA_PLUGIN_HOST_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "tools/srf_header.h"

// Size of every buffer the host fills.
constexpr size_t hostBufferSize = 256;

// Filled by tvGetScene.
struct SceneInfo {
    int32_t surfaceCount; // > 0 when a surface is present
    int32_t reserved;     // host data, not read
};
static_assert(sizeof(SceneInfo) == 8, "SceneInfo must be 8 bytes");

extern "C" {

// Shows the host's log tab. Result unused.
typedef int (*TvShowLogTabFunction)();

// Adds `text` to the host's log; the host copies it, the caller keeps
// ownership. The text may hold line breaks. Result unused.
typedef int (*TvLogTextFunction)(const char* text);

// Shows `text` to the user in a message box; the caller keeps the text.
// Result unused.
typedef int (*TvMessageBoxFunction)(const char* text);

// Asks `question`; returns 0 for no and non-zero for yes.
typedef int (*TvYesNoMessageBoxFunction)(const char* question);

// Asks for an integer with `prompt` (which may hold the tags <P> and <BR>).
// Every caller passes `lowest` and `initial` equal: the lowest accepted value
// and the value offered at first; `highest` is the highest accepted value.
// Returns the number entered. The host may not keep to the bounds, and what
// it returns on cancel is its own matter: callers check the result.
typedef int (*TvGetIntegerInputFunction)(const char* prompt, int lowest, int initial, int highest);

// Asks for a text with `prompt`, offering `initialText`. Returns > 0 when a
// text was entered into `answer` (a hostBufferSize block owned by the
// caller); otherwise `answer` is not to be read.
typedef int (*TvGetTextInputFunction)(const char* prompt, const char* initialText, char* answer);

// Asks for a file name to save to, with `title`, starting in `path`, offering
// files that match `filter`. Returns > 0 when a name was chosen into
// `fileName` (a hostBufferSize block owned by the caller).
typedef int (*TvGetSaveFileNameFunction)(const char* title, const char* path, const char* filter, char* fileName);

// Writes the host's folder into `path` (a hostBufferSize block owned by the
// caller). Result unused.
typedef int (*TvGetTalvenorPathFunction)(char* path);

// Draws the active window again, showing changed vertex colours. Result unused.
typedef int (*TvUpdateActiveWindowFunction)();

// Returns 0 when no volume document is available and selected; the host
// writes three values of its own through the pointers, which are not read.
typedef int (*TvGetCurrentVMRFunction)(int* first, int* second, int* third);

// Fills `scene` (owned by the caller). Result unused.
typedef int (*TvGetSceneFunction)(SceneInfo* scene);

// Fills `header` (owned by the caller) with the current surface's header.
// The colour array and file name it points to stay host memory; colours
// written through header->vertexColors change the host's surface.
// Result unused.
typedef int (*TvGetCurrentSRFFunction)(SrfHeader* header);

// Saves the current surface, with its colours, under `fileName` (owned by
// the caller). Result unused.
typedef int (*TvSaveCurrentSRFFunction)(const char* fileName);

// Every host function that the plug-in looks up but never calls.
typedef void (*HostFunction)();
}

#endif
