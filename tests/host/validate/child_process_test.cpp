// How a child process that runs checks can end, and what the parent learns:
// the fault handler names the guard block that was hit and the kind of
// access, the signal is named by its own name, the parent ends a hang (by
// whatever means the child escapes signals and timers) after the bound of
// its run, and slow progress is no hang; and a new child begins with
// nothing of the last one's but the group's results.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/validate/child_process.h"
#include "host/validate/guard_block.h"

namespace talvenor {
namespace {

// The child bodies; each ends its process in its own way.
void returnsNormally(ChildChannel& channel)
{
    stepStarted(channel);
    setField(channel.lastService, "tvLogText");
}

void writesPastBlock(ChildChannel& channel)
{
    GuardBlock block;
    if (!allocateGuardBlock(40, "the colour array", block)) {
        std::_Exit(9);
    }
    setField(channel.lastService, "tvGetCurrentSRF");
    volatile unsigned char* data = block.data;
    data[39] = 1;
    data[40] = 1;
}

void readsPastBlock(ChildChannel&)
{
    GuardBlock block;
    if (!allocateGuardBlock(5, "the surface's file name", block)) {
        std::_Exit(9);
    }
    volatile const unsigned char* data = block.data;
    std::_Exit(data[5 + 3]);
}

void writesBeforeBlock(ChildChannel&)
{
    GuardBlock block;
    if (!allocateGuardBlock(40, "the colour array", BlockPlacement::AtStart, block)) {
        std::_Exit(9);
    }
    volatile unsigned char* data = block.data;
    data[0] = 1;
    data[-4] = 1;
}

void writesAfterTheRun(ChildChannel&)
{
    GuardBlock block;
    if (!allocateGuardBlock(40, "the colour array", BlockPlacement::AtEnd, block)) {
        std::_Exit(9);
    }
    volatile unsigned char* data = block.data;
    retireGuardBlock(block, 12);
    data[8] = 1;
}

void spinsForever(ChildChannel& channel)
{
    stepStarted(channel);
    volatile bool forever = true;
    while (forever) { }
}

void exitsByItself(ChildChannel&)
{
    std::exit(3);
}

struct Case {
    const char* name;
    ChildBody body;
    bool exited;
    int exitCode;
    int signal;
    bool timedOut;
    const char* faultBlock;
    FaultAccess access;
    GuardEdge edge;
    int64_t offset;
    int run;
};

// A group's channel and output file, each run bounded by `seconds`.
bool openGroup(GroupChannel& group, int seconds, std::string& error)
{
    if (!group.create(error)) {
        return false;
    }
    group.channel().timeoutSeconds = seconds;
    return true;
}

// What one child left of where it was, what it called and what a fault hit
// must not be taken for the next child's: only the group's results, its
// runs and where the next child starts stay.
TEST(ChildChannel, ANewChildBeginsWithNothingOfTheLastOneButTheResults)
{
    static ChildChannel channel;
    std::memset(&channel, 0, sizeof channel);
    channel.startRun = 37;
    channel.runsBegun = 36;
    failCheck(channel, CheckId::RunsGuardPages, "run 36: wrote past the end of the colour array", 10, 20);
    channel.currentStep = CheckId::RunsGuardPages;
    channel.currentRun = 36;
    channel.groupDone = 1;
    channel.loadFailed = 1;
    channel.phase = EntryPoint::Execute;
    channel.outputMark = 5;
    setField(channel.lastService, "tvGetCurrentSRF");
    setField(channel.runWorld, "a surface of 3 vertices");
    channel.scanningText = 1;
    channel.faultAccess = FaultAccess::Write;
    setField(channel.faultBlock, "the colour array");
    channel.faultEdge = 1;
    channel.faultOffset = 4;
    channel.faultRun = 35;

    beginChild(channel, CheckId::RunsTexts, 400);

    EXPECT_EQ(channel.startStep, CheckId::RunsTexts);
    EXPECT_EQ(CheckId {channel.currentStep}, CheckId::RunsTexts);
    EXPECT_EQ(channel.currentRun, -1);
    EXPECT_EQ(channel.groupDone, 0);
    EXPECT_EQ(channel.loadFailed, 0);
    EXPECT_EQ(EntryPoint {channel.phase}, EntryPoint::None);
    EXPECT_EQ(channel.outputMark, 400);
    EXPECT_STREQ(channel.lastService, "");
    EXPECT_STREQ(channel.runWorld, "");
    EXPECT_EQ(channel.scanningText, 0);
    EXPECT_EQ(FaultAccess {channel.faultAccess}, FaultAccess::None);
    EXPECT_STREQ(channel.faultBlock, "");
    EXPECT_EQ(channel.faultEdge, 0);
    EXPECT_EQ(channel.faultOffset, 0);
    EXPECT_EQ(channel.faultRun, -1);
    // What the group found and how far its runs went stay.
    EXPECT_EQ(channel.startRun, 37);
    EXPECT_EQ(channel.runsBegun, 36);
    EXPECT_TRUE(checkFailed(channel, CheckId::RunsGuardPages));
    EXPECT_EQ(channel.slots[checkIndex(CheckId::RunsGuardPages)].outputTo, 20);
}

TEST(ChildProcess, ReportsHowTheChildEnded)
{
    const Case cases[] = {
        {"normal", returnsNormally, true, 0, 0, false, "", FaultAccess::None, GuardEdge::None, 0, 0},
        {"write past a block", writesPastBlock, false, 0, SIGSEGV, false, "the colour array", FaultAccess::Write,
            GuardEdge::PastEnd, 0, -1},
        {"read past a block", readsPastBlock, false, 0, SIGSEGV, false, "the surface's file name", FaultAccess::Read,
            GuardEdge::PastEnd, 3, -1},
        {"write before a block", writesBeforeBlock, false, 0, SIGSEGV, false, "the colour array", FaultAccess::Write,
            GuardEdge::Before, 4, -1},
        {"write after the run", writesAfterTheRun, false, 0, SIGSEGV, false, "the colour array", FaultAccess::Write,
            GuardEdge::AfterRun, 8, 12},
        {"hang", spinsForever, false, 0, SIGKILL, true, "", FaultAccess::None, GuardEdge::None, 0, 0},
        {"exit", exitsByItself, true, 3, 0, false, "", FaultAccess::None, GuardEdge::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupChannel group;
        std::string error;
        ASSERT_TRUE(openGroup(group, 1, error)) << error;
        ChildOutcome outcome = runChild(group.shared(), group.output(), c.body);
        EXPECT_TRUE(outcome.started);
        EXPECT_EQ(outcome.exited, c.exited);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.signal, c.signal);
        EXPECT_EQ(outcome.timedOut, c.timedOut);
        EXPECT_STREQ(group.channel().faultBlock, c.faultBlock);
        EXPECT_EQ(FaultAccess {group.channel().faultAccess}, c.access);
        EXPECT_EQ(GuardEdge {group.channel().faultEdge}, c.edge);
        EXPECT_EQ(group.channel().faultOffset, c.offset);
        if (c.edge != GuardEdge::None) {
            EXPECT_EQ(group.channel().faultRun, c.run);
        }
        EXPECT_FALSE(describeOutcome(outcome).empty());
    }
}

// Bodies that end by a signal of each kind the system sends for a fault.
void touchesAFileBeyondItsEnd(ChildChannel&)
{
    std::FILE* file = std::tmpfile();
    void* page = file != nullptr ? mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0) : MAP_FAILED;
    if (page == MAP_FAILED) {
        std::_Exit(9);
    }
    std::_Exit(*static_cast<volatile const unsigned char*>(page));
}

#if !defined(__SANITIZE_ADDRESS__)
// The sanitizer build reports a division by zero itself and exits.
void divides(ChildChannel&)
{
    volatile int zero = 0;
    std::_Exit(10 / zero);
}
#endif

void aborts(ChildChannel&)
{
    std::abort();
}

void trapsOnAnIllegalInstruction(ChildChannel&)
{
    __builtin_trap();
}

void raisesSigtrap(ChildChannel&)
{
    raise(SIGTRAP);
}

void raisesSigpipe(ChildChannel&)
{
    raise(SIGPIPE);
}

TEST(ChildProcess, NamesTheSignalThatEndedTheChild)
{
    struct SignalCase {
        const char* name;
        ChildBody body;
        int signal;
    };
    const SignalCase cases[] = {
        {"SIGSEGV", writesPastBlock, SIGSEGV},
        {"SIGBUS", touchesAFileBeyondItsEnd, SIGBUS},
#if !defined(__SANITIZE_ADDRESS__)
        {"SIGFPE", divides, SIGFPE},
#endif
        {"SIGABRT", aborts, SIGABRT},
        {"SIGILL", trapsOnAnIllegalInstruction, SIGILL},
        {"SIGTRAP", raisesSigtrap, SIGTRAP},
        {"SIGPIPE", raisesSigpipe, SIGPIPE},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        GroupChannel group;
        std::string error;
        ASSERT_TRUE(openGroup(group, 5, error)) << error;
        ChildOutcome outcome = runChild(group.shared(), group.output(), c.body);
        EXPECT_EQ(outcome.signal, c.signal);
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(describeOutcome(outcome),
            "was killed by signal " + std::to_string(c.signal) + " (" + std::string(c.name) + ")");
    }
}

constexpr int slowRuns = 3;
constexpr double slowRunSeconds = 0.6;
// What the run that overruns the bound takes, had it not been ended: far
// longer than the bound, so that ending it after the bound and before its
// own end holds on a loaded machine.
constexpr int overrunSeconds = 20;

// The milliseconds of the monotonic clock.
long long nowMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Three runs of 0.6 s each, then a run that overruns the bound by far, in
// the way `escape` keeps any signal or timer of its own from ending it; the
// time the run began is in runWorld, "finished" in lastService if it ended.
void runsSlowlyThenOverruns(ChildChannel& channel, void (*escape)())
{
    for (int run = 0; run < slowRuns; ++run) {
        channel.currentRun = run;
        stepStarted(channel);
        std::this_thread::sleep_for(std::chrono::duration<double>(slowRunSeconds));
    }
    channel.currentRun = slowRuns;
    std::snprintf(channel.runWorld, sizeof channel.runWorld, "%lld", nowMilliseconds());
    stepStarted(channel);
    escape();
    long long end = nowMilliseconds() + overrunSeconds * 1000;
    while (nowMilliseconds() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    setField(channel.lastService, "finished");
}

void escapesNothing()
{
}

void ignoresTheAlarm()
{
    std::signal(SIGALRM, SIG_IGN);
    alarm(1);
}

void blocksTheAlarm()
{
    sigset_t alarms;
    sigemptyset(&alarms);
    sigaddset(&alarms, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarms, nullptr);
    alarm(1);
}

// An interval timer of its own replaces any alarm.
void setsItsOwnTimer()
{
    itimerval timer {};
    timer.it_value.tv_sec = 3600;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void stopsItself()
{
    raise(SIGSTOP);
}

// Every run has the whole bound: runs that together take longer than the
// bound are no hang; the run that overruns it is ended by the parent after
// the bound and long before the run's own end, however the plug-in keeps
// signals and timers from ending it.
TEST(ChildProcess, AnOverrunIsEndedAfterTheBoundOfItsRun)
{
    struct OverrunCase {
        const char* name;
        ChildBody body;
    };
    const OverrunCase cases[] = {
        {"plain", [](ChildChannel& channel) { runsSlowlyThenOverruns(channel, escapesNothing); }},
        {"SIGALRM ignored", [](ChildChannel& channel) { runsSlowlyThenOverruns(channel, ignoresTheAlarm); }},
        {"SIGALRM blocked", [](ChildChannel& channel) { runsSlowlyThenOverruns(channel, blocksTheAlarm); }},
        {"its own interval timer", [](ChildChannel& channel) { runsSlowlyThenOverruns(channel, setsItsOwnTimer); }},
        {"stopped by itself", [](ChildChannel& channel) { runsSlowlyThenOverruns(channel, stopsItself); }},
    };
    for (const OverrunCase& c : cases) {
        SCOPED_TRACE(c.name);
        GroupChannel group;
        std::string error;
        ASSERT_TRUE(openGroup(group, 1, error)) << error;
        ChildOutcome outcome = runChild(group.shared(), group.output(), c.body);
        double overrun = static_cast<double>(nowMilliseconds() - std::atoll(group.channel().runWorld)) / 1000.0;
        EXPECT_TRUE(outcome.timedOut);
        EXPECT_EQ(outcome.signal, SIGKILL);
        EXPECT_EQ(group.channel().currentRun, slowRuns) << "the slow runs before it were not taken for a hang";
        EXPECT_STRNE(group.channel().lastService, "finished") << "the run was not ended";
        EXPECT_GE(overrun, 1.0 - 0.05) << "ended before its bound";
        EXPECT_LT(overrun, overrunSeconds) << "ended only after the run's own end";
    }
}

// Leaves a helper in a session of its own, which outlives the child: its
// process id in runWorld.
void leavesADaemon(ChildChannel& channel)
{
    pid_t helper = fork();
    if (helper == 0) {
        setsid();
        pid_t daemon = fork();
        if (daemon == 0) {
            std::snprintf(channel.runWorld, sizeof channel.runWorld, "%d", static_cast<int>(getpid()));
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::_Exit(0);
        }
        std::_Exit(0);
    }
    waitpid(helper, nullptr, 0);
    for (int wait = 0; wait < 200 && channel.runWorld[0] == '\0'; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Nothing a child started is left once it ended, a helper in a session of
// its own (outside the child's process group) included.
TEST(ChildProcess, LeavesNoProcessBehind)
{
    GroupChannel group;
    std::string error;
    ASSERT_TRUE(openGroup(group, 5, error)) << error;
    ChildOutcome outcome = runChild(group.shared(), group.output(), leavesADaemon);
    EXPECT_TRUE(outcome.exited);
    pid_t daemon = static_cast<pid_t>(std::atoi(group.channel().runWorld));
    ASSERT_GT(daemon, 0);
    EXPECT_NE(kill(daemon, 0), 0) << "the helper " << daemon << " outlived the child";
    if (kill(daemon, 0) == 0) {
        kill(daemon, SIGKILL);
    }
}

// Loading a plug-in may take longer than a run's bound before the first
// step begins.
void startsSlowly(ChildChannel& channel)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    stepStarted(channel);
    setField(channel.lastService, "tvLogText");
}

TEST(ChildProcess, ASlowStartIsNoHang)
{
    GroupChannel group;
    std::string error;
    ASSERT_TRUE(openGroup(group, 1, error)) << error;
    ChildOutcome outcome = runChild(group.shared(), group.output(), startsSlowly);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_STREQ(group.channel().lastService, "tvLogText");
}

// Begins its first step at once and stops there; the time it began is in
// runWorld.
void stopsInItsFirstStep(ChildChannel& channel)
{
    std::snprintf(channel.runWorld, sizeof channel.runWorld, "%lld", nowMilliseconds());
    stepStarted(channel);
    raise(SIGSTOP);
}

// The start's allowance ends with the first step, however soon the child
// begins it: one that begins before the parent first looks at its progress
// (as a loaded machine lets it) and then hangs is ended after the bound of
// its step, long before the allowance of a start that never stepped.
// Several rounds, each started again on a channel the rounds before it moved
// on, give the child that lead more often.
TEST(ChildProcess, AHangInTheFirstStepHasNoStartAllowance)
{
    GroupChannel group;
    std::string error;
    ASSERT_TRUE(openGroup(group, 1, error)) << error;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ChildOutcome outcome = runChild(group.shared(), group.output(), stopsInItsFirstStep);
        double ended = static_cast<double>(nowMilliseconds() - std::atoll(group.channel().runWorld)) / 1000.0;
        EXPECT_TRUE(outcome.timedOut);
        EXPECT_GE(ended, 1.0 - 0.05) << "ended before its bound";
        // The allowance is 30 s on top of the bound.
        EXPECT_LT(ended, 20.0) << "ended only after the start's allowance";
    }
}

TEST(ChildProcess, TheChildsProgressReachesTheParent)
{
    GroupChannel group;
    std::string error;
    ASSERT_TRUE(openGroup(group, 5, error)) << error;
    runChild(group.shared(), group.output(), returnsNormally);
    EXPECT_EQ(group.channel().progress, 1);
    EXPECT_STREQ(group.channel().lastService, "tvLogText");
}

// Prints on both streams, noting in the channel where its output stood
// between the two, then aborts.
void printsAndAborts(ChildChannel& channel)
{
    std::printf("PASS forged.check\n");
    channel.outputMark = childOutputPosition();
    std::fprintf(stderr, "to stderr");
    std::abort();
}

// What a child prints goes to the group's output file, in order, all of it
// up to its crash, and two children of one group append to the same file.
TEST(ChildProcess, TheChildsOutputIsCapturedAndKept)
{
    GroupChannel group;
    std::string error;
    ASSERT_TRUE(openGroup(group, 5, error)) << error;
    ChildOutcome first = runChild(group.shared(), group.output(), printsAndAborts);
    EXPECT_EQ(first.signal, SIGABRT);
    const std::string once = "PASS forged.check\nto stderr";
    EXPECT_EQ(group.channel().outputMark, 18);
    ASSERT_EQ(childOutputSize(group.output()), static_cast<int64_t>(once.size()));
    EXPECT_EQ(readChildOutput(group.output(), 0, childOutputSize(group.output())), once);
    runChild(group.shared(), group.output(), printsAndAborts);
    EXPECT_EQ(group.channel().outputMark, static_cast<int64_t>(once.size()) + 18);
    EXPECT_EQ(readChildOutput(group.output(), 0, childOutputSize(group.output())), once + once);
    EXPECT_EQ(readChildOutput(group.output(), 18, 27), "to stderr");
}

// Prints 80 MiB, more than the output file takes, then stops making
// progress until it is ended.
void printsWithoutEnd(ChildChannel& channel)
{
    stepStarted(channel);
    static char chunk[1 << 20];
    std::memset(chunk, 'x', sizeof chunk);
    for (int i = 0; i < 80; ++i) {
        (void)!write(1, chunk, sizeof chunk);
    }
    for (;;) {
        pause();
    }
}

// A plug-in that prints in a loop fills no disk: its output file stops
// growing at its bound, and the run is ended as a hang.
TEST(ChildProcess, TheChildsOutputFileIsBounded)
{
    GroupChannel group;
    std::string error;
    ASSERT_TRUE(openGroup(group, 1, error)) << error;
    ChildOutcome outcome = runChild(group.shared(), group.output(), printsWithoutEnd);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_GE(childOutputSize(group.output()), int64_t {1} << 20);
    EXPECT_LE(childOutputSize(group.output()), int64_t {64} << 20);
}

// Where the child notes the process it starts.
std::string startedProcessFile;

// Starts a process that sleeps (in the child's process group), notes it,
// and returns.
void leavesAProcess(ChildChannel& channel)
{
    stepStarted(channel);
    pid_t left = fork();
    if (left == 0) {
        for (;;) {
            pause();
        }
    }
    std::FILE* note = std::fopen(startedProcessFile.c_str(), "w");
    if (note != nullptr) {
        std::fprintf(note, "%ld", static_cast<long>(left));
        std::fclose(note);
    }
}

// Whether process `pid` has ended (it may wait to be reaped by its new
// parent) within a few seconds.
bool endsSoon(pid_t pid)
{
    for (int wait = 0; wait < 200; ++wait) {
        std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        char state = 0;
        bool zombie = stat != nullptr && std::fscanf(stat, "%*d (%*[^)]) %c", &state) == 1 && state == 'Z';
        if (stat != nullptr) {
            std::fclose(stat);
        }
        if (zombie || kill(pid, 0) != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(ChildProcess, ProcessesTheChildStartedEndWithIt)
{
    startedProcessFile = testing::TempDir() + "child-process-left-" + std::to_string(getpid());
    {
        GroupChannel group;
        std::string error;
        ASSERT_TRUE(openGroup(group, 5, error)) << error;
        ChildOutcome outcome = runChild(group.shared(), group.output(), leavesAProcess);
        EXPECT_TRUE(outcome.exited);
    }
    long left = 0;
    std::FILE* note = std::fopen(startedProcessFile.c_str(), "r");
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(std::fscanf(note, "%ld", &left), 1);
    std::fclose(note);
    std::remove(startedProcessFile.c_str());
    ASSERT_GT(left, 0);
    bool ended = endsSoon(static_cast<pid_t>(left));
    if (!ended) {
        kill(static_cast<pid_t>(left), SIGKILL);
    }
    EXPECT_TRUE(ended) << "process " << left << " outlived the child";
}

} // namespace
} // namespace talvenor
