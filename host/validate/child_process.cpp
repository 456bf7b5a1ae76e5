#include "host/validate/child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "host/system_error.h"
#include "host/validate/guard_block.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace talvenor {

const char* const validateChildOption = "--validate-child";

namespace {

// Time a child may take on top of the bound before its first step: starting
// a process (a slow one under wine) and loading the plug-in.
constexpr unsigned startAllowanceSeconds = 30;

// The channel of this process when it is a child; read by the fault handler.
ChildChannel* childChannel = nullptr;

// Notes what a fault at `address` hit before the process ends.
void recordFault(uintptr_t address, FaultAccess access)
{
    if (childChannel == nullptr) {
        return;
    }
    GuardHit hit = findGuardHit(address);
    childChannel->faultAccess = access;
    if (hit.name != nullptr) {
        setField(childChannel->faultBlock, hit.name);
        childChannel->faultPastEnd = static_cast<uint64_t>(hit.offset);
    }
}

} // namespace

#if defined(_WIN32)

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
        FaultAccess access = record->ExceptionInformation[0] == 0   ? faultRead
                             : record->ExceptionInformation[0] == 1 ? faultWrite
                                                                    : faultUnknownAccess;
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

namespace {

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

} // namespace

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
    childChannel = static_cast<ChildChannel*>(view);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    AddVectoredExceptionHandler(1, onException);
    body(*childChannel);
    std::cout << std::flush;
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

#else

namespace {

void onFault(int, siginfo_t* info, void* context)
{
    FaultAccess access = faultUnknownAccess;
#if defined(__x86_64__) || defined(__i386__)
    // Bit 1 of the page-fault error code: the access was a write.
    const ucontext_t* state = static_cast<const ucontext_t*>(context);
    access = (state->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? faultWrite : faultRead;
#else
    (void)context;
#endif
    recordFault(reinterpret_cast<uintptr_t>(info->si_addr), access);
    // The handler was reset: returning runs the faulting access again, which
    // now ends the process with the signal.
}

void installFaultHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onFault;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    // A plain alarm ends the child: that is the hang bound.
    signal(SIGALRM, SIG_DFL);
}

} // namespace

bool createSharedChannel(SharedChannel& shared, std::string& error)
{
    void* memory = mmap(nullptr, sizeof(ChildChannel), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        error = "cannot map shared memory: " + systemErrorText(errno);
        return false;
    }
    shared.channel = static_cast<ChildChannel*>(memory);
    return true;
}

void releaseSharedChannel(SharedChannel& shared)
{
    if (shared.channel != nullptr) {
        munmap(shared.channel, sizeof(ChildChannel));
    }
    shared = SharedChannel {};
}

ChildOutcome runChild(SharedChannel& shared, ChildBody body)
{
    ChildOutcome outcome;
    std::cout << std::flush;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        outcome.error = "cannot start a child process: " + systemErrorText(errno);
        return outcome;
    }
    if (child == 0) {
        childChannel = shared.channel;
        installFaultHandlers();
        alarm(static_cast<unsigned>(shared.channel->timeoutSeconds) + startAllowanceSeconds);
        body(*shared.channel);
        std::fflush(nullptr);
        // No exit handlers: the plug-in's kept texts are no leak to report,
        // and nothing of the parent's may run twice.
        _exit(0);
    }
    outcome.started = true;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.error = "cannot wait for the child process: " + systemErrorText(errno);
            outcome.started = false;
            return outcome;
        }
    }
    if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        outcome.timedOut = outcome.signal == SIGALRM;
    } else {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    }
    return outcome;
}

namespace {

// How the child was ended by the system, or empty when it exited.
std::string describeEnding(const ChildOutcome& outcome)
{
    if (outcome.signal == 0) {
        return std::string();
    }
    const char* name = outcome.signal == SIGSEGV   ? "SIGSEGV"
                       : outcome.signal == SIGBUS  ? "SIGBUS"
                       : outcome.signal == SIGABRT ? "SIGABRT"
                       : outcome.signal == SIGFPE  ? "SIGFPE"
                       : outcome.signal == SIGILL  ? "SIGILL"
                       : outcome.signal == SIGKILL ? "SIGKILL"
                                                   : "signal";
    char text[96];
    std::snprintf(text, sizeof text, "was killed by signal %d (%s)", outcome.signal, name);
    return text;
}

} // namespace

void stepStarted(ChildChannel& channel)
{
    channel.progress = channel.progress + 1;
    alarm(static_cast<unsigned>(channel.timeoutSeconds));
}

int runChildProcess(const char*, ChildBody)
{
    std::cerr << "Talvenor: " << validateChildOption << " is used on Windows only\n";
    return 2;
}

#endif

std::string describeOutcome(const ChildOutcome& outcome)
{
    if (!outcome.started) {
        return outcome.error;
    }
    if (outcome.timedOut) {
        return "was ended for overrunning the bound";
    }
    std::string ending = describeEnding(outcome);
    if (!ending.empty()) {
        return ending;
    }
    return "ended with exit code " + std::to_string(outcome.exitCode);
}

} // namespace talvenor
