#include <cstdio>
#include <cstring>

#include <windows.h>

#include "host/loader/crash_report.h"
#include "host/loader/crash_report_platform.h"

namespace talvenor {

namespace crash_platform {

const char* volatile currentCall = nullptr;

void reportAndExit(const char* cause)
{
    const char* where = currentCall != nullptr ? currentCall : "(outside any call)";
    char line[256];
    crashReportLine(where, cause, line, sizeof line - 2);
    size_t length = strlen(line);
    line[length] = '\r';
    line[length + 1] = '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length + 2), &written, nullptr);
    line[length] = '\0';
    if (finisher != nullptr) {
        finisher(line);
    }
    // The log file is flushed at every line already; what standard output
    // still holds goes out before the end.
    fflush(nullptr);
    // Not ExitProcess: that would run the plug-in's detach code, which may
    // crash again.
    TerminateProcess(GetCurrentProcess(), exitPluginCrashed);
    for (;;) { }
}

} // namespace crash_platform

namespace {

struct ExceptionName {
    DWORD code;
    const char* name;
};

const ExceptionName exceptionNames[] = {
    {EXCEPTION_ACCESS_VIOLATION, "access violation"},
    {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero"},
    {EXCEPTION_INT_OVERFLOW, "integer overflow"},
    {EXCEPTION_IN_PAGE_ERROR, "in-page error"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "datatype misalignment"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded"},
    {EXCEPTION_BREAKPOINT, "breakpoint"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "floating-point division by zero"},
    {EXCEPTION_FLT_INVALID_OPERATION, "invalid floating-point operation"},
    {EXCEPTION_FLT_OVERFLOW, "floating-point overflow"},
    {EXCEPTION_FLT_UNDERFLOW, "floating-point underflow"},
    {EXCEPTION_FLT_STACK_CHECK, "floating-point stack check"},
    {EXCEPTION_FLT_INEXACT_RESULT, "inexact floating-point result"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "denormal floating-point operand"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "noncontinuable exception"},
    {EXCEPTION_INVALID_DISPOSITION, "invalid disposition"},
};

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
    const char* name = nullptr;
    for (const ExceptionName& known : exceptionNames) {
        if (known.code == code) {
            name = known.name;
        }
    }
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
        TerminateProcess(GetCurrentProcess(), exitPluginCrashed);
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
