// The child processes natively: a fork of the validator in a process group
// of its own, watched by the parent through the channel's progress and
// killed, with its whole group, when a step overruns the bound. The bound is
// kept by the parent alone: a plug-in may ignore or block any signal, set
// its own timers or stop itself.
#include "host/validate/child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "host/files/system_error.h"
#include "host/loader/crash_causes.h"
#include "host/validate/child_process_platform.h"
#include "host/terminal/host_message.h"

namespace talvenor {

namespace {

void onFault(int, siginfo_t* info, void* context)
{
    FaultAccess access = FaultAccess::Unknown;
#if defined(__x86_64__) || defined(__i386__)
    // Bit 1 of the page-fault error code: the access was a write.
    const ucontext_t* state = static_cast<const ucontext_t*>(context);
    access = (state->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? FaultAccess::Write : FaultAccess::Read;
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
}

} // namespace

const char* restoreFaultHandlers()
{
    const char* replaced = nullptr;
    for (int number : {SIGSEGV, SIGBUS}) {
        struct sigaction now;
        if (sigaction(number, nullptr, &now) == 0 &&
            ((now.sa_flags & SA_SIGINFO) == 0 || now.sa_sigaction != onFault)) {
            replaced = replaced != nullptr ? replaced : number == SIGSEGV ? "SIGSEGV" : "SIGBUS";
        }
    }
    if (replaced != nullptr) {
        installFaultHandlers();
    }
    return replaced;
}

namespace {

// The most a group's child processes may print: a plug-in printing in a
// loop must not fill the disk within the hang bound.
constexpr rlim_t outputFileBound = 64 * 1024 * 1024;

// The interruption that stops the validation, and the child that runs.
volatile sig_atomic_t interruptSignal = 0;
volatile pid_t runningChild = 0;

void onInterrupt(int number)
{
    interruptSignal = number;
    pid_t child = runningChild;
    if (child > 0) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
    }
}

const int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// In a child: the descriptor of its output file it keeps for itself.
int keptOutputFd = -1;

#if defined(__linux__)
// Blanks the child's arguments after the program's name where the system
// shows them (/proc/self/cmdline, ps), so that the plug-in sees a neutral
// command line: the validator's options are no sign it may key off. The
// options were parsed before the fork; nothing reads argv again.
void hideArguments()
{
    int file = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return;
    }
    char text[1024];
    ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    text[got > 0 ? got : 0] = '\0';
    // The command name in parentheses may hold spaces: count from its end.
    // After it come field 3 onwards; the arguments span fields 48 and 49.
    const char* field = std::strrchr(text, ')');
    for (int number = 2; field != nullptr && number < 48; ++number) {
        field = std::strchr(field + 1, ' ');
    }
    if (field == nullptr) {
        return;
    }
    char* end = nullptr;
    unsigned long start = std::strtoul(field + 1, &end, 10);
    unsigned long stop = end != nullptr && *end == ' ' ? std::strtoul(end + 1, nullptr, 10) : 0;
    if (start == 0 || stop <= start) {
        return;
    }
    char* arguments = reinterpret_cast<char*>(start);
    size_t name = strnlen(arguments, stop - start);
    if (name + 1 < stop - start) {
        std::memset(arguments + name + 1, 0, stop - start - name - 1);
    }
}
#endif

// The child's side of a fork, before the body: its own process group (so
// that a terminal's Ctrl+C reaches the validator, which ends it), ended with
// the validator, the default signal actions, no terminal input, its
// arguments hidden, and its output to the group's file.
void prepareChild(pid_t parent, int outputFd)
{
    setpgid(0, 0);
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    hideArguments();
#endif
    if (getppid() != parent) {
        _exit(1);
    }
    for (int number : interruptSignals) {
        ::signal(number, SIG_DFL);
    }
    int input = open("/dev/null", O_RDONLY);
    if (input >= 0) {
        dup2(input, 0);
        close(input);
    }
    struct rlimit bound = {outputFileBound, outputFileBound};
    setrlimit(RLIMIT_FSIZE, &bound);
    ::signal(SIGXFSZ, SIG_IGN);
    if (outputFd >= 0) {
        dup2(outputFd, 1);
        dup2(outputFd, 2);
        // Kept apart from the plug-in's standard streams, which it may
        // close or reopen, to measure the output on.
        keptOutputFd = fcntl(outputFd, F_DUPFD_CLOEXEC, 100);
        close(outputFd);
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// The process ids of this process's children, every thread's.
std::vector<pid_t> ownChildren()
{
    std::vector<pid_t> children;
    std::error_code code;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", code)) {
        std::ifstream list(task.path() / "children");
        long pid = 0;
        while (list >> pid) {
            children.push_back(static_cast<pid_t>(pid));
        }
    }
    return children;
}

// Ends what a child left outside its process group (a helper in a session
// of its own): the validator is the subreaper of its children's
// descendants, so that such a helper, orphaned, becomes a child of its
// own, which nothing else is once the group's child is reaped.
void endOrphans()
{
#if defined(__linux__)
    for (int round = 0; round < 100; ++round) {
        std::vector<pid_t> orphans = ownChildren();
        if (orphans.empty()) {
            return;
        }
        for (pid_t orphan : orphans) {
            kill(orphan, SIGKILL);
        }
        for (pid_t orphan : orphans) {
            while (waitpid(orphan, nullptr, 0) < 0 && errno == EINTR) { }
        }
    }
#endif
}

// How often the parent looks at a running child.
constexpr long pollMilliseconds = 20;

// Waits until `child` has ended, without reaping it (while it is not reaped,
// its number names no other process group), killing its group when its
// progress stops for longer than the bound (with the start's allowance
// before its first step). `progressBeforeStart` is the channel's progress
// before the child was started: a step the child began before the parent's
// first look ends the allowance all the same. True when it was killed for
// the bound.
bool waitForChild(pid_t child, const ChildChannel& channel, int32_t progressBeforeStart)
{
    using Clock = std::chrono::steady_clock;
    int32_t lastProgress = progressBeforeStart;
    Clock::time_point lastChange = Clock::now();
    auto bound = std::chrono::seconds(channel.timeoutSeconds);
    bool started = false;
    bool killed = false;
    for (;;) {
        siginfo_t ended;
        std::memset(&ended, 0, sizeof ended);
        int flags = WEXITED | WNOWAIT | (killed ? 0 : WNOHANG);
        if (waitid(P_PID, static_cast<id_t>(child), &ended, flags) == 0) {
            if (ended.si_pid != 0) {
                return killed;
            }
        } else if (errno != EINTR) {
            return killed;
        }
        if (killed) {
            continue;
        }
        Clock::time_point now = Clock::now();
        if (channel.progress != lastProgress) {
            lastProgress = channel.progress;
            lastChange = now;
            started = true;
        } else if (now - lastChange >
                   bound + (started ? std::chrono::seconds(0) : std::chrono::seconds(startAllowanceSeconds))) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            killed = true;
            continue;
        }
        struct timespec pause = {0, pollMilliseconds * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

bool createChildOutput(ChildOutput& output, std::string& error)
{
    std::error_code code;
    std::string pattern = (std::filesystem::current_path(code) / "talvenor-output-XXXXXX").string();
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        error = "cannot make a file for the child processes' output: " + systemErrorText(errno);
        return false;
    }
    unlink(pattern.c_str());
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_APPEND);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    output.fd = fd;
    return true;
}

void releaseChildOutput(ChildOutput& output)
{
    if (output.fd >= 0) {
        close(output.fd);
    }
    output = ChildOutput {};
}

int64_t childOutputSize(const ChildOutput& output)
{
    struct stat info;
    return output.fd >= 0 && fstat(output.fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

std::string readChildOutput(const ChildOutput& output, int64_t from, int64_t to)
{
    std::string bytes;
    if (output.fd < 0 || to <= from) {
        return bytes;
    }
    bytes.resize(static_cast<size_t>(to - from));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got =
            pread(output.fd, &bytes[done], bytes.size() - done, static_cast<off_t>(from) + static_cast<off_t>(done));
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

int64_t childOutputPosition()
{
    struct stat info;
    return fstat(keptOutputFd >= 0 ? keptOutputFd : 1, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

void installInterruptHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for the child returns, and the loop sees why.
    for (int number : interruptSignals) {
        sigaction(number, &action, nullptr);
    }
}

const char* interruption()
{
    switch (interruptSignal) {
    case 0:
        return nullptr;
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void endInterrupted()
{
    int number = interruptSignal != 0 ? static_cast<int>(interruptSignal) : SIGTERM;
    std::fflush(nullptr);
    ::signal(number, SIG_DFL);
    raise(number);
    _exit(128 + number);
}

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

ChildOutcome runChild(SharedChannel& shared, ChildOutput& output, ChildBody body)
{
    ChildOutcome outcome;
    std::cout << std::flush;
    std::fflush(nullptr);
    // Signals held until the child is known, so that an interruption always
    // finds the child it must end.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    for (int number : interruptSignals) {
        sigaddset(&interrupts, number);
    }
    sigprocmask(SIG_BLOCK, &interrupts, &previous);
    if (interruptSignal != 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        outcome.error = "the validation was interrupted";
        outcome.interrupted = true;
        return outcome;
    }
#if defined(__linux__)
    // Orphans of the child's descendants become the validator's, to end.
    static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)subreaper;
#endif
    pid_t parent = getpid();
    int32_t progressBeforeStart = shared.channel->progress;
    pid_t child = fork();
    if (child < 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        outcome.error = "cannot start a child process: " + systemErrorText(errno);
        return outcome;
    }
    if (child == 0) {
        prepareChild(parent, output.fd >= 0 ? dup(output.fd) : -1);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        setFaultChannel(shared.channel);
        shared.channel->childPid = getpid();
        installFaultHandlers();
        body(*shared.channel);
        std::fflush(nullptr);
        // No exit handlers: the plug-in's kept texts are no leak to report,
        // and nothing of the parent's may run twice.
        _exit(0);
    }
    setpgid(child, child);
    runningChild = child;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    outcome.started = true;
    outcome.timedOut = waitForChild(child, *shared.channel, progressBeforeStart);
    runningChild = 0;
    // Whatever the child left in its process group ends with it.
    kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.error = "cannot wait for the child process: " + systemErrorText(errno);
            outcome.started = false;
            return outcome;
        }
    }
    endOrphans();
    outcome.interrupted = interruptSignal != 0;
    if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    } else {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    }
    return outcome;
}

// How the child was ended by the system, or empty when it exited.
std::string describeEnding(const ChildOutcome& outcome)
{
    if (outcome.signal == 0) {
        return std::string();
    }
    const CrashCause* cause = signalCause(outcome.signal);
    const char* name = cause != nullptr ? cause->words : "signal";
    char text[96];
    std::snprintf(text, sizeof text, "was killed by signal %d (%s)", outcome.signal, name);
    return text;
}

void stepStarted(ChildChannel& channel)
{
    channel.progress = channel.progress + 1;
}

std::string validationChildChannel()
{
    return std::string();
}

int runChildProcess(const char*, ChildBody)
{
    hostMessage(std::cerr) << "a validator's child process is started so on Windows only\n";
    return 2;
}

} // namespace talvenor
