// The scripted host of the MSVC-ABI test programs: the services behind the 75
// functions a Talvenor program exports (the host-export layer,
// host/exports). The 13 the plug-in calls answer from a script and write
// down what they were given; every call, of any of the 75, is counted, with
// the thread it came on.
//
// A program can leave a function out of its export table by defining
// TALVENOR_HOST_WITHOUT_<name> as TALVENOR_HOST_OMIT (see
// host/exports/host_exports.cpp); the function is still compiled, only not
// exported.
#ifndef CHROMIRA_TESTS_WIN32_MSVC_HOST_SCRIPTED_HOST_H
#define CHROMIRA_TESTS_WIN32_MSVC_HOST_SCRIPTED_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "tools/srf_header.h"

namespace host {

// Makes the exported functions answer as below. Every program calls it
// first.
void serve();

// Answers of the dialogs, in the order the plug-in asks: integers as
// decimal text, texts as they are, "y"/"n" for yes/no questions, and
// "<cancel>" for a text or file dialog the user cancels.
void setScript(const char* const* answers, size_t count);
template <size_t N> void setScript(const char* const (&answers)[N])
{
    setScript(answers, N);
}
// Answers the script still holds.
size_t answersLeft();

// The surface the host shows. Its colour array and file name end right
// before a page that cannot be read or written, so that the plug-in touching
// one element or character past either stops the program.
struct Surface {
    SrfHeader header;
    int32_t* colors; // numVertices elements, host memory
    char* fileName;  // host memory
};
Surface& surface();
// Puts the colours back to their initial values.
void resetColors();
// Whether a volume document and a surface are open.
void setDocuments(bool volume, bool surfaceShown);

// What the host functions saw, since the last reset.
struct Record {
    int calls;                 // calls of any of the 75
    int uncalledFunctionCalls; // calls of one the plug-in must never call
    int logTabShown;
    int windowUpdates;
    int messageBoxes;
    char log[8192]; // every logged text, each followed by "\n"
    char lastMessage[512];
    char firstIntegerPrompt[1024];
    int firstIntegerBounds[3];  // lowest, initial, highest of that call
    char savedAs[260];          // the name tvSaveCurrentSRF was given
    bool scriptExhausted;       // a dialog came when no answer was left
    unsigned long callerThread; // thread of the last call
    bool callsFromOtherThreads; // a call came on another thread than the first
};
const Record& record();
void resetRecord();

} // namespace host

#endif
