#include <windows.h>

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
}

} // namespace talvenor
