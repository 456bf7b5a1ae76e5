// The child processes on Windows: the program itself started again, with
// nothing but its own name on its command line, in a job object that ends
// it with the validator, watched by the parent through the channel's
// progress.
#include "host/validate/child_process.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <windows.h>

#include "host/files/system_error.h"
#include "host/loader/crash_causes.h"
#include "host/validate/child_process_platform.h"
#include "host/terminal/host_message.h"

namespace talvenor {

namespace {

// An exit code the parent gives a child it ends for overrunning the bound.
constexpr DWORD hangExitCode = 0xC0DE0E0Du;

// An exception that ends a session of the host (crash_causes.h): a
// breakpoint among them, which would start wine's debugger.
bool isFatalException(DWORD code)
{
    const CrashCause* cause = exceptionCause(code);
    return cause != nullptr && (cause->uses & (causeReported | causeFault)) != 0;
}

// First in line for every exception: a fatal one ends the child at once,
// with the exception's code as exit code, before any debugger or crash
// dialog can hold it up (or leave the validation's folder behind).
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

DWORD WINAPI doNothing(void*)
{
    return 0;
}

// Starts a thread and waits for it, before anything is measured: wine
// commits some MiB of the process's memory for its first thread, and keeps
// them, which a plug-in's worker would otherwise show as heap growth.
void startAThreadOnce()
{
    HANDLE thread = CreateThread(nullptr, 0, doNothing, nullptr, 0, nullptr);
    if (thread != nullptr) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

// The interruption that stops the validation (a console control event), the
// job every child runs in, and the event the control handler waits on until
// the validator has cleaned up.
volatile LONG interruptEvent = -1;
HANDLE childJob = nullptr;
HANDLE cleanedUp = nullptr;

BOOL WINAPI onControlEvent(DWORD event)
{
    InterlockedExchange(&interruptEvent, static_cast<LONG>(event));
    if (childJob != nullptr) {
        TerminateJobObject(childJob, STATUS_CONTROL_C_EXIT);
    }
    // Returning ends the process for a closed console: the validator gets
    // the time to remove its folder first.
    if (cleanedUp != nullptr) {
        WaitForSingleObject(cleanedUp, 10000);
    }
    return TRUE;
}

// The job that ends every child when the validator ends, however it ends.
HANDLE jobForChildren()
{
    if (childJob == nullptr) {
        HANDLE job = CreateJobObjectA(nullptr, nullptr);
        if (job != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
            childJob = job;
        }
    }
    return childJob;
}

HANDLE inheritableFile(const char* name, DWORD access, DWORD disposition, DWORD flags)
{
    SECURITY_ATTRIBUTES inherit {};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    return CreateFileA(
        name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, disposition, flags, nullptr);
}

} // namespace

bool createChildOutput(ChildOutput& output, std::string& error)
{
    static unsigned counter = 0;
    char name[96];
    std::snprintf(
        name, sizeof name, "talvenor-output-%lu-%u", static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    HANDLE file = inheritableFile(
        name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot make a file for the child processes' output: " + windowsErrorText(GetLastError());
        return false;
    }
    output.handle = file;
    return true;
}

void releaseChildOutput(ChildOutput& output)
{
    if (output.handle != nullptr) {
        CloseHandle(static_cast<HANDLE>(output.handle));
    }
    output = ChildOutput {};
}

int64_t childOutputSize(const ChildOutput& output)
{
    LARGE_INTEGER size {};
    return output.handle != nullptr && GetFileSizeEx(static_cast<HANDLE>(output.handle), &size) ? size.QuadPart : 0;
}

std::string readChildOutput(const ChildOutput& output, int64_t from, int64_t to)
{
    std::string bytes;
    HANDLE file = static_cast<HANDLE>(output.handle);
    LARGE_INTEGER start {};
    start.QuadPart = from;
    if (file == nullptr || to <= from || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        return bytes;
    }
    bytes.resize(static_cast<size_t>(to - from));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file, &bytes[done], static_cast<DWORD>(bytes.size() - done), &got, nullptr) || got == 0) {
            break;
        }
        done += got;
    }
    bytes.resize(done);
    // The next child writes at the end again.
    LARGE_INTEGER none {};
    SetFilePointerEx(file, none, nullptr, FILE_END);
    return bytes;
}

namespace {

// In a child: a handle of its output file it keeps for itself, apart from
// the standard handles, which the plug-in may close or replace.
HANDLE keptOutput = nullptr;

} // namespace

int64_t childOutputPosition()
{
    LARGE_INTEGER size {};
    HANDLE output = keptOutput != nullptr ? keptOutput : GetStdHandle(STD_OUTPUT_HANDLE);
    return GetFileSizeEx(output, &size) ? size.QuadPart : -1;
}

void installInterruptHandlers()
{
    cleanedUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onControlEvent, TRUE);
}

const char* interruption()
{
    switch (interruptEvent) {
    case -1:
        return nullptr;
    case CTRL_C_EVENT:
        return "Ctrl+C";
    case CTRL_BREAK_EVENT:
        return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
        return "the console's closing";
    default:
        return "the session's ending";
    }
}

void endInterrupted()
{
    std::fflush(nullptr);
    if (cleanedUp != nullptr) {
        SetEvent(cleanedUp);
    }
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool createSharedChannel(SharedChannel& shared, std::string& error)
{
    static unsigned counter = 0;
    char name[96];
    std::snprintf(name, sizeof name, "Talvenor.%lu.%u", static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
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

namespace {

// The name of the object through which a child with process id `child`
// learns its channel's name: the child finds it by its own id alone.
std::string roleObjectName(DWORD child)
{
    return "Talvenor." + std::to_string(child);
}

constexpr DWORD roleObjectSize = 256;

// The object that tells the suspended child `child` the channel's name,
// held by the parent until the child has ended; null when it cannot be made.
HANDLE giveChildItsRole(DWORD child, const std::string& channelName)
{
    SetLastError(ERROR_SUCCESS);
    HANDLE role = CreateFileMappingA(
        INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, roleObjectSize, roleObjectName(child).c_str());
    if (role == nullptr || GetLastError() == ERROR_ALREADY_EXISTS || channelName.size() >= roleObjectSize) {
        if (role != nullptr) {
            CloseHandle(role);
        }
        return nullptr;
    }
    void* view = MapViewOfFile(role, FILE_MAP_WRITE, 0, 0, roleObjectSize);
    if (view == nullptr) {
        CloseHandle(role);
        return nullptr;
    }
    std::memcpy(view, channelName.c_str(), channelName.size() + 1);
    UnmapViewOfFile(view);
    return role;
}

} // namespace

std::string validationChildChannel()
{
    HANDLE role = OpenFileMappingA(FILE_MAP_READ, FALSE, roleObjectName(GetCurrentProcessId()).c_str());
    if (role == nullptr) {
        return std::string();
    }
    std::string name;
    if (const char* view = static_cast<const char*>(MapViewOfFile(role, FILE_MAP_READ, 0, 0, roleObjectSize))) {
        name.assign(view, strnlen(view, roleObjectSize - 1));
        UnmapViewOfFile(view);
    }
    CloseHandle(role);
    return name;
}

ChildOutcome runChild(SharedChannel& shared, ChildOutput& output, ChildBody)
{
    ChildOutcome outcome;
    if (interruption() != nullptr) {
        outcome.error = "the validation was interrupted";
        outcome.interrupted = true;
        return outcome;
    }
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) {
        outcome.error = "cannot find the program's own file";
        return outcome;
    }
    // The program's name alone, as a session started with no options shows
    // it: the channel's name goes by the role object.
    std::string commandLine = std::string("\"") + program + "\"";
    STARTUPINFOA startup {};
    startup.cb = sizeof startup;
    HANDLE input = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING, 0);
    if (output.handle != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = static_cast<HANDLE>(output.handle);
        startup.hStdError = static_cast<HANDLE>(output.handle);
    }
    PROCESS_INFORMATION process {};
    std::cout << std::flush;
    std::fflush(nullptr);
    BOOL created = CreateProcessA(program, &commandLine[0], nullptr, nullptr, output.handle != nullptr,
        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    DWORD createError = GetLastError();
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (!created) {
        outcome.error = "cannot start a child process: " + windowsErrorText(createError);
        return outcome;
    }
    HANDLE role = giveChildItsRole(process.dwProcessId, shared.name);
    if (role == nullptr) {
        DWORD roleError = GetLastError();
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        outcome.error = "cannot tell a child process its channel: " + windowsErrorText(roleError);
        return outcome;
    }
    HANDLE job = jobForChildren();
    if (job != nullptr) {
        AssignProcessToJobObject(job, process.hProcess);
    }
    ChildChannel& channel = *shared.channel;
    // Taken before the child runs: a step it begins before the first look
    // is still seen as its start, which ends the start's allowance.
    int32_t lastProgress = channel.progress;
    ResumeThread(process.hThread);
    outcome.started = true;
    CloseHandle(process.hThread);
    DWORD lastChange = GetTickCount();
    DWORD bound = static_cast<DWORD>(channel.timeoutSeconds) * 1000u;
    bool started = false;
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        if (interruption() != nullptr) {
            TerminateProcess(process.hProcess, STATUS_CONTROL_C_EXIT);
            WaitForSingleObject(process.hProcess, INFINITE);
            break;
        }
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
    CloseHandle(role);
    outcome.interrupted = interruption() != nullptr;
    if (outcome.timedOut) {
        return outcome;
    }
    // An error code, or a warning one the table names (a breakpoint,
    // 0x80000003), is an exception's.
    if (code >= 0xC0000000u || exceptionCause(code) != nullptr) {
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
    const CrashCause* cause = exceptionCause(outcome.exceptionCode);
    bool named = cause != nullptr;
    char text[96];
    std::snprintf(text, sizeof text, "was ended by exception 0x%08lX%s%s%s",
        static_cast<unsigned long>(outcome.exceptionCode), named ? " (" : "", named ? cause->words : "",
        named ? ")" : "");
    return text;
}

namespace {

// The validator's vectored handler, as AddVectoredExceptionHandler gave it.
void* validatorHandler = nullptr;

} // namespace

const char* restoreFaultHandlers()
{
    // A handler the plug-in added through its import slots or a look-up by
    // name goes behind the validator's (plugin_watch_windows.cpp); one it
    // added otherwise (as it was loaded, before the slots were rewritten)
    // cannot be listed, so the validator's is put first in line again after
    // every call: the new one first, then the old one removed, so that no
    // moment is left without it.
    if (validatorHandler != nullptr) {
        void* again = AddVectoredExceptionHandler(1, onException);
        if (again != nullptr) {
            RemoveVectoredExceptionHandler(validatorHandler);
            validatorHandler = again;
        }
    }
    return nullptr;
}

void stepStarted(ChildChannel& channel)
{
    channel.progress = channel.progress + 1;
}

int runChildProcess(const char* name, ChildBody body)
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr) {
        hostMessage(std::cerr) << "cannot open the validator's shared memory " << quoted(name) << "\n";
        return 2;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChildChannel));
    if (view == nullptr) {
        hostMessage(std::cerr) << "cannot map the validator's shared memory " << quoted(name) << "\n";
        return 2;
    }
    setFaultChannel(static_cast<ChildChannel*>(view));
    startAThreadOnce();
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &keptOutput, 0, FALSE,
        DUPLICATE_SAME_ACCESS);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    validatorHandler = AddVectoredExceptionHandler(1, onException);
    body(*static_cast<ChildChannel*>(view));
    std::cout << std::flush;
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

} // namespace talvenor
