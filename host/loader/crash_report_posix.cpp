#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <unistd.h>

#include "host/loader/crash_causes.h"
#include "host/loader/crash_report.h"
#include "host/loader/crash_report_platform.h"
#include "host/files/pending_files.h"
#include "host/terminal/host_message.h"

namespace talvenor {

namespace crash_platform {

const char* volatile currentCall = nullptr;

const char* const lineEnd = "\n";

void writeStandardError(const char* text, size_t length)
{
    ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
}

void flushStandardOutputIfFree()
{
    if (ftrylockfile(stdout) == 0) {
        fflush(stdout);
        funlockfile(stdout);
    }
}

void endProcess()
{
    _exit(exitPluginCrashed);
}

} // namespace crash_platform

namespace {

// The actions that were there before, by signal number.
struct sigaction previousActions[NSIG];
bool installed = false;
volatile sig_atomic_t reporting = 0;

// A crash from a stack overflow needs a stack of its own.
alignas(16) char handlerStack[64 * 1024];

// Appends `number` in decimal to `line` at `at`.
void appendDecimal(char* line, size_t size, size_t& at, long number)
{
    char digits[24];
    size_t count = 0;
    unsigned long magnitude = number < 0 ? 0 : static_cast<unsigned long>(number);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < sizeof digits);
    while (count > 0 && at + 1 < size) {
        line[at++] = digits[--count];
    }
}

void appendText(char* line, size_t size, size_t& at, const char* text)
{
    for (; *text != '\0' && at + 1 < size; ++text) {
        line[at++] = *text;
    }
}

// A crash signal another process sent (kill -SEGV): no crash of the
// plug-in. Said with its sender; the temporary files go, as at SIGTERM, and
// the program ends by the signal, with its default action.
[[noreturn]] void endBySentSignal(int number, pid_t sender)
{
    char line[160];
    size_t at = 0;
    appendText(line, sizeof line, at, hostPrefix);
    appendText(line, sizeof line, at, "ended by ");
    appendText(line, sizeof line, at, signalCause(number)->words);
    appendText(line, sizeof line, at, " sent by process ");
    appendDecimal(line, sizeof line, at, static_cast<long>(sender));
    appendText(line, sizeof line, at, crash_platform::lineEnd);
    crash_platform::writeStandardError(line, at);
    removePendingFiles();
    signal(number, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, number);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(number);
    _exit(128 + number);
}

// Installed for the signals the report takes (crash_causes.h).
void onCrash(int number, siginfo_t* info, void*)
{
    // si_code 0 or below: sent with kill, sigqueue or tgkill; by this
    // process itself (abort) it is still the plug-in's crash.
    if (info != nullptr && info->si_code <= 0 && info->si_pid != getpid()) {
        endBySentSignal(number, info->si_pid);
    }
    if (crash_platform::currentCall == nullptr) {
        // The host's own crash: the handler that was there before (the
        // default, or a sanitizer's) takes it when the fault happens again
        // on return, or when abort raises it again.
        sigaction(number, &previousActions[number], nullptr);
        return;
    }
    if (reporting != 0) {
        // The report itself crashed.
        crash_platform::endProcess();
    }
    reporting = 1;
    crash_platform::reportAndExit(signalCause(number)->words);
}

// Runs first of what exit() runs, as it is installed after the C and C++
// libraries' own: a plug-in's exit() inside a marked call is reported and
// becomes exitPluginCrashed before the program's own ending (which would
// put no transcript in place) begins.
void onExit(int status, void*)
{
    const char* where = crash_platform::currentCall;
    if (where == nullptr || reporting != 0) {
        return;
    }
    reporting = 1;
    char line[256];
    size_t end = strlen(crash_platform::lineEnd);
    exitReportLine(where, crash_platform::currentRun, status, line, static_cast<unsigned>(sizeof line - end));
    crash_platform::endWithReport(line, end);
}

} // namespace

void installCrashReport()
{
    if (installed) {
        return;
    }
    installed = true;
    stack_t stack {};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof handlerStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action { };
    action.sa_sigaction = onCrash;
    // SA_NODEFER: a crash inside the report reaches the handler again,
    // which then ends the program at once.
    action.sa_flags = SA_ONSTACK | SA_NODEFER | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < fatalSignalCount; ++i) {
        int number = static_cast<int>(fatalSignals[i].code);
        if ((fatalSignals[i].uses & causeReported) != 0 && number < NSIG) {
            sigaction(number, &action, &previousActions[number]);
        }
    }
    on_exit(onExit, nullptr);
}

void watchPluginExits(void*)
{
    // exit() runs the host's on_exit handler, which has the status.
}

} // namespace talvenor
