// The child processes on Windows: the program itself started again with the
// hidden option, watched by the parent through the channel's progress.
#include "host/validate/child_process.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include <windows.h>

#include "host/system_error.h"
#include "host/validate/child_process_platform.h"

namespace talvenor {

namespace {

// An exit code the parent gives a child it ends for overrunning the bound.
constexpr DWORD hangExitCode = 0xC0DE0E0Du;

bool isFatalException(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
        return true;
    default:
        return false;
    }
}

// First in line for every exception: a fatal one ends the child at once,
// with the exception's code as exit code, before any debugger or crash
// dialog can hold it up.
LONG CALLBACK onException(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (!isFatalException(record->ExceptionCode)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        FaultAccess access = record->ExceptionInformation[0] == 0   ? FaultAccess::Read
                             : record->ExceptionInformation[0] == 1 ? FaultAccess::Write
                                                                    : FaultAccess::Unknown;
        recordFault(static_cast<uintptr_t>(record->ExceptionInformation[1]), access);
    }
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

bool createSharedChannel(SharedChannel& shared, std::string& error)
{
    static unsigned counter = 0;
    char name[96];
    std::snprintf(
        name, sizeof name, "TalvenorValidator.%lu.%u", static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ChildChannel), name);
    if (mapping == nullptr) {
        error = "cannot create shared memory: " + windowsErrorText(GetLastError());
        return false;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChildChannel));
    if (view == nullptr) {
        CloseHandle(mapping);
        error = "cannot map shared memory: " + windowsErrorText(GetLastError());
        return false;
    }
    std::memset(view, 0, sizeof(ChildChannel));
    shared.channel = static_cast<ChildChannel*>(view);
    shared.handle = mapping;
    shared.name = name;
    return true;
}

void releaseSharedChannel(SharedChannel& shared)
{
    if (shared.channel != nullptr) {
        UnmapViewOfFile(shared.channel);
        CloseHandle(static_cast<HANDLE>(shared.handle));
    }
    shared = SharedChannel {};
}

ChildOutcome runChild(SharedChannel& shared, ChildBody)
{
    ChildOutcome outcome;
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) {
        outcome.error = "cannot find the program's own file";
        return outcome;
    }
    std::string commandLine = std::string("\"") + program + "\" " + validateChildOption + " " + shared.name;
    STARTUPINFOA startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    std::cout << std::flush;
    if (!CreateProcessA(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        outcome.error = "cannot start a child process: " + windowsErrorText(GetLastError());
        return outcome;
    }
    outcome.started = true;
    CloseHandle(process.hThread);
    ChildChannel& channel = *shared.channel;
    int32_t lastProgress = channel.progress;
    DWORD lastChange = GetTickCount();
    DWORD bound = static_cast<DWORD>(channel.timeoutSeconds) * 1000u;
    bool started = false;
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        DWORD now = GetTickCount();
        if (channel.progress != lastProgress) {
            lastProgress = channel.progress;
            lastChange = now;
            started = true;
        } else if (now - lastChange > bound + (started ? 0u : startAllowanceSeconds * 1000u)) {
            TerminateProcess(process.hProcess, hangExitCode);
            WaitForSingleObject(process.hProcess, INFINITE);
            outcome.timedOut = true;
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (outcome.timedOut) {
        return outcome;
    }
    if (code >= 0xC0000000u) {
        outcome.exceptionCode = code;
    } else {
        outcome.exited = true;
        outcome.exitCode = static_cast<int>(code);
    }
    return outcome;
}

// How the child was ended by the system, or empty when it exited.
std::string describeEnding(const ChildOutcome& outcome)
{
    if (outcome.exceptionCode == 0) {
        return std::string();
    }
    const char* name = outcome.exceptionCode == EXCEPTION_ACCESS_VIOLATION      ? " (access violation)"
                       : outcome.exceptionCode == EXCEPTION_STACK_OVERFLOW      ? " (stack overflow)"
                       : outcome.exceptionCode == EXCEPTION_ILLEGAL_INSTRUCTION ? " (illegal instruction)"
                       : outcome.exceptionCode == EXCEPTION_INT_DIVIDE_BY_ZERO  ? " (integer division by zero)"
                                                                                : "";
    char text[96];
    std::snprintf(
        text, sizeof text, "was ended by exception 0x%08lX%s", static_cast<unsigned long>(outcome.exceptionCode), name);
    return text;
}

void stepStarted(ChildChannel& channel)
{
    channel.progress = channel.progress + 1;
}

int runChildProcess(const char* name, ChildBody body)
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr) {
        std::cerr << "Talvenor: cannot open the validator's shared memory \"" << name << "\"\n";
        return 2;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChildChannel));
    if (view == nullptr) {
        std::cerr << "Talvenor: cannot map the validator's shared memory \"" << name << "\"\n";
        return 2;
    }
    setFaultChannel(static_cast<ChildChannel*>(view));
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    AddVectoredExceptionHandler(1, onException);
    body(*static_cast<ChildChannel*>(view));
    std::cout << std::flush;
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

} // namespace talvenor
