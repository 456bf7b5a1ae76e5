/*
 * Plays the host's side of the plug-in's calls: serve() registers one static object, whose
 * overrides then answer them. Each override first passes through noteCall(), then takes the next
 * script answer, fills the caller's memory with fixed data or updates the shared record. Script,
 * record, colours and document flags are separate state that lasts between tests, so a fresh start
 * takes setScript(), resetRecord(), resetColors() and setDocuments() together.
 */
#include "scripted_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/exports/services.h"
#include "win32_api.h"

namespace host {

namespace {

// Borrowed, not copied: the array given to setScript() must stay alive while dialogs may still
// draw on it.
const char* const* scriptAnswers = nullptr;
size_t scriptCount = 0;
size_t scriptNext = 0;

// Static storage starts zeroed, so the text buffers are valid empty strings even before the first
// resetRecord().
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
    // Rounds up to whole pages; one more is allocated behind them as the guard. The 16 bytes of
    // colours take 1 page plus the guard.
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
    // Counts back from the guard page: 16 bytes start at base + 4080, so element 4 would fall on
    // base + 4096 and fault. The result is only as aligned as `size` is.
    return base + pages * win32PageSize - size;
}

Surface makeSurface()
{
    Surface s;
    memset(&s.header, 0, sizeof s.header);
    s.colors = static_cast<int32_t*>(guardedBlock(sizeof initialColors));
    memcpy(s.colors, initialColors, sizeof initialColors);
    // sizeof includes the terminator, which becomes the last readable byte, so a scan that misses
    // it faults.
    s.fileName = static_cast<char*>(guardedBlock(sizeof surfaceFileName));
    memcpy(s.fileName, surfaceFileName, sizeof surfaceFileName);
    SrfHeader& h = s.header;
    h.numVertices = vertexCount;
    h.numTriangles = 4;
    memset(h.reserved1, 0x5A, sizeof h.reserved1);
    // The same block as s.colors: what the plug-in writes through the header is visible in
    // surface().colors.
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
    // 0 stands for no call since the last reset; Windows never uses it as a thread id.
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
    // `used` stays below `size`, so the difference is at least 1 and a full buffer cuts the text
    // instead of overflowing.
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

void setScript(const char* const* answers, size_t count)
{
    scriptAnswers = answers;
    scriptCount = count;
    scriptNext = 0;
}

size_t answersLeft()
{
    // Cannot wrap below zero, since nextAnswer() stops advancing at scriptCount.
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
    // Rewrites the elements in place, so header copies already handed out keep pointing at valid
    // colours.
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
    // Also empties firstIntegerPrompt, which lets getIntegerInput() capture the next prompt. The
    // script position is not touched.
    memset(&state, 0, sizeof state);
    firstCallerThread = 0;
}

namespace {

// The 13 services answer from the script and write down what they were
// given; every call, of any of the 75 exported functions, is counted with
// the thread it came on.
class ScriptedHost final : public talvenor::HostServices {
public:
    int showLogTab() override
    {
        noteCall();
        ++state.logTabShown;
        return 1;
    }

    int logText(const char* text) override
    {
        noteCall();
        append(state.log, sizeof state.log, text != nullptr ? text : "(null)");
        append(state.log, sizeof state.log, "\n");
        return 1;
    }

    int messageBox(const char* text) override
    {
        noteCall();
        ++state.messageBoxes;
        copyText(state.lastMessage, sizeof state.lastMessage, text);
        return 1;
    }

    int yesNoMessageBox(const char*) override
    {
        noteCall();
        const char* answer = nextAnswer();
        // Only an exact "y" means yes; any other text, or an exhausted script, counts as no.
        return answer != nullptr && strcmp(answer, "y") == 0 ? 1 : 0;
    }

    int getIntegerInput(const char* prompt, int lowest, int initial, int highest) override
    {
        noteCall();
        // An empty stored prompt marks that none was captured yet, so later dialogs leave the
        // first one's bounds alone.
        if (state.firstIntegerPrompt[0] == '\0') {
            copyText(state.firstIntegerPrompt, sizeof state.firstIntegerPrompt, prompt);
            state.firstIntegerBounds[0] = lowest;
            state.firstIntegerBounds[1] = initial;
            state.firstIntegerBounds[2] = highest;
        }
        const char* answer = nextAnswer();
        // The answer is not clamped to lowest..highest, so a script can hand the plug-in an
        // out-of-range value.
        return answer != nullptr ? atoi(answer) : 0;
    }

    int getTextInput(const char*, const char*, char* answer) override
    {
        noteCall();
        const char* given = nextAnswer();
        // Cancelling uses up its script entry and leaves the caller's buffer unwritten.
        if (given == nullptr || strcmp(given, "<cancel>") == 0) {
            return 0;
        }
        // The caller's buffer must hold hostBufferSize bytes; a longer answer is cut to fit.
        snprintf(answer, hostBufferSize, "%s", given);
        return 1;
    }

    int getSaveFileName(const char*, const char*, const char*, char* fileName) override
    {
        noteCall();
        const char* given = nextAnswer();
        if (given == nullptr || strcmp(given, "<cancel>") == 0) {
            return 0;
        }
        snprintf(fileName, hostBufferSize, "%s", given);
        return 1;
    }

    int getTalvenorPath(char* path) override
    {
        noteCall();
        snprintf(path, hostBufferSize, "%s", ".");
        return 1;
    }

    int updateActiveWindow() override
    {
        noteCall();
        ++state.windowUpdates;
        return 1;
    }

    int getCurrentVMR(int* first, int* second, int* third) override
    {
        noteCall();
        *first = 7;
        *second = 8;
        *third = 9;
        // The three outputs are written even with no volume open; only the result tells the cases
        // apart.
        return volumeOpen ? 1 : 0;
    }

    int getScene(SceneInfo* scene) override
    {
        noteCall();
        // A closed surface shows up as a count of 0, while the call itself still reports 1.
        scene->surfaceCount = surfaceOpen ? 1 : 0;
        scene->reserved = 0x1234;
        return 1;
    }

    // Copies the header but not what it points to, so the caller shares the colour array and file
    // name with surface().
    int getCurrentSRF(SrfHeader* header) override
    {
        noteCall();
        *header = surface().header;
        return 1;
    }

    int saveCurrentSRF(const char* fileName) override
    {
        noteCall();
        copyText(state.savedAs, sizeof state.savedAs, fileName);
        return 1;
    }

    // The 62 functions the plug-in looks up but never calls.
    int uncalled(const char*) override
    {
        noteCall();
        ++state.uncalledFunctionCalls;
        return 0;
    }
};

// Constant-initialised: no run-time start-up runs in these programs.
ScriptedHost scriptedHost;

} // namespace

void serve()
{
    talvenor::setHostServices(&scriptedHost);
}

} // namespace host
