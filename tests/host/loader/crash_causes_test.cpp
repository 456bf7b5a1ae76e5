#include "host/loader/crash_causes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

namespace {

using namespace talvenor;

// How signal `number` at its default action leaves a child process: true
// when it ends it (a signal that is ignored or stops the process does not).
bool endsAProcess(int number)
{
    pid_t child = fork();
    if (child == 0) {
        rlimit noCore {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(number, SIG_DFL);
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        raise(number);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == number;
}

// The table holds every signal that ends a process, and only those, so
// that whatever ends a plug-in's process can be named.
TEST(CrashCauses, EverySignalThatEndsAProcessAndNoOther)
{
    std::set<int> listed;
    for (size_t i = 0; i < fatalSignalCount; ++i) {
        int number = static_cast<int>(fatalSignals[i].code);
        SCOPED_TRACE(fatalSignals[i].words);
        EXPECT_TRUE(listed.insert(number).second) << "listed twice";
        EXPECT_EQ(signalCause(number), &fatalSignals[i]);
    }
#if defined(SIGRTMIN)
    const int last = SIGRTMIN - 1;
#else
    const int last = NSIG - 1;
#endif
    for (int number = 1; number <= last; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(endsAProcess(number), listed.count(number) == 1);
    }
    EXPECT_EQ(signalCause(0), nullptr);
}

// Each code once, each row with words; the rows the crash report takes
// include every fault of the running code.
TEST(CrashCauses, RowsAreWholeAndFaultsAreReported)
{
    std::set<std::string> words;
    for (size_t i = 0; i < fatalSignalCount; ++i) {
        SCOPED_TRACE(fatalSignals[i].words);
        EXPECT_TRUE(words.insert(fatalSignals[i].words).second);
        if ((fatalSignals[i].uses & causeFault) != 0) {
            EXPECT_NE(fatalSignals[i].uses & causeReported, 0u);
        }
    }
    for (uint32_t code : {0xC0000005u, 0xC00000FDu, 0x80000003u, 0xC0000409u}) {
        SCOPED_TRACE(code);
        const CrashCause* cause = exceptionCause(code);
        ASSERT_NE(cause, nullptr);
        EXPECT_EQ(cause->code, code);
        EXPECT_NE(std::string(cause->words), "");
    }
    EXPECT_EQ(exceptionCause(0xC0DE0E0Du), nullptr);
}

} // namespace
