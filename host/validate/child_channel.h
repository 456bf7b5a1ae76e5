// The record a validating parent shares with the child process that runs
// one group of checks: what to run, how far the child got, what it called
// last, what a fault hit, and each check's result. Plain data in memory both
// processes map, so it survives the child's crash or its being killed.
#ifndef TALVENOR_HOST_VALIDATE_CHILD_CHANNEL_H
#define TALVENOR_HOST_VALIDATE_CHILD_CHANNEL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/loader/tool_abi.h"
#include "host/validate/check_list.h"

namespace talvenor {

// Skipped: not finished because its group stopped (the detail says why).
enum class CheckState : int32_t { NotRun = 0, Passed = 1, Failed = 2, Skipped = 3 };

struct CheckSlot {
    CheckState state;
    // What was seen, for a failure: room for a refused write's list of the
    // others (plugin_watch.h) beside two paths and the run's world.
    char detail[1024];
    // What the child processes printed during the step or run that failed,
    // as a range of the group's output file; empty when outputTo <= outputFrom.
    int64_t outputFrom;
    int64_t outputTo;
};

enum class FaultAccess : int32_t { None = 0, Read = 1, Write = 2, Unknown = 3 };

struct ChildChannel {
    // Written by the parent before the child starts.
    uint64_t seed;
    int32_t runs;           // runs of the hostile-host sequence
    int32_t edgeRuns;       // runs of each edge check
    int32_t timeoutSeconds; // a run (or a check without runs) longer than this is a hang
    int64_t runHeapBound;   // heap growth a run may show
    CheckGroup group;
    int32_t loadOnly;  // only load the module, to see whether it can be (before the groups)
    CheckId startStep; // the check whose routine the child begins with
    int32_t startRun;  // the run it begins with, in a check with runs
    char pluginPath[1024];
    char transcriptPath[1024]; // the transcript's temporary file to add to; empty: none

    // Written by the child as it goes.
    int64_t childPid;          // natively the child's own process id, set as it starts (a fork of it is another)
    volatile int32_t progress; // changes at every step and run; the parent watches it
    volatile CheckId currentStep;
    volatile int32_t currentRun; // -1 outside runs
    volatile int32_t groupDone;
    volatile int32_t runsBegun; // runs begun by the group's child processes together
    // A fault signal whose handler the plug-in replaced natively, on Windows
    // the call by which it installed an exception handler of its own; not
    // reported yet.
    char replacedHandler[48];
    volatile int32_t abortCalled;     // the plug-in called abort()
    volatile int32_t toolUnavailable; // the tool run answers isAvailable false (the host would never run it)
    volatile int32_t loadFailed;      // the module could not be loaded (not a crash): unusable input
    char loadError[400];
    volatile EntryPoint phase;     // the plug-in's entry point the child is in, if any
    int64_t outputMark;            // size of the output file when the current step or run began
    char runWorld[200];            // the current run's world, for reports
    char lastService[48];          // the last host service the plug-in called in this phase
    volatile int32_t scanningText; // set while the host scans a text the plug-in passed
    char scanningService[48];

    char transcriptProblem[200]; // why the child could not write the transcript

    // Written by the child's fault handler.
    volatile FaultAccess faultAccess;
    char faultBlock[48]; // the guard block hit, or empty
    int32_t faultEdge;   // a GuardEdge: before it, past its end, after its run
    int64_t faultOffset; // as GuardHit::offset
    int32_t faultRun;    // the run a retired block belonged to

    // The sequence of runs: heap growth a run.
    int64_t heapLargestGrowth;
    int32_t heapLargestRun;
    int32_t heapRunsMeasured;
    int64_t heapTotalGrowth;
    // The private bytes' growth a run, where they are a measure of their own
    // (natively): privateRunsMeasured 0 where they are not.
    int64_t privateLargestGrowth;
    int32_t privateLargestRun;
    int32_t privateRunsMeasured;
    // The heap's steady growth over the later runs (heap_trend.h), where it
    // is judged: the least-squares slope over runs heapSlopeFrom to
    // heapSlopeTo; heapSlopeJudged 0 where it is not.
    int64_t heapSlope;
    int32_t heapSlopeFrom;
    int32_t heapSlopeTo;
    int32_t heapSlopeJudged;

    // The sequence of runs: blocks the plug-in kept without handing them over.
    int32_t leakRuns;
    int64_t leakBlocks;
    int64_t leakBytes;

    // How the child's writes are kept in its folder, for the report.
    char confinement[256];

    CheckSlot slots[checkCount];
};

// Said beside every run finding of a tool whose isAvailable answers false:
// the validator runs it all the same, which the host never does.
constexpr const char* unavailableToolNote = "isAvailable answers false: the host never runs this tool";

// Copies `text` into a fixed field, cut to fit and always terminated.
template <size_t size> void setField(char (&field)[size], const char* text)
{
    size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < size; ++i) {
        field[i] = text[i];
    }
    field[i] = '\0';
}

// Readies the channel for a new child that begins with `step` (at the
// channel's startRun): clears what the last child left of where it was,
// what it called and what a fault hit, keeping the group's results;
// `outputMark` is the output file's size now.
inline void beginChild(ChildChannel& channel, CheckId step, int64_t outputMark)
{
    channel.startStep = step;
    channel.currentStep = step;
    channel.currentRun = -1;
    channel.groupDone = 0;
    channel.loadFailed = 0;
    channel.phase = EntryPoint::None;
    channel.outputMark = outputMark;
    channel.lastService[0] = '\0';
    channel.runWorld[0] = '\0';
    channel.scanningText = 0;
    channel.faultAccess = FaultAccess::None;
    channel.faultBlock[0] = '\0';
    channel.faultEdge = 0;
    channel.faultOffset = 0;
    channel.faultRun = -1;
    channel.abortCalled = 0;
    channel.replacedHandler[0] = '\0';
}

// Fails `check` with `detail`, the output printed from `outputFrom` to
// `outputTo` belonging to it; the first failure of a check is the one kept.
// True when this one was.
inline bool failCheck(
    ChildChannel& channel, CheckId check, const std::string& detail, int64_t outputFrom = 0, int64_t outputTo = 0)
{
    CheckSlot& slot = channel.slots[checkIndex(check)];
    if (slot.state == CheckState::Failed) {
        return false;
    }
    slot.state = CheckState::Failed;
    setField(slot.detail, detail.c_str());
    slot.outputFrom = outputFrom;
    slot.outputTo = outputTo;
    return true;
}

// Marks `check` not finished, for `cause`, unless it is settled already.
inline void skipCheck(ChildChannel& channel, CheckId check, const std::string& cause)
{
    CheckSlot& slot = channel.slots[checkIndex(check)];
    if (slot.state == CheckState::NotRun) {
        slot.state = CheckState::Skipped;
        setField(slot.detail, cause.c_str());
    }
}

// Passes `check` unless it has already failed.
inline void passCheck(ChildChannel& channel, CheckId check)
{
    CheckSlot& slot = channel.slots[checkIndex(check)];
    if (slot.state == CheckState::NotRun) {
        slot.state = CheckState::Passed;
    }
}

// Passes every check that the routine of `step` settles, but those failed.
inline void passStep(ChildChannel& channel, CheckId step)
{
    for (int i = 0; i < checkCount; ++i) {
        if (checkInfo(checkAt(i)).step == step) {
            passCheck(channel, checkAt(i));
        }
    }
}

inline bool checkFailed(const ChildChannel& channel, CheckId check)
{
    return channel.slots[checkIndex(check)].state == CheckState::Failed;
}

} // namespace talvenor

#endif
