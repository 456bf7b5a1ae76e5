// Running the checks of one group in child processes: a new child after
// each abnormal end, from the step (or run) after the one that ended it,
// until the group is done or gives up; and the trial load that tells an
// unusable plug-in before any group runs.
#ifndef TALVENOR_HOST_VALIDATE_GROUP_RUNNER_H
#define TALVENOR_HOST_VALIDATE_GROUP_RUNNER_H

#include <string>

#include "host/validate/child_process.h"
#include "host/validate/validate_options.h"
#include "host/validate/validation_transcript.h"

namespace talvenor {

// How a group's run ended.
enum class GroupEnd {
    Finished,
    Stopped,     // gave up its remaining steps; they are skipped
    StopAll,     // the plug-in cannot even be loaded without crashing: no group can run
    Unusable,    // the plug-in cannot be loaded: the input is unusable (the channel's loadError says why)
    Interrupted, // the validation was interrupted
};

// Writes into the group's channel what its children need: the options,
// `group` and the plug-in file.
void prepareGroup(
    ChildChannel& channel, const ValidateOptions& options, CheckGroup group, const std::string& pluginFile);

// Runs the channel's group, each finding in its check's slot; `stopCause`
// says why no further group can run (StopAll), `abnormalEnds` counts the
// children that ended abnormally.
GroupEnd runGroup(GroupChannel& group, std::string& stopCause, int& abnormalEnds, ValidationTranscript& transcript);

// Marks every check of the channel's group not settled yet as skipped for
// `cause`.
void skipRest(ChildChannel& channel, const std::string& cause);

// How trying to load the plug-in went.
enum class LoadTrial { Loads, Unusable, NotTried };

// Whether the plug-in's module can be loaded, tried in a child process: one
// that cannot is unusable input, said once instead of failing every check.
// A module that crashes or hangs as it is loaded does load: its groups
// report that. Unusable or NotTried, with the reason in `error`.
LoadTrial tryLoading(const std::string& pluginFile, int timeoutSeconds, std::string& error);

// The units of work of a group (a run, or a check without runs), and the
// units begun so far as the channel shows them.
int groupUnits(const ChildChannel& channel, const CheckId* steps, int stepCount);
int groupPosition(const ChildChannel& channel, const CheckId* steps, int stepCount);

// The units of every group the options select.
int validationUnits(const ValidateOptions& options);

} // namespace talvenor

#endif
