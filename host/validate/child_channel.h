// The record a validating parent shares with the child process that runs
// one group of checks: what to run, how far the child got, what it called
// last, what a fault hit, and each check's result. Plain data in memory both
// processes map, so it survives the child's crash or its being killed.
#ifndef TALVENOR_HOST_VALIDATE_CHILD_CHANNEL_H
#define TALVENOR_HOST_VALIDATE_CHILD_CHANNEL_H

#include <cstddef>
#include <cstdint>

#include "host/validate/check_list.h"

namespace talvenor {

enum CheckState : int32_t { checkNotRun = 0, checkPassed = 1, checkFailed = 2 };

struct CheckSlot {
    int32_t state;
    char detail[480]; // what was seen, for a failure
};

enum FaultAccess : int32_t { faultNone = 0, faultRead = 1, faultWrite = 2, faultUnknownAccess = 3 };

struct ChildChannel {
    // Written by the parent before the child starts.
    uint64_t seed;
    int32_t runs;           // runs of the hostile-host sequence
    int32_t edgeRuns;       // runs of each edge check
    int32_t timeoutSeconds; // a run (or a check without runs) longer than this is a hang
    int64_t runHeapBound;   // heap growth a run may show
    int32_t group;
    int32_t startStep; // the check whose routine the child begins with
    int32_t startRun;  // the run it begins with, in a check with runs
    char pluginPath[1024];

    // Written by the child as it goes.
    volatile int32_t progress; // changes at every step and run; the parent watches it
    volatile int32_t currentStep;
    volatile int32_t currentRun; // -1 outside runs
    volatile int32_t groupDone;
    char runWorld[200];            // the current run's world, for reports
    char lastService[48];          // the last host service the plug-in called
    volatile int32_t scanningText; // set while the host scans a text the plug-in passed
    char scanningService[48];

    // Written by the child's fault handler.
    volatile int32_t faultAccess;
    char faultBlock[48];
    uint64_t faultPastEnd;

    // The sequence of runs: heap growth a run.
    int64_t heapLargestGrowth;
    int32_t heapLargestRun;
    int32_t heapRunsMeasured;
    int64_t heapTotalGrowth;

    CheckSlot slots[checkCount];
};

// Copies `text` into a fixed field, cut to fit and always terminated.
template <size_t size> void setField(char (&field)[size], const char* text)
{
    size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < size; ++i) {
        field[i] = text[i];
    }
    field[i] = '\0';
}

} // namespace talvenor

#endif
