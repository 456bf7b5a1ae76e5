// The checks themselves, as they run in a child process: one group at a
// time, from the step and run the channel names, each result written into
// the channel's slot for its check.
#ifndef TALVENOR_HOST_VALIDATE_CHECKS_H
#define TALVENOR_HOST_VALIDATE_CHECKS_H

#include <cstdint>

#include "host/validate/child_channel.h"

namespace talvenor {

// Heap a single run may keep before runs.heap fails, unless told otherwise.
constexpr int64_t defaultRunHeapBound = 1024 * 1024;
// Heap that 1,000 make-and-end cycles of tools may keep.
constexpr int64_t objectCyclesHeapBound = 64 * 1024;
constexpr int objectCycles = 1000;

// Loads the plug-in named in the channel and runs the checks of the
// channel's group, from its start step on (none with loadOnly); sets
// groupDone at the end, loadFailed when the module cannot be loaded.
void runCheckGroup(ChildChannel& channel);

// The steps of `group`, in order (the first check each step settles).
int groupSteps(CheckGroup group, CheckId* steps, int capacity);

// The runs the routine of `step` makes (the channel's runs or edge runs);
// 0 for a check without runs.
int stepRunCount(CheckId step, const ChildChannel& channel);

} // namespace talvenor

#endif
