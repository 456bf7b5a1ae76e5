// The validator's child processes on Windows: the program starts itself
// again, its channel named apart from its command line, and the parent learns how the
// child ended: the exception by its code and name, a hang ended within its
// run's bound and the stated slack (the parent watches the progress of
// every run), a slow start no hang.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <thread>

#include "host/validate/child_process.h"
#include "host/validate/guard_block.h"
#include "host/validate/work_folder.h"

namespace talvenor {
namespace {

// The child's bodies, chosen by the channel's group field.
enum Body : int32_t {
    writesPastBlock,
    divides,
    trapsOnAnIllegalInstruction,
    runsSlowlyThenOverruns,
    startsSlowly,
    breaksIntoADebugger,
    hangsInItsFirstStep,
    tellsWhatItWasGiven
};

constexpr int slowRuns = 3;
constexpr DWORD slowRunMilliseconds = 600;
// What the run that overruns the bound takes, had it not been ended: far
// longer than the bound, so that ending it after the bound and before its
// own end holds on a loaded machine.
constexpr DWORD overrunMilliseconds = 20000;

// A hash of the process's environment, whatever the order of its
// variables (wine puts some of its own elsewhere in a child's block).
int64_t environmentHash()
{
    wchar_t* block = GetEnvironmentStringsW();
    uint64_t sum = 0;
    for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        uint64_t hash = 14695981039346656037ull;
        for (const wchar_t* at = entry; *at != L'\0'; ++at) {
            hash = (hash ^ static_cast<uint64_t>(*at)) * 1099511628211ull;
        }
        sum += hash;
    }
    FreeEnvironmentStringsW(block);
    return static_cast<int64_t>(sum);
}

void runBody(ChildChannel& channel)
{
    switch (static_cast<int>(channel.group)) {
    case writesPastBlock: {
        GuardBlock block;
        if (allocateGuardBlock(40, "the colour array", block)) {
            volatile unsigned char* data = block.data;
            data[40] = 1;
        }
        break;
    }
    case divides: {
        volatile int zero = 0;
        channel.currentRun = 10 / zero;
        break;
    }
    case breaksIntoADebugger:
        __asm__ volatile("int3");
        break;
    case trapsOnAnIllegalInstruction:
        __builtin_trap();
    case runsSlowlyThenOverruns: {
        for (int run = 0; run < slowRuns; ++run) {
            channel.currentRun = run;
            stepStarted(channel);
            Sleep(slowRunMilliseconds);
        }
        channel.currentRun = slowRuns;
        std::snprintf(channel.runWorld, sizeof channel.runWorld, "%llu", GetTickCount64());
        stepStarted(channel);
        Sleep(overrunMilliseconds);
        setField(channel.lastService, "finished");
        break;
    }
    case hangsInItsFirstStep:
        std::snprintf(channel.runWorld, sizeof channel.runWorld, "%llu", GetTickCount64());
        stepStarted(channel);
        Sleep(overrunMilliseconds);
        setField(channel.lastService, "finished");
        break;
    case tellsWhatItWasGiven:
        setField(channel.loadError, GetCommandLineA());
        channel.heapTotalGrowth = environmentHash();
        break;
    case startsSlowly:
        Sleep(2000);
        stepStarted(channel);
        setField(channel.lastService, "tvLogText");
        break;
    default:
        break;
    }
}

ChildOutcome runBodyInChild(Body body, int timeoutSeconds, SharedChannel& shared)
{
    std::string error;
    EXPECT_TRUE(createSharedChannel(shared, error)) << error;
    shared.channel->group = static_cast<CheckGroup>(body);
    shared.channel->timeoutSeconds = timeoutSeconds;
    ChildOutput output;
    EXPECT_TRUE(createChildOutput(output, error)) << error;
    ChildOutcome outcome = runChild(shared, output, runBody);
    releaseChildOutput(output);
    return outcome;
}

TEST(ValidatorChildProcess, NamesTheExceptionThatEndedTheChild)
{
    struct Case {
        Body body;
        uint32_t code;
        const char* description;
    };
    const Case cases[] = {
        {writesPastBlock, 0xC0000005u, "was ended by exception 0xC0000005 (access violation)"},
        {divides, 0xC0000094u, "was ended by exception 0xC0000094 (integer division by zero)"},
        {trapsOnAnIllegalInstruction, 0xC000001Du, "was ended by exception 0xC000001D (illegal instruction)"},
        // Ended at once by the validator's handler: no debugger is started.
        {breaksIntoADebugger, 0x80000003u, "was ended by exception 0x80000003 (breakpoint)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        SharedChannel shared;
        ChildOutcome outcome = runBodyInChild(c.body, 10, shared);
        EXPECT_TRUE(outcome.started);
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.exceptionCode, c.code);
        EXPECT_EQ(describeOutcome(outcome), c.description);
        if (c.body == writesPastBlock) {
            EXPECT_STREQ(shared.channel->faultBlock, "the colour array");
            EXPECT_TRUE(shared.channel->faultAccess == FaultAccess::Write);
        }
        releaseSharedChannel(shared);
    }
}

// The run that overruns the bound is ended after the bound and long before
// its own end; the slow runs before it are no hang.
TEST(ValidatorChildProcess, AnOverrunIsEndedAfterTheBoundOfItsRun)
{
    SharedChannel shared;
    ChildOutcome outcome = runBodyInChild(runsSlowlyThenOverruns, 1, shared);
    ULONGLONG ended = GetTickCount64();
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(shared.channel->currentRun, slowRuns) << "the slow runs before it were not taken for a hang";
    EXPECT_STRNE(shared.channel->lastService, "finished") << "the run was not ended";
    double overrun = static_cast<double>(ended - std::strtoull(shared.channel->runWorld, nullptr, 10)) / 1000.0;
    EXPECT_GE(overrun, 1.0 - 0.05) << "ended before its bound";
    EXPECT_LT(overrun, overrunMilliseconds / 1000.0) << "ended only after the run's own end";
    releaseSharedChannel(shared);
}

TEST(ValidatorChildProcess, ASlowStartIsNoHang)
{
    SharedChannel shared;
    ChildOutcome outcome = runBodyInChild(startsSlowly, 1, shared);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_STREQ(shared.channel->lastService, "tvLogText");
    releaseSharedChannel(shared);
}

// The start's allowance ends with the first step, however soon the child
// begins it: a hang in that step is ended after the step's bound.
TEST(ValidatorChildProcess, AHangInTheFirstStepHasNoStartAllowance)
{
    SharedChannel shared;
    ChildOutcome outcome = runBodyInChild(hangsInItsFirstStep, 1, shared);
    ULONGLONG ended = GetTickCount64();
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_STRNE(shared.channel->lastService, "finished") << "the step was not ended";
    double overrun = static_cast<double>(ended - std::strtoull(shared.channel->runWorld, nullptr, 10)) / 1000.0;
    EXPECT_GE(overrun, 1.0 - 0.05) << "ended before its bound";
    EXPECT_LT(overrun, overrunMilliseconds / 1000.0) << "ended only after the start's allowance";
    releaseSharedChannel(shared);
}

// The child is started as a session with no options would be: its command
// line is the program's name alone (nothing a plug-in could take for a
// sign of a validation), its environment the validator's own.
TEST(ValidatorChildProcess, IsGivenNothingButTheProgramsName)
{
    SharedChannel shared;
    ChildOutcome outcome = runBodyInChild(tellsWhatItWasGiven, 10, shared);
    EXPECT_TRUE(outcome.exited);
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    ASSERT_TRUE(length > 0 && length < sizeof program);
    EXPECT_EQ(std::string(shared.channel->loadError), "\"" + std::string(program) + "\"");
    EXPECT_EQ(shared.channel->heapTotalGrowth, environmentHash());
    // This process is no child: no channel is named for it.
    EXPECT_EQ(validationChildChannel(), "");
    releaseSharedChannel(shared);
}

// A file held open without leave to delete it, as an ended child's may be
// for a moment after it ended.
HANDLE holdOpen(const std::filesystem::path& path)
{
    return CreateFileW(
        path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(ValidatorWorkFolder, AFileHeldAMomentLongerIsWaitedFor)
{
    WorkFolder folder;
    std::string error;
    ASSERT_TRUE(folder.enter(error)) << error;
    std::filesystem::path made = folder.path();
    HANDLE held = holdOpen(made / "held.txt");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread closer([held] {
        Sleep(300);
        CloseHandle(held);
    });
    bool left = folder.leave(error, 20000);
    closer.join();
    EXPECT_TRUE(left) << error;
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_FALSE(workFolderLeftBehind());
}

TEST(ValidatorWorkFolder, AFolderThatCannotBeRemovedIsSaidInWords)
{
    WorkFolder folder;
    std::string error;
    ASSERT_TRUE(folder.enter(error)) << error;
    std::filesystem::path made = folder.path();
    HANDLE held = holdOpen(made / "held.txt");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(folder.leave(error, 200));
    EXPECT_NE(error.find("cannot remove the validation's folder"), std::string::npos) << error;
    EXPECT_NE(error.find(made.filename().string()), std::string::npos) << error;
    EXPECT_TRUE(workFolderLeftBehind());
    CloseHandle(held);
    std::error_code code;
    std::filesystem::remove_all(made, code);
}

} // namespace
} // namespace talvenor

int main(int argc, char** argv)
{
    if (std::string channel = talvenor::validationChildChannel(); !channel.empty()) {
        return talvenor::runChildProcess(channel.c_str(), talvenor::runBody);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
