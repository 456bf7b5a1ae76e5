/*
 * Plays the host's side of the plug-in interface: exports the functions the plug-in looks up by
 * name and answers them from canned data. Each exported function first notes its call in one
 * shared record; the input dialogs then take their reply from a script, while the others fill in
 * fixed values or write down what they were given. A test sets the script and clears the record
 * before a run, then reads the record and the surface's colours afterwards. Script, record,
 * open-document flags and surface are separate state, so resetting one leaves the others as they
 * were.
 */
#include "host_exports.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin/host_function_list.h"
#include "plugin/host_services.h"
#include "win32_api.h"

// HOST_EXPORT(name) is __declspec(dllexport), or nothing when the program
// defines HOST_WITHOUT_<name> as HOST_OMIT: the second argument of
// HOST_SECOND is then 1 instead of the default 0.
#define HOST_OMIT ~, 1
#define HOST_SECOND(first, second, ...) second
#define HOST_IS_OMITTED(...) HOST_SECOND(__VA_ARGS__, 0, 0)
// Two steps are needed because ## pastes its operands unexpanded: the outer macro lets
// HOST_IS_OMITTED(...) become 0 or 1 first, and the inner one then forms HOST_EXPORT_IF_0 or
// HOST_EXPORT_IF_1.
#define HOST_CONCAT(a, b) HOST_CONCAT_(a, b)
#define HOST_CONCAT_(a, b) a##b
#define HOST_EXPORT_IF_0 __declspec(dllexport)
#define HOST_EXPORT_IF_1
#define HOST_EXPORT(name) HOST_CONCAT(HOST_EXPORT_IF_, HOST_IS_OMITTED(HOST_WITHOUT_##name))

namespace host {

namespace {

const char* const* scriptAnswers = nullptr;
size_t scriptCount = 0;
size_t scriptNext = 0;

Record state;
unsigned long firstCallerThread = 0;
bool volumeOpen = true;
bool surfaceOpen = true;

constexpr int32_t vertexCount = 4;
const int32_t initialColors[vertexCount] = {0x10, 0x3F000001, -2, 0x7FFFFFFF};
const char surfaceFileName[] = "surface.srf";

// `size` bytes that end where a no-access page begins.
void* guardedBlock(size_t size)
{
    // Rounds up to whole pages; one more is added below as the guard. For 16 bytes, pages is 1,
    // two pages are committed, and the result lies 16 bytes before the second, so touching a 17th
    // byte faults at once. The block is never released.
    size_t pages = (size + win32PageSize - 1) / win32PageSize;
    char* base = static_cast<char*>(
        VirtualAlloc(nullptr, (pages + 1) * win32PageSize, win32MemReserve | win32MemCommit, win32PageReadWrite));
    if (base == nullptr) {
        printf("host: VirtualAlloc failed (error %lu)\n", GetLastError());
        exit(2);
    }
    unsigned long old = 0;
    if (VirtualProtect(base + pages * win32PageSize, win32PageSize, win32PageNoAccess, &old) == 0) {
        printf("host: VirtualProtect failed (error %lu)\n", GetLastError());
        exit(2);
    }
    return base + pages * win32PageSize - size;
}

Surface makeSurface()
{
    Surface s;
    memset(&s.header, 0, sizeof s.header);
    s.colors = static_cast<int32_t*>(guardedBlock(sizeof initialColors));
    memcpy(s.colors, initialColors, sizeof initialColors);
    s.fileName = static_cast<char*>(guardedBlock(sizeof surfaceFileName));
    memcpy(s.fileName, surfaceFileName, sizeof surfaceFileName);
    SrfHeader& h = s.header;
    h.numVertices = vertexCount;
    h.numTriangles = 4;
    memset(h.reserved1, 0x5A, sizeof h.reserved1);
    // The header shares the guarded blocks with Surface, so copying either struct copies pointers,
    // not colours or name.
    h.vertexColors = s.colors;
    h.visible = 1;
    h.renderMode = 2;
    h.curvatureColorA = {0.25f, 0.5f, 0.75f};
    h.curvatureColorB = {0.125f, 0.375f, 1.0f};
    h.meshCenterX = 128.0f;
    h.meshCenterY = -64.5f;
    h.meshCenterZ = 0.0f;
    h.meshRotationX = 90.0f;
    h.meshRotationY = 0.5f;
    h.meshRotationZ = -180.0f;
    h.useStrips = 0;
    h.numStripElements = 12;
    h.fileName = s.fileName;
    return s;
}

void noteCall()
{
    ++state.calls;
    unsigned long thread = GetCurrentThreadId();
    // Zero means no call since the last reset; the first caller sets the thread that later calls
    // are compared with.
    if (firstCallerThread == 0) {
        firstCallerThread = thread;
    } else if (thread != firstCallerThread) {
        state.callsFromOtherThreads = true;
    }
    state.callerThread = thread;
}

void append(char* buffer, size_t size, const char* text)
{
    size_t used = strlen(buffer);
    // The buffer must already hold a terminated string. Text that does not fit is cut off, and a
    // full buffer stays terminated.
    snprintf(buffer + used, size - used, "%s", text);
}

void copyText(char* buffer, size_t size, const char* text)
{
    snprintf(buffer, size, "%s", text != nullptr ? text : "(null)");
}

// The next answer, or null (noted) when the script has run out.
const char* nextAnswer()
{
    if (scriptNext >= scriptCount) {
        state.scriptExhausted = true;
        return nullptr;
    }
    return scriptAnswers[scriptNext++];
}

} // namespace

// Keeps the pointer without copying, so the answers must outlive the run. A script of nullptr and
// 0 makes the first question find no answer.
void setScript(const char* const* answers, size_t count)
{
    scriptAnswers = answers;
    scriptCount = count;
    scriptNext = 0;
}

size_t answersLeft()
{
    return scriptCount - scriptNext;
}

Surface& surface()
{
    // No run-time start-up runs dynamic initialisers in these programs, so
    // the surface is made on first use.
    static Surface s;
    static bool made = false;
    if (!made) {
        s = makeSurface();
        made = true;
    }
    return s;
}

void resetColors()
{
    // Restores the values in place, so the vertexColors pointers already handed out stay valid.
    memcpy(surface().colors, initialColors, sizeof initialColors);
}

void setDocuments(bool volume, bool surfaceShown)
{
    volumeOpen = volume;
    surfaceOpen = surfaceShown;
}

const Record& record()
{
    return state;
}

void resetRecord()
{
    // Zeroing also empties the log and the first integer prompt, so the next run's first prompt is
    // captured afresh.
    memset(&state, 0, sizeof state);
    firstCallerThread = 0;
}

} // namespace host

using host::state;

extern "C" {

HOST_EXPORT(tvShowLogTab) int tvShowLogTab()
{
    host::noteCall();
    ++state.logTabShown;
    return 1;
}

HOST_EXPORT(tvLogText) int tvLogText(const char* text)
{
    host::noteCall();
    host::append(state.log, sizeof state.log, text != nullptr ? text : "(null)");
    host::append(state.log, sizeof state.log, "\n");
    return 1;
}

HOST_EXPORT(tvMessageBox) int tvMessageBox(const char* text)
{
    host::noteCall();
    ++state.messageBoxes;
    host::copyText(state.lastMessage, sizeof state.lastMessage, text);
    return 1;
}

HOST_EXPORT(tvYesNoMessageBox) int tvYesNoMessageBox(const char*)
{
    host::noteCall();
    const char* answer = host::nextAnswer();
    // Only the exact answer "y" means yes; "Y", "yes" or an exhausted script gives 0.
    return answer != nullptr && strcmp(answer, "y") == 0 ? 1 : 0;
}

HOST_EXPORT(tvGetIntegerInput) int tvGetIntegerInput(const char* prompt, int lowest, int initial, int highest)
{
    host::noteCall();
    // Later prompts leave the stored one alone while it is not empty.
    if (state.firstIntegerPrompt[0] == '\0') {
        host::copyText(state.firstIntegerPrompt, sizeof state.firstIntegerPrompt, prompt);
        state.firstIntegerBounds[0] = lowest;
        state.firstIntegerBounds[1] = initial;
        state.firstIntegerBounds[2] = highest;
    }
    const char* answer = host::nextAnswer();
    // The bounds are recorded but not applied: with a highest of 10, the answer "999" still
    // returns 999.
    return answer != nullptr ? atoi(answer) : 0;
}

HOST_EXPORT(tvGetTextInput) int tvGetTextInput(const char*, const char*, char* answer)
{
    host::noteCall();
    const char* given = host::nextAnswer();
    // Cancelling, or running out of answers, leaves the caller's buffer untouched. Otherwise that
    // buffer must hold hostBufferSize characters.
    if (given == nullptr || strcmp(given, "<cancel>") == 0) {
        return 0;
    }
    snprintf(answer, hostBufferSize, "%s", given);
    return 1;
}

HOST_EXPORT(tvGetSaveFileName) int tvGetSaveFileName(const char*, const char*, const char*, char* fileName)
{
    host::noteCall();
    const char* given = host::nextAnswer();
    if (given == nullptr || strcmp(given, "<cancel>") == 0) {
        return 0;
    }
    snprintf(fileName, hostBufferSize, "%s", given);
    return 1;
}

HOST_EXPORT(tvGetTalvenorPath) int tvGetTalvenorPath(char* path)
{
    host::noteCall();
    snprintf(path, hostBufferSize, "%s", ".");
    return 1;
}

HOST_EXPORT(tvUpdateActiveWindow) int tvUpdateActiveWindow()
{
    host::noteCall();
    ++state.windowUpdates;
    return 1;
}

HOST_EXPORT(tvGetCurrentVMR) int tvGetCurrentVMR(int* first, int* second, int* third)
{
    host::noteCall();
    *first = 7;
    *second = 8;
    *third = 9;
    // The three numbers are filled in even when no volume is open; only the result tells the cases
    // apart.
    return host::volumeOpen ? 1 : 0;
}

HOST_EXPORT(tvGetScene) int tvGetScene(SceneInfo* scene)
{
    host::noteCall();
    // A missing surface shows as a count of 0, while the call itself still succeeds.
    scene->surfaceCount = host::surfaceOpen ? 1 : 0;
    scene->reserved = 0x1234;
    return 1;
}

// The caller gets its own header but the host's colour block, so colours written through
// vertexColors change what surface() returns.
HOST_EXPORT(tvGetCurrentSRF) int tvGetCurrentSRF(SrfHeader* header)
{
    host::noteCall();
    *header = host::surface().header;
    return 1;
}

HOST_EXPORT(tvSaveCurrentSRF) int tvSaveCurrentSRF(const char* fileName)
{
    host::noteCall();
    // No file is written; the name is kept for the test to compare.
    host::copyText(state.savedAs, sizeof state.savedAs, fileName);
    return 1;
}

// The 62 functions the plug-in looks up but never calls.
#define HOST_SKIP_CALLED(name, FunctionType)
#define HOST_UNCALLED(name)            \
    HOST_EXPORT(name) int name()       \
    {                                  \
        host::noteCall();              \
        ++state.uncalledFunctionCalls; \
        return 0;                      \
    }
// Entries listed with a signature are skipped here because they are written out above; a name
// listed without one gets a stub that counts the call and returns 0.
TALVENOR_HOST_FUNCTIONS(HOST_SKIP_CALLED, HOST_UNCALLED)
#undef HOST_UNCALLED
#undef HOST_SKIP_CALLED

} // extern "C"

// Each of the 13 has the signature the plug-in calls it with.
#define HOST_SIGNATURE(name, FunctionType) [[maybe_unused]] constexpr FunctionType name##Signature = &name;
#define HOST_NO_SIGNATURE(name)
namespace {
// Purely a compile-time check: a definition whose parameters or result differ from the listed type
// cannot initialise its pointer, and the build stops.
TALVENOR_HOST_FUNCTIONS(HOST_SIGNATURE, HOST_NO_SIGNATURE)
}
#undef HOST_SIGNATURE
#undef HOST_NO_SIGNATURE
