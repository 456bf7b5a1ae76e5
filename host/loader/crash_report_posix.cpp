#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <unistd.h>

#include "host/loader/crash_causes.h"
#include "host/loader/crash_report.h"
#include "host/loader/crash_report_platform.h"

namespace talvenor {

namespace crash_platform {

const char* volatile currentCall = nullptr;

const char* const lineEnd = "\n";

void writeStandardError(const char* text, size_t length)
{
    ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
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

// Installed for the signals the report takes (crash_causes.h).
void onCrash(int number)
{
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
    action.sa_handler = onCrash;
    // SA_NODEFER: a crash inside the report reaches the handler again,
    // which then ends the program at once.
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < fatalSignalCount; ++i) {
        int number = static_cast<int>(fatalSignals[i].code);
        if ((fatalSignals[i].uses & causeReported) != 0 && number < NSIG) {
            sigaction(number, &action, &previousActions[number]);
        }
    }
    on_exit(onExit, nullptr);
}

} // namespace talvenor
