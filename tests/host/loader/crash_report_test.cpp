// The crash report in a process of its own: a crash inside a plug-in call
// is reported as the plug-in's and ends with its exit code; the host's own
// crash, outside every call, ends the process as it would have without the
// report.
#include "host/loader/crash_report.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

using namespace talvenor;

// Null, read through a volatile so that the store is a real one.
int* volatile nowhere = nullptr;

// The sanitizers would report the store themselves.
__attribute__((no_sanitize("undefined", "address"))) void crash()
{
    *nowhere = 1;
}

struct Ending {
    int status = 0;
    std::string err; // standard error
};

// Installs the report in a child process, which then crashes inside a call
// to execute or outside every call.
Ending crashChild(bool insideACall)
{
    int errors[2];
    if (pipe(errors) != 0) {
        return Ending {};
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], STDERR_FILENO);
        rlimit noCore {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // As in a plain build: no sanitizer's handler before the report's.
        signal(SIGSEGV, SIG_DFL);
        installCrashReport();
        if (insideACall) {
            PluginCall call(EntryPoint::Execute);
            crash();
        } else {
            crash();
        }
        _exit(0);
    }
    close(errors[1]);
    Ending ending;
    char buffer[256];
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) {
        ending.err.append(buffer, static_cast<size_t>(got));
    }
    close(errors[0]);
    waitpid(child, &ending.status, 0);
    return ending;
}

TEST(CrashReport, OnlyACrashInsideAPlugInCallIsThePlugIns)
{
    Ending inside = crashChild(true);
    EXPECT_TRUE(WIFEXITED(inside.status) && WEXITSTATUS(inside.status) == exitPluginCrashed) << inside.status;
    EXPECT_EQ(inside.err, "Talvenor: the plug-in crashed in execute (SIGSEGV)\n");

    Ending outside = crashChild(false);
    EXPECT_TRUE(WIFSIGNALED(outside.status) && WTERMSIG(outside.status) == SIGSEGV) << outside.status;
    EXPECT_EQ(outside.err, "");
}

} // namespace
