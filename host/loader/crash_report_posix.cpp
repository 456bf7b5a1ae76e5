#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <unistd.h>

#include "host/loader/crash_report.h"
#include "host/loader/crash_report_platform.h"

namespace talvenor {

namespace crash_platform {

const char* volatile currentCall = nullptr;

void reportAndExit(const char* cause)
{
    const char* where = currentCall != nullptr ? currentCall : "(outside any call)";
    char line[256];
    crashReportLine(where, cause, line, sizeof line - 1);
    endWithReport(line);
}

void endWithReport(char* line)
{
    size_t length = strlen(line);
    line[length] = '\n';
    ssize_t written = write(STDERR_FILENO, line, length + 1);
    (void)written;
    line[length] = '\0';
    if (finisher != nullptr) {
        finisher(line);
    }
    // The log file is flushed at every line already; what standard output
    // still holds goes out before the end.
    fflush(nullptr);
    _exit(exitPluginCrashed);
}

} // namespace crash_platform

namespace {

struct CrashSignal {
    int number;
    const char* name;
};

const CrashSignal crashSignals[] = {
    {SIGSEGV, "SIGSEGV"},
    {SIGBUS, "SIGBUS"},
    {SIGILL, "SIGILL"},
    {SIGFPE, "SIGFPE"},
    {SIGABRT, "SIGABRT"},
    {SIGTRAP, "SIGTRAP"},
};
constexpr size_t crashSignalCount = sizeof crashSignals / sizeof crashSignals[0];

struct sigaction previousActions[crashSignalCount];
bool installed = false;
volatile sig_atomic_t reporting = 0;

// A crash from a stack overflow needs a stack of its own.
alignas(16) char handlerStack[64 * 1024];

void onCrash(int number)
{
    for (size_t i = 0; i < crashSignalCount; ++i) {
        if (crashSignals[i].number != number) {
            continue;
        }
        if (crash_platform::currentCall == nullptr) {
            // The host's own crash: the handler that was there before
            // (the default, or a sanitizer's) takes it when the fault
            // happens again on return, or when abort raises it again.
            sigaction(number, &previousActions[i], nullptr);
            return;
        }
        if (reporting != 0) {
            // The report itself crashed.
            _exit(exitPluginCrashed);
        }
        reporting = 1;
        crash_platform::reportAndExit(crashSignals[i].name);
    }
}

// Runs first of everything exit() runs, as it was installed last of the
// handlers that matter: a plug-in's exit() inside a marked call is
// reported and turned into exitPluginCrashed before the program's own
// ending (which would put no transcript in place) begins.
void onExit(int status, void*)
{
    const char* where = crash_platform::currentCall;
    if (where == nullptr || reporting != 0) {
        return;
    }
    reporting = 1;
    char line[256];
    exitReportLine(where, crash_platform::currentRun, status, line, sizeof line - 1);
    crash_platform::endWithReport(line);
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
    action.sa_handler = onCrash;
    // SA_NODEFER: a crash inside the report reaches the handler again,
    // which then ends the program at once.
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < crashSignalCount; ++i) {
        sigaction(crashSignals[i].number, &action, &previousActions[i]);
    }
    on_exit(onExit, nullptr);
}

} // namespace talvenor
