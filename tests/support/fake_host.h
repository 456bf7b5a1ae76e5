// An in-process stand-in for Talvenor's exported functions, for tests and
// fuzzers.
//
// One process-wide FakeHost holds the script (what the host answers) and the
// transcript (every call of the 13 functions the plug-in calls, as a readable
// line with its arguments in order). It is one implementation of the
// host-export layer's HostServices (host/exports), installed when the fake is
// loaded: linked with that layer, the same source also serves as a shared
// object named "Talvenor.exe" that the real bindHost finds. Within one
// program, fakeHostResolve looks the exported functions up for bindHostWith,
// leaving out the names a test marks as missing.
//
// Transcript lines look like
//   tvGetIntegerInput("Please enter the first vertex number of the range", 0, 0, 99)
// Texts are quoted with C escapes (\n, \", \\, \xNN for other control bytes),
// null pointers print as null, other pointers as ptr, host-filled buffers as
// buffer. The uncalled 62 functions return 0 and record "name()".
#ifndef CHROMIRA_TESTS_SUPPORT_FAKE_HOST_H
#define CHROMIRA_TESTS_SUPPORT_FAKE_HOST_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugin/host_binding.h"
#include "tools/srf_header.h"

#if defined(_WIN32)
#define FAKE_HOST_EXPORT __declspec(dllexport)
#else
#define FAKE_HOST_EXPORT __attribute__((visibility("default")))
#endif

// What the host does with a buffer it is given to fill (text answer, host
// path, save name) and what it returns.
struct FakeBufferAnswer {
    int result = 0;      // the host function's result
    bool writes = false; // whether anything is written into the buffer
    std::string bytes;   // written from the buffer's start, at most
                         // hostBufferSize bytes; a NUL follows only when
                         // fewer than hostBufferSize bytes are written

    // The host writes `text` and its terminator and returns `result`.
    static FakeBufferAnswer entered(std::string text, int result = 1);
    // The user cancelled: nothing written, `result` (0 or less) returned.
    static FakeBufferAnswer cancelled(int result = 0);
    // All hostBufferSize bytes filled with `fill`, no terminator.
    static FakeBufferAnswer unterminated(char fill = 'F', int result = 1);
    // Reports success (`result`) but writes nothing.
    static FakeBufferAnswer silent(int result = 1);
};

struct FakeHost {
    // --- Script ---------------------------------------------------------
    // Result of tvGetCurrentVMR; 0 means no volume document.
    int currentVmrResult = 1;
    // The three values tvGetCurrentVMR writes.
    int vmrValues[3] = {7, 8, 9};
    // SceneInfo.surfaceCount that tvGetScene writes.
    int32_t surfaceCount = 1;
    // The header tvGetCurrentSRF copies out, except for its two pointers,
    // which it sets from `colors` and `fileName`.
    SrfHeader header {};
    // The host's colour store; the record handed out points at its data.
    std::vector<int32_t> colors;
    // Hand out a null colour pointer whatever `colors` holds.
    bool nullColorArray = false;
    // The surface file name: nullopt hands out a null pointer.
    std::optional<std::string> fileName;
    // Answers, taken from the front one per call.
    std::deque<int> integerAnswers;
    int integerWhenEmpty = 0;                 // tvGetIntegerInput once the queue is empty
    std::deque<FakeBufferAnswer> textAnswers; // tvGetTextInput; empty: cancelled
    std::deque<int> yesNoAnswers;             // tvYesNoMessageBox; empty: 0 (no)
    std::deque<FakeBufferAnswer> saveNames;   // tvGetSaveFileName; empty: cancelled
    FakeBufferAnswer talvenorPath = FakeBufferAnswer::entered("/opt/talvenor/");
    // Names fakeHostResolve reports as not exported.
    std::set<std::string> missing;
    // Transcript lines kept at most (later calls are still counted).
    size_t transcriptLimit = SIZE_MAX;

    // --- Transcript -----------------------------------------------------
    std::vector<std::string> calls;          // one line per call, in call order
    std::vector<std::string> logTexts;       // the raw texts of tvLogText calls
    size_t callCount = 0;                    // every call, kept in `calls` or not
    std::string lastCall;                    // the latest line, kept or not
    std::vector<const void*> surfaceRecords; // records given to tvGetCurrentSRF
    std::vector<std::string> lookups;        // names fakeHostResolve was asked for

    // Sets numVertices and fills the colour store with `count` copies of `value`.
    void setVertices(int32_t count, int32_t value = 0);
    // Back to the script above and an empty transcript.
    void reset();
    // Appends one transcript line.
    void record(std::string line);
};

// The process-wide fake host.
FAKE_HOST_EXPORT FakeHost& fakeHost();

extern "C" {
// The same instance, for code that finds the fake by name (dlsym).
FAKE_HOST_EXPORT FakeHost* fakeHostInstance();

// A HostResolver for bindHostWith: the address of the fake function `name`,
// or null for a name marked missing or not a host function. `context` is not
// used.
FAKE_HOST_EXPORT HostFunction fakeHostResolve(void* context, const char* name);
}

// The fake function of that name, whether marked missing or not; null for a
// name that is no host function.
FAKE_HOST_EXPORT HostFunction fakeHostFunction(const char* name);

// A text in the transcript's quoting: "..." with C escapes, or null.
FAKE_HOST_EXPORT std::string fakeHostQuote(const char* text);

// A HostBinder for runTool: binds the fake through bindHostWith. Inline, so
// the fake's own object file does not need the plug-in's binding code.
inline bool fakeHostBind()
{
    return bindHostWith(fakeHostResolve, nullptr);
}

#endif
