#include <windows.h>

#include <cstring>

#include "host/loader/crash_causes.h"
#include "host/loader/crash_report.h"
#include "host/loader/crash_report_platform.h"

namespace talvenor {

namespace crash_platform {

const char* volatile currentCall = nullptr;

const char* const lineEnd = "\r\n";

void writeStandardError(const char* text, size_t length)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

void flushStandardOutputIfFree()
{
    // The plug-in prints through a C run-time of its own, which the host
    // cannot reach; the host's own buffer is written out at the end.
}

void endProcess()
{
    // Not ExitProcess: that would run the plug-in's detach code, which may
    // crash again.
    TerminateProcess(GetCurrentProcess(), exitPluginCrashed);
    for (;;) { }
}

} // namespace crash_platform

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
bool installed = false;
volatile LONG reporting = 0;

// "exception 0xC0000005: access violation", with no allocation.
void describe(DWORD code, char* text, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    char hex[] = "exception 0x00000000";
    for (int i = 0; i < 8; ++i) {
        hex[sizeof hex - 2 - i] = digits[(code >> (4 * i)) & 0xF];
    }
    const CrashCause* cause = exceptionCause(code);
    const char* name = cause != nullptr && (cause->uses & causeReported) != 0 ? cause->words : nullptr;
    const char* const parts[] = {hex, name != nullptr ? ": " : "", name != nullptr ? name : ""};
    size_t at = 0;
    for (const char* part : parts) {
        for (; *part != '\0' && at + 1 < size; ++part) {
            text[at++] = *part;
        }
    }
    text[at] = '\0';
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception)
{
    if (crash_platform::currentCall == nullptr) {
        return previousFilter != nullptr ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
    }
    if (InterlockedExchange(&reporting, 1) != 0) {
        crash_platform::endProcess();
    }
    char cause[96];
    describe(exception->ExceptionRecord->ExceptionCode, cause, sizeof cause);
    crash_platform::reportAndExit(cause);
}

// The status the plug-in last gave one of the ending calls its import
// table names, for the report; STILL_ACTIVE while none was made.
volatile DWORD endingStatus = STILL_ACTIVE;

typedef void(__cdecl* CExit)(int);
typedef void(WINAPI* SystemExit)(UINT);
CExit originalExits[4] = {};
SystemExit originalExitProcess = nullptr;

template <int Which> void __cdecl noteCExit(int status)
{
    endingStatus = static_cast<DWORD>(status);
    originalExits[Which](status);
}

void WINAPI noteExitProcess(UINT status)
{
    endingStatus = status;
    originalExitProcess(status);
}

struct WatchedExit {
    const char* name;
    void** original;
    void* replacement;
};

// A plug-in that calls exit() ends the process through its own C run-time,
// straight to ExitProcess: none of the host's atexit code runs. The system
// still frees the main thread's fiber-local storage as the process ends,
// calling this callback of the slot installCrashReport filled; while a
// plug-in call is marked that is the plug-in's ending, reported as natively
// and ended with exitPluginCrashed. (The host's own end, outside every
// plug-in call, passes by.) The status is the one the plug-in gave, as
// watchPluginExits noted it, or else the system's record of it.
void NTAPI onMainThreadStorageFreed(PVOID)
{
    const char* where = crash_platform::currentCall;
    if (where == nullptr || InterlockedExchange(&reporting, 1) != 0) {
        return;
    }
    DWORD status = endingStatus;
    if (status == STILL_ACTIVE) {
        GetExitCodeProcess(GetCurrentProcess(), &status);
    }
    char line[256];
    size_t end = strlen(crash_platform::lineEnd);
    exitReportLine(
        where, crash_platform::currentRun, static_cast<int>(status), line, static_cast<unsigned>(sizeof line - end));
    crash_platform::endWithReport(line, end);
}

} // namespace

void installCrashReport()
{
    if (installed) {
        return;
    }
    installed = true;
    // Only exceptions nothing else handles reach this filter: a plug-in's
    // own structured exception handling keeps working.
    previousFilter = SetUnhandledExceptionFilter(onUnhandledException);
    // Any value but null: the system calls the callback only for a filled
    // slot.
    DWORD slot = FlsAlloc(onMainThreadStorageFreed);
    if (slot != FLS_OUT_OF_INDEXES) {
        FlsSetValue(slot, reinterpret_cast<PVOID>(1));
    }
}

void watchPluginExits(void* module)
{
    static const WatchedExit watched[] = {
        {"exit", reinterpret_cast<void**>(&originalExits[0]), reinterpret_cast<void*>(&noteCExit<0>)},
        {"_exit", reinterpret_cast<void**>(&originalExits[1]), reinterpret_cast<void*>(&noteCExit<1>)},
        {"_Exit", reinterpret_cast<void**>(&originalExits[2]), reinterpret_cast<void*>(&noteCExit<2>)},
        {"quick_exit", reinterpret_cast<void**>(&originalExits[3]), reinterpret_cast<void*>(&noteCExit<3>)},
        {"ExitProcess", reinterpret_cast<void**>(&originalExitProcess), reinterpret_cast<void*>(&noteExitProcess)},
    };
    auto* base = static_cast<unsigned char*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return;
    }
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
         ++entry) {
        if (entry->OriginalFirstThunk == 0) {
            continue;
        }
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const char* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            for (const WatchedExit& exit : watched) {
                if (strcmp(name, exit.name) != 0) {
                    continue;
                }
                void** slot = reinterpret_cast<void**>(&slots->u1.Function);
                if (*exit.original == nullptr) {
                    *exit.original = *slot;
                }
                // One run-time for the whole process: a second plug-in's
                // slot is left alone if it points elsewhere.
                if (*exit.original != *slot) {
                    continue;
                }
                DWORD was = 0;
                if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) {
                    *slot = exit.replacement;
                    VirtualProtect(slot, sizeof *slot, was, &was);
                }
            }
        }
    }
}

} // namespace talvenor
