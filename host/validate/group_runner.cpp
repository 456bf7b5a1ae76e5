/*
 * Runs a group's checks in a series of child processes that share one channel with the parent. The
 * parent writes the options and the place to start; when the child ends, it reads back how far the
 * child got and what went wrong. runGroup repeats this, turning each abnormal end into a failed
 * check and choosing where the next child resumes, so prepareGroup has to fill the channel first.
 * The unit counts at the end express the same steps and runs as amounts of work, planned and
 * begun.
 */
#include "host/validate/group_runner.h"

#include <algorithm>
#include <string>

#include "host/validate/check_list.h"
#include "host/validate/checks.h"
#include "host/validate/guard_block.h"

namespace talvenor {

namespace {

// A group gives up its remaining steps after this many hangs (each costs the
// bound) or this many other abnormal ends (each costs a new process).
constexpr int hangsPerGroup = 2;
constexpr int crashesPerGroup = 25;

std::string accessText(FaultAccess access)
{
    switch (access) {
    case FaultAccess::Read:
        return "read";
    case FaultAccess::Write:
        return "wrote";
    default:
        return "touched";
    }
}

// Where a fault in a guard block's pages hit: the block, the edge and the
// offset.
std::string guardFaultText(const ChildChannel& channel)
{
    std::string block = channel.faultBlock;
    int64_t offset = channel.faultOffset;
    switch (GuardEdge {channel.faultEdge}) {
    case GuardEdge::Before:
        return "before the start of " + block + " (" + std::to_string(offset) + (offset == 1 ? " byte" : " bytes") +
               " before its first byte)";
    case GuardEdge::AfterRun:
        // The offset into a retired block is signed: 12 reads "offset 12", while -3 reads "3 bytes
        // before its first byte".
        return block + " of run " + std::to_string(channel.faultRun) + " after that run ended (" +
               (offset >= 0 ? "offset " + std::to_string(offset)
                            : std::to_string(-offset) + " bytes before its first byte") +
               ")";
    default:
        return "past the end of " + block + " (" +
               (offset == 0 ? std::string("its first byte after the end")
                            : std::to_string(offset) + " bytes after the end") +
               ")";
    }
}

// Where in the plug-in the child was.
std::string phaseText(const ChildChannel& channel)
{
    return entryPointNames(channel.phase).validatorWords;
}

// Fills the slot of the check that a child's abnormal end belongs to, with
// what the child printed since its step or run began; returns that check,
// and the words of the finding in `words`.
CheckId recordAbnormalEnd(
    ChildChannel& channel, const ChildOutcome& outcome, const ChildOutput& output, std::string& words)
{
    CheckId step = channel.currentStep;
    int run = channel.currentRun;
    bool runs = step == CheckId::RunsGuardPages;
    std::string what;
    CheckId check = step;
    std::string phase = phaseText(channel);
    // The most specific cause comes first: a named guard block, then a text being scanned, then
    // the time bound, and only then a plain crash or exit. The single step RunsGuardPages stands
    // for several checks, so there the cause also picks the check that fails: a timeout in run 17
    // goes to RunsTimeBound, whereas a timeout in any other step fails that step itself.
    if (channel.faultBlock[0] != '\0') {
        what = accessText(channel.faultAccess) + " " + guardFaultText(channel) + " " + phase;
        check = runs ? CheckId::RunsGuardPages : step;
    } else if (channel.scanningText != 0) {
        what = std::string("a text passed to ") + channel.scanningService + " " + phase +
               " runs into memory that is not there";
        check = runs ? CheckId::RunsTexts : step;
    } else if (outcome.timedOut) {
        what = "did not end within " + std::to_string(channel.timeoutSeconds) + " s " + phase;
        check = runs ? CheckId::RunsTimeBound : step;
    } else {
        what = std::string(channel.abortCalled != 0 ? "the plug-in called abort() "
                           : outcome.exited         ? "the plug-in ended the process "
                                                    : "the plug-in crashed ") +
               phase;
        check = runs ? CheckId::RunsComplete : step;
    }
    // A negative run means that no run was under way, so the run's number, the tool note and the
    // world are left out.
    std::string detail = (run >= 0 ? "run " + std::to_string(run) + ": " : "") + what + "; the child process " +
                         describeOutcome(outcome) + "; last host service called: " +
                         (channel.lastService[0] != '\0' ? channel.lastService : "none");
    if (run >= 0 && channel.toolUnavailable != 0) {
        detail += std::string("; ") + unavailableToolNote;
    }
    if (run >= 0 && channel.runWorld[0] != '\0') {
        detail += "; " + std::string(channel.runWorld);
    }
    // The finding gets the stretch of output from the mark to the present end, not what earlier
    // steps printed.
    failCheck(channel, check, detail, channel.outputMark, childOutputSize(output));
    words = detail;
    return check;
}

} // namespace

void prepareGroup(
    ChildChannel& channel, const ValidateOptions& options, CheckGroup group, const std::string& pluginFile)
{
    channel.seed = options.seed;
    channel.runs = options.runs;
    channel.edgeRuns = edgeRunCount(options.runs);
    channel.timeoutSeconds = options.timeoutSeconds;
    channel.runHeapBound = options.runHeapBound;
    channel.group = group;
    setField(channel.pluginPath, pluginFile.c_str());
}

void skipRest(ChildChannel& channel, const std::string& cause)
{
    // Goes through the whole check list, not the group's steps, because a step can settle checks
    // that are not steps of their own. Settled checks are not filtered out here; that is left to
    // skipCheck.
    for (int i = 0; i < checkCount; ++i) {
        if (checkInfo(checkAt(i)).group == channel.group) {
            skipCheck(channel, checkAt(i), cause);
        }
    }
}

GroupEnd runGroup(GroupChannel& group, std::string& stopCause, int& abnormalEnds, ValidationTranscript& transcript)
{
    ChildChannel& channel = group.channel();
    ChildOutput& output = group.output();
    CheckId steps[checkCount];
    int stepCount = groupSteps(channel.group, steps, checkCount);
    int nextStep = 0;
    int hangs = 0;
    int crashes = 0;
    abnormalEnds = 0;
    while (nextStep < stepCount) {
        beginChild(channel, steps[nextStep], childOutputSize(output));
        transcript.prepare(channel);
        ChildOutcome outcome = runChild(group.shared(), output, runCheckGroup);
        if (outcome.interrupted) {
            return GroupEnd::Interrupted;
        }
        if (!outcome.started) {
            // The step that could not start is failed before the rest is skipped, so that it
            // carries the actual error.
            failCheck(channel, steps[nextStep], "not run: " + outcome.error);
            skipRest(channel, "the child process could not be started");
            return GroupEnd::Stopped;
        }
        if (channel.loadFailed != 0) {
            return GroupEnd::Unusable;
        }
        // An exit code of 0 is not enough: a plug-in that calls exit(0) in the middle of a check
        // ends the child the same way. Only groupDone shows that the child reached the end of its
        // group.
        if (outcome.exited && outcome.exitCode == 0 && channel.groupDone != 0) {
            transcript.childEnded(channel, std::string());
            return GroupEnd::Finished;
        }
        std::string words;
        CheckId blamed = recordAbnormalEnd(channel, outcome, output, words);
        transcript.childEnded(channel, words);
        ++abnormalEnds;
        // Each new child would load the module again and end in the same phase, so no further
        // group is tried.
        if (channel.phase == EntryPoint::Loading) {
            stopCause = "the plug-in " + std::string(outcome.timedOut ? "hangs" : "ends the process") +
                        " as its module is loaded; see " + checkInfo(blamed).name;
            skipRest(channel, stopCause);
            return GroupEnd::StopAll;
        }
        CheckId step = channel.currentStep;
        int run = channel.currentRun;
        // One child works through several steps, so the step that ended it can lie well past the
        // one it was started with. The steps between are not run again.
        while (nextStep < stepCount && steps[nextStep] != step) {
            ++nextStep;
        }
        // The sequence of runs goes on after the run that ended the child;
        // any other step is settled by its first failure.
        int lastRun = channel.runs - 1;
        // With 100 runs, a crash in run 17 keeps the same step and starts the next child at run
        // 18. A crash in run 99, or one outside a run, moves on to the next step instead.
        if (step == CheckId::RunsGuardPages && run >= 0 && run < lastRun) {
            channel.startRun = run + 1;
        } else {
            // Cleared so that the next child does not begin with a run number left over from this
            // step.
            channel.startRun = 0;
            ++nextStep;
            // No further child will enter the sequence of runs, so the parent closes the step
            // itself.
            if (step == CheckId::RunsGuardPages) {
                passStep(channel, step);
            }
        }
        // Only the counter for this kind of end goes up, so hangs and crashes have separate
        // limits: the second hang gives up even if there was no crash before it.
        bool giveUp = outcome.timedOut ? ++hangs >= hangsPerGroup : ++crashes >= crashesPerGroup;
        // When the last step has just been settled nothing remains to skip, and the group counts
        // as finished even if a limit was reached.
        if (giveUp && nextStep < stepCount) {
            skipRest(
                channel, std::to_string(hangs) + " hang(s) and " + std::to_string(crashes) +
                             " crash(es) of its child processes, the last " +
                             (run >= 0 ? "in run " + std::to_string(run) : "in " + std::string(checkInfo(step).name)) +
                             "; see " + checkInfo(blamed).name);
            return GroupEnd::Stopped;
        }
    }
    return GroupEnd::Finished;
}

LoadTrial tryLoading(const std::string& pluginFile, int timeoutSeconds, std::string& error)
{
    GroupChannel trial;
    if (!trial.create(error)) {
        return LoadTrial::NotTried;
    }
    ChildChannel& channel = trial.channel();
    channel.loadOnly = 1;
    channel.timeoutSeconds = timeoutSeconds;
    setField(channel.pluginPath, pluginFile.c_str());
    ChildOutcome outcome = runChild(trial.shared(), trial.output(), runCheckGroup);
    // Filled after every trial that ran, so the result decides whether there is an error, not this
    // text.
    error = !outcome.started ? outcome.error : std::string(channel.loadError);
    return !outcome.started ? LoadTrial::NotTried : channel.loadFailed != 0 ? LoadTrial::Unusable : LoadTrial::Loads;
}

int groupUnits(const ChildChannel& channel, const CheckId* steps, int stepCount)
{
    int units = 0;
    for (int i = 0; i < stepCount; ++i) {
        // A step without runs still counts as one unit: two such steps and one of 100 runs make
        // 102.
        units += std::max(1, stepRunCount(steps[i], channel));
    }
    return units;
}

int groupPosition(const ChildChannel& channel, const CheckId* steps, int stepCount)
{
    CheckId current = channel.currentStep;
    int position = 0;
    for (int i = 0; i < stepCount; ++i) {
        int runs = stepRunCount(steps[i], channel);
        if (steps[i] == current) {
            // Runs count from 0, so run 17 is the 18th begun: after two steps without runs the
            // position is 2 + 18 = 20. Before the first run, -1 adds nothing. If the current step
            // is not in the list, the loop ends and the position is the full total.
            return position + (runs > 0 ? std::max(0, static_cast<int>(channel.currentRun) + 1) : 1);
        }
        position += std::max(1, runs);
    }
    return position;
}

int validationUnits(const ValidateOptions& options)
{
    // A zeroed channel that no child uses, filled with just the two run counts so that groupUnits
    // can work before any group exists. edgeRuns is derived as in prepareGroup, which keeps this
    // total in line with the groups' own counts.
    ChildChannel plan {};
    plan.runs = options.runs;
    plan.edgeRuns = edgeRunCount(options.runs);
    int units = 0;
    for (int g = 0; g < groupCount; ++g) {
        CheckGroup group = static_cast<CheckGroup>(g);
        if (groupWanted(options, group)) {
            CheckId steps[checkCount];
            units += groupUnits(plan, steps, groupSteps(group, steps, checkCount));
        }
    }
    return units;
}

} // namespace talvenor
