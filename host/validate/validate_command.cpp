#include "host/validate/validate_command.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "host/cli/decimal_option.h"
#include "host/files/file_system.h"
#include "host/cli/option_files.h"
#include "host/loader/plugin_module.h"
#include "host/files/program_path.h"
#include "host/cli/session_files.h"
#include "host/validate/check_list.h"
#include "host/validate/checks.h"
#include "host/validate/child_process.h"
#include "host/validate/console_output.h"
#include "host/validate/guard_block.h"
#include "host/validate/heap_usage.h"
#include "host/validate/junit_report.h"
#include "host/validate/progress.h"
#include "host/validate/validation_transcript.h"
#include "host/terminal/host_message.h"

namespace talvenor {

namespace {

constexpr int exitAllPassed = 0;
constexpr int exitSomeFailed = 1;
constexpr int exitBadOptions = 2;
constexpr int exitTranscriptFailed = 6; // the validation ran, but its transcript could not be written

// A group gives up its remaining steps after this many hangs (each costs the
// bound) or this many other abnormal ends (each costs a new process).
constexpr int hangsPerGroup = 2;
constexpr int crashesPerGroup = 25;

// The most of a failure's output shown under it.
constexpr size_t shownOutputBytes = 2048;

struct ValidateOptions {
    std::string program; // as the validator was started, for the replay command
    std::string plugin;
    uint64_t seed = 0;
    bool seedGiven = false;
    int runs = 500;
    int timeoutSeconds = 10;
    int64_t runHeapBound = defaultRunHeapBound;
    std::string only;
    bool strict = false; // checks beyond the host's contract fail instead of warning
    bool list = false;
    std::string report; // the JUnit XML file to write, made absolute
    std::string transcript;
};

// Runs of each edge check: a fifth of the runs, at least 20, but never more
// than the runs.
int edgeRunCount(int runs)
{
    return std::min(runs, std::max(20, runs / 5));
}

uint64_t randomSeed()
{
    std::random_device device;
    uint64_t time = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return ((uint64_t {device()} << 32) ^ device() ^ time) % 1000000000000u;
}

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

// Where in the plug-in the child was: the phase and its entry point.
std::string phaseText(const ChildChannel& channel)
{
    switch (channel.phase) {
    case PluginPhase::Loading:
        return "while its module was loaded (its initialisation code)";
    case PluginPhase::CreatePlugin:
        return "in createPlugin";
    case PluginPhase::Text:
        return std::string("in ") + channel.entryPoint;
    case PluginPhase::IsAvailable:
        return "in the tool's isAvailable";
    case PluginPhase::Execute:
        return "in the tool's execute";
    case PluginPhase::Ending:
        return "in the tool's ending (its deleting destructor)";
    case PluginPhase::None:
        break;
    }
    return "outside any call into the plug-in";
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
        what = std::string(outcome.exited ? "the plug-in ended the process " : "the plug-in crashed ") + phase;
        check = runs ? CheckId::RunsComplete : step;
    }
    std::string detail = (run >= 0 ? "run " + std::to_string(run) + ": " : "") + what + "; the child process " +
                         describeOutcome(outcome) + "; last host service called: " +
                         (channel.lastService[0] != '\0' ? channel.lastService : "none");
    if (run >= 0 && channel.runWorld[0] != '\0') {
        detail += "; " + std::string(channel.runWorld);
    }
    failCheck(channel, check, detail, channel.outputMark, childOutputSize(output));
    words = detail;
    return check;
}

// How a group's run ended.
enum class GroupEnd {
    Finished,
    Stopped,     // gave up its remaining steps; they are skipped
    StopAll,     // the plug-in cannot even be loaded without crashing: no group can run
    Unusable,    // the plug-in cannot be loaded: the input is unusable
    Interrupted, // the validation was interrupted
};

// Marks every check of the group not settled yet as skipped for `cause`.
void skipRest(ChildChannel& channel, const std::string& cause)
{
    for (int i = 0; i < checkCount; ++i) {
        if (checkInfo(checkAt(i)).group == channel.group) {
            skipCheck(channel, checkAt(i), cause);
        }
    }
}

// Runs one group's steps in child processes, starting a new child after
// each abnormal end, from the step (or run) after the one that ended it;
// `abnormalEnds` counts those ends.
GroupEnd runGroup(ChildChannel& channel, SharedChannel& shared, ChildOutput& output, std::string& stopCause,
    int& abnormalEnds, ValidationTranscript& transcript)
{
    CheckId steps[checkCount];
    int stepCount = groupSteps(channel.group, steps, checkCount);
    int nextStep = 0;
    int hangs = 0;
    int crashes = 0;
    abnormalEnds = 0;
    while (nextStep < stepCount) {
        channel.startStep = steps[nextStep];
        channel.currentStep = steps[nextStep];
        channel.currentRun = -1;
        channel.groupDone = 0;
        channel.loadFailed = 0;
        channel.phase = PluginPhase::None;
        channel.entryPoint[0] = '\0';
        channel.outputMark = childOutputSize(output);
        channel.lastService[0] = '\0';
        channel.runWorld[0] = '\0';
        channel.scanningText = 0;
        channel.faultAccess = FaultAccess::None;
        channel.faultBlock[0] = '\0';
        channel.faultEdge = 0;
        channel.faultOffset = 0;
        channel.faultRun = -1;
        transcript.prepare(channel);
        ChildOutcome outcome = runChild(shared, output, runCheckGroup);
        if (outcome.interrupted) {
            return GroupEnd::Interrupted;
        }
        if (!outcome.started) {
            failCheck(channel, steps[nextStep], "not run: " + outcome.error);
            skipRest(channel, "the child process could not be started");
            return GroupEnd::Stopped;
        }
        if (channel.loadFailed != 0) {
            return GroupEnd::Unusable;
        }
        if (outcome.exited && outcome.exitCode == 0 && channel.groupDone != 0) {
            transcript.childEnded(channel, std::string());
            return GroupEnd::Finished;
        }
        std::string words;
        CheckId blamed = recordAbnormalEnd(channel, outcome, output, words);
        transcript.childEnded(channel, words);
        ++abnormalEnds;
        if (channel.phase == PluginPhase::Loading) {
            stopCause = "the plug-in " + std::string(outcome.timedOut ? "hangs" : "ends the process") +
                        " as its module is loaded; see " + checkInfo(blamed).name;
            skipRest(channel, stopCause);
            return GroupEnd::StopAll;
        }
        CheckId step = channel.currentStep;
        int run = channel.currentRun;
        while (nextStep < stepCount && steps[nextStep] != step) {
            ++nextStep;
        }
        // The sequence of runs goes on after the run that ended the child;
        // any other step is settled by its first failure.
        int lastRun = channel.runs - 1;
        if (step == CheckId::RunsGuardPages && run >= 0 && run < lastRun) {
            channel.startRun = run + 1;
        } else {
            channel.startRun = 0;
            ++nextStep;
            if (step == CheckId::RunsGuardPages) {
                passStep(channel, step);
            }
        }
        bool giveUp = outcome.timedOut ? ++hangs >= hangsPerGroup : ++crashes >= crashesPerGroup;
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

// A folder of the validation's own under the system's temporary folder: the
// child processes run in it, so that whatever files a plug-in writes beside
// the surface file or under the names it is given stay there, and it is
// removed, with them, at the end.
class WorkFolder {
public:
    bool enter(std::string& error)
    {
        std::error_code code;
        std::filesystem::path base = std::filesystem::temp_directory_path(code);
        if (code) {
            error = "no temporary folder: " + code.message();
            return false;
        }
        std::random_device device;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::filesystem::path candidate = base / ("talvenor-validate-" + std::to_string(device()));
            if (std::filesystem::create_directory(candidate, code)) {
                path_ = candidate;
            }
        }
        if (path_.empty()) {
            error = "cannot make a folder under " + base.string() + (code ? ": " + code.message() : "");
            return false;
        }
        previous_ = std::filesystem::current_path(code);
        std::filesystem::current_path(path_, code);
        if (code) {
            error = "cannot enter " + path_.string() + ": " + code.message();
            return false;
        }
        return true;
    }

    ~WorkFolder()
    {
        std::error_code code;
        if (!previous_.empty()) {
            std::filesystem::current_path(previous_, code);
        }
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, code);
        }
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// `word` as one word of a command line to paste: as it is when it holds
// only characters no shell treats specially, quoted otherwise.
std::string commandWord(const std::string& word)
{
    bool plain = !word.empty();
    for (char c : word) {
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-+=.,/:@%\\", c) != nullptr);
    }
    if (plain) {
        return word;
    }
#if defined(_WIN32)
    return "\"" + word + "\"";
#else
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
#endif
}

// The whole command that runs exactly this check again, as it ran: the
// program, the plug-in and every option that changes a verdict.
std::string replayCommand(const ValidateOptions& options, const std::string& pluginFile, const char* check)
{
    return commandWord(options.program) + " --validate --plugin " + commandWord(pluginFile) + " --seed " +
           std::to_string(options.seed) + " --validate-runs " + std::to_string(options.runs) + " --validate-timeout " +
           std::to_string(options.timeoutSeconds) + " --validate-heap-bound " + std::to_string(options.runHeapBound) +
           (options.strict ? " --strict" : "") + " --only " + check;
}

// What the child processes printed during a failure, shown under it: cut to
// its last shownOutputBytes, each line marked as the plug-in's output, and
// every byte that is not printable written as \xNN, so that nothing a
// plug-in prints can pass for a line of the report.
void printOutput(std::ostream& out, const ChildOutput& output, const CheckSlot& slot)
{
    if (slot.outputTo <= slot.outputFrom) {
        return;
    }
    int64_t total = slot.outputTo - slot.outputFrom;
    int64_t from = std::max(slot.outputFrom, slot.outputTo - static_cast<int64_t>(shownOutputBytes));
    std::string bytes = readChildOutput(output, from, slot.outputTo);
    out << "  output of the child process during this failure (" << total << " bytes"
        << (from > slot.outputFrom ? ", the last " + std::to_string(bytes.size()) + " shown" : std::string())
        << "):\n  | ";
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            if (i + 1 < bytes.size()) {
                out << "\n  | ";
            }
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;
        } else if (c >= 0x20 && c < 0x7F) {
            out << static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out << escaped;
        }
    }
    out << '\n';
}

bool selected(const ValidateOptions& options, CheckId check)
{
    return options.only.empty() || options.only == checkInfo(check).name ||
           options.only == groupName(checkInfo(check).group);
}

// The plug-in file must be a file with something in it; false, with one
// line said, when it is not.
bool pluginFileUsable(const std::string& path)
{
    FileKind kind = fileKind(path);
    std::error_code code;
    if (kind != FileKind::Regular) {
        hostMessage(std::cerr) << "--plugin " << quoted(path) << " " << fileKindProblem(kind) << '\n';
        return false;
    }
    if (std::filesystem::file_size(path, code) == 0 && !code) {
        hostMessage(std::cerr) << "--plugin " << quoted(path) << " is empty\n";
        return false;
    }
    return true;
}

// How trying to load the plug-in went.
enum class LoadTrial { Loads, Unusable, NotTried };

// Whether the plug-in's module can be loaded, tried in a child process: one
// that cannot is unusable input, said once instead of failing every check.
// A module that crashes or hangs as it is loaded does load: its groups
// report that. NotTried, with the reason, when no child could be run.
LoadTrial tryLoading(const std::string& pluginFile, int timeoutSeconds, std::string& error)
{
    SharedChannel shared;
    ChildOutput output;
    if (!createSharedChannel(shared, error) || !createChildOutput(output, error)) {
        releaseSharedChannel(shared);
        return LoadTrial::NotTried;
    }
    ChildChannel& channel = *shared.channel;
    channel.loadOnly = 1;
    channel.timeoutSeconds = timeoutSeconds;
    setField(channel.pluginPath, pluginFile.c_str());
    ChildOutcome outcome = runChild(shared, output, runCheckGroup);
    LoadTrial trial = !outcome.started          ? LoadTrial::NotTried
                      : channel.loadFailed != 0 ? LoadTrial::Unusable
                                                : LoadTrial::Loads;
    error = !outcome.started ? outcome.error : std::string(channel.loadError);
    releaseChildOutput(output);
    releaseSharedChannel(shared);
    return trial;
}

// One check's line, and under a failure what belongs to it, as printed and
// as the report holds it.
CheckVerdict checkVerdict(const ValidateOptions& options, const std::string& pluginFile, const ChildChannel& channel,
    const ChildOutput& output, CheckId check)
{
    const CheckInfo& info = checkInfo(check);
    const CheckSlot& slot = channel.slots[checkIndex(check)];
    CheckVerdict verdict;
    verdict.name = info.name;
    verdict.group = groupName(info.group);
    std::ostringstream lines;
    if (slot.state == CheckState::Passed) {
        lines << "PASS " << info.name << '\n';
    } else if (slot.state == CheckState::Skipped) {
        verdict.verdict = Verdict::Skipped;
        verdict.detail = std::string("group stopped: ") + slot.detail;
        lines << "SKIP " << info.name << " (" << verdict.detail << ")\n";
    } else {
        // A fault only worlds beyond the host's contract show is a warning,
        // unless --strict.
        bool warning = !groupWithinContract(info.group) && !options.strict;
        verdict.verdict = warning ? Verdict::Warned : Verdict::Failed;
        verdict.detail = slot.state == CheckState::Failed ? slot.detail : "not run";
        verdict.replay = replayCommand(options, pluginFile, info.name);
        lines << (warning ? "WARN " : "FAIL ") << info.name << ": " << verdict.detail << " (seed " << options.seed
              << "; replay: " << verdict.replay << ")\n";
        printOutput(lines, output, slot);
    }
    if (check == CheckId::RunsHeap && slot.state != CheckState::Skipped && channel.heapRunsMeasured > 0) {
        lines << "  heap growth a run (" << heapMeasureName << "): largest " << channel.heapLargestGrowth
              << " bytes (run " << channel.heapLargestRun << "), mean "
              << channel.heapTotalGrowth / channel.heapRunsMeasured << " bytes over " << channel.heapRunsMeasured
              << " runs\n";
    }
    if (check == CheckId::RunsLeaks && slot.state != CheckState::Skipped && channel.heapRunsMeasured > 0) {
        lines << "  blocks the plug-in allocated in a run and kept without handing them to the host: "
              << channel.leakBlocks << " (" << channel.leakBytes << " bytes) in " << channel.leakRuns << " of "
              << channel.heapRunsMeasured << " runs\n";
    }
    verdict.printed = lines.str();
    return verdict;
}

bool groupWanted(const ValidateOptions& options, CheckGroup group)
{
    for (int i = 0; i < checkCount; ++i) {
        if (checkInfo(checkAt(i)).group == group && selected(options, checkAt(i))) {
            return true;
        }
    }
    return false;
}

// The units of work of a group (a run, or a check without runs), and the
// units begun so far as the channel shows them.
int groupUnits(const ChildChannel& channel, const CheckId* steps, int stepCount)
{
    int units = 0;
    for (int i = 0; i < stepCount; ++i) {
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
            return position + (runs > 0 ? std::max(0, static_cast<int>(channel.currentRun) + 1) : 1);
        }
        position += std::max(1, runs);
    }
    return position;
}

// The units of every group the options select.
int validationUnits(const ValidateOptions& options)
{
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

// What the group line says the group did: "120 runs" (begun, by all its
// child processes together), "4 checks".
std::string groupSummary(const ChildChannel& channel, bool runs, int stepCount)
{
    int count = runs ? channel.runsBegun : stepCount;
    return std::to_string(count) + (runs ? " run" : " check") + (count == 1 ? "" : "s");
}

std::string abnormalEndsNote(int abnormalEnds)
{
    if (abnormalEnds == 0) {
        return std::string();
    }
    return std::to_string(abnormalEnds) + (abnormalEnds == 1 ? " child process" : " child processes") +
           " ended abnormally";
}

// --report: the verdicts as JUnit XML, written as the host writes every
// file (a temporary file in its folder, renamed over it when complete).
bool writeReport(const ValidateOptions& options, ValidationReport report, std::string& error)
{
    report.properties = {{"plugin", options.plugin}, {"seed", std::to_string(options.seed)},
        {"validate-runs", std::to_string(options.runs)}, {"validate-timeout", std::to_string(options.timeoutSeconds)},
        {"validate-heap-bound", std::to_string(options.runHeapBound)}, {"strict", options.strict ? "yes" : "no"}};
    if (!options.only.empty()) {
        report.properties.push_back({"only", options.only});
    }
    std::string xml = junitXml(report);
    return writeFileSafely(
        options.report, [&xml](OutputFile& file) { return file.write(xml.data(), xml.size()); }, error);
}

// --list: every check with one line on what it proves.
void printCheckList(std::ostream& out)
{
    size_t width = 0;
    for (int i = 0; i < checkCount; ++i) {
        width = std::max(width, std::strlen(checkInfo(checkAt(i)).name));
    }
    for (int i = 0; i < checkCount; ++i) {
        const CheckInfo& info = checkInfo(checkAt(i));
        out << info.name << std::string(width + 2 - std::strlen(info.name), ' ') << info.proof << '\n';
    }
}

int validate(const ValidateOptions& options, const std::string& pluginPath)
{
    if (!pluginFileUsable(pluginPath)) {
        return exitBadOptions;
    }
    ValidationTranscript transcript;
    if (!transcript.open(options.transcript)) {
        return exitBadOptions;
    }
    std::error_code code;
    std::string pluginFile = std::filesystem::absolute(pluginPath, code).string();
    WorkFolder folder;
    std::string error;
    if (code || !folder.enter(error)) {
        hostMessage(std::cerr) << "cannot prepare the validation: " << (code ? code.message() : error) << '\n';
        return exitSomeFailed;
    }
    installInterruptHandlers();
    LoadTrial trial = tryLoading(pluginFile, options.timeoutSeconds, error);
    if (interruption() != nullptr) {
        return exitSomeFailed;
    }
    if (trial == LoadTrial::NotTried) {
        hostMessage(std::cerr) << "cannot prepare the validation: " << error << '\n';
        return exitSomeFailed;
    }
    if (trial == LoadTrial::Unusable) {
        hostMessage(std::cerr) << "cannot load the plug-in " << quoted(pluginPath) << ": " << error << '\n';
        return exitBadOptions;
    }
    std::cout << "Validating " << pluginPath << " with seed " << options.seed << ", " << options.runs
              << " runs, a bound of " << options.timeoutSeconds << " s a run\n"
              << std::flush;
    int passed = 0;
    int failedCount = 0;
    int skipped = 0;
    int skippedDeciding = 0;
    int warnings = 0;
    bool confinementShown = false;
    std::string stopAll; // why no further group can run, once one found it
    ValidationProgress progress(validationUnits(options), standardOutputIsTerminal());
    ValidationReport report;
    for (int g = 0; g < groupCount; ++g) {
        CheckGroup group = static_cast<CheckGroup>(g);
        if (!groupWanted(options, group)) {
            continue;
        }
        SharedChannel shared;
        ChildOutput output;
        if (!createSharedChannel(shared, error) || !createChildOutput(output, error)) {
            hostMessage(std::cerr) << error << '\n';
            releaseSharedChannel(shared);
            return exitSomeFailed;
        }
        ChildChannel& channel = *shared.channel;
        channel.seed = options.seed;
        channel.runs = options.runs;
        channel.edgeRuns = edgeRunCount(options.runs);
        channel.timeoutSeconds = options.timeoutSeconds;
        channel.runHeapBound = options.runHeapBound;
        channel.group = group;
        setField(channel.pluginPath, pluginFile.c_str());
        CheckId steps[checkCount];
        int stepCount = groupSteps(group, steps, checkCount);
        bool withRuns = stepRunCount(steps[0], channel) > 0;
        GroupEnd end = GroupEnd::Stopped;
        double seconds = 0;
        if (stopAll.empty()) {
            progress.beginGroup(groupName(group), groupUnits(channel, steps, stepCount), withRuns ? "run" : "check",
                [&channel, &steps, stepCount] { return groupPosition(channel, steps, stepCount); });
            int abnormalEnds = 0;
            end = runGroup(channel, shared, output, stopAll, abnormalEnds, transcript);
            seconds = progress.groupSeconds();
            progress.endGroup(groupSummary(channel, withRuns, stepCount), abnormalEndsNote(abnormalEnds));
        }
        report.groups.push_back({groupName(group), seconds});
        if (!stopAll.empty()) {
            skipRest(channel, stopAll);
        }
        if (end == GroupEnd::Interrupted || end == GroupEnd::Unusable) {
            if (end == GroupEnd::Unusable) {
                hostMessage(std::cerr) << "cannot load the plug-in " << quoted(pluginPath) << ": " << channel.loadError
                                       << '\n';
            }
            releaseChildOutput(output);
            releaseSharedChannel(shared);
            return exitBadOptions;
        }
        // The lines of the group's findings first, then those it could not
        // finish.
        for (bool skippedLines : {false, true}) {
            for (int i = 0; i < checkCount; ++i) {
                CheckId check = checkAt(i);
                if (checkInfo(check).group != group || !selected(options, check) ||
                    (channel.slots[i].state == CheckState::Skipped) != skippedLines) {
                    continue;
                }
                CheckVerdict verdict = checkVerdict(options, pluginFile, channel, output, check);
                passed += verdict.verdict == Verdict::Passed ? 1 : 0;
                failedCount += verdict.verdict == Verdict::Failed ? 1 : 0;
                warnings += verdict.verdict == Verdict::Warned ? 1 : 0;
                skipped += verdict.verdict == Verdict::Skipped ? 1 : 0;
                // A check beyond the host's contract left unfinished decides
                // nothing either, unless --strict.
                skippedDeciding +=
                    verdict.verdict == Verdict::Skipped && (groupWithinContract(group) || options.strict) ? 1 : 0;
                std::cout << verdict.printed;
                report.checks.push_back(verdict);
            }
        }
        if (!confinementShown && channel.confinement[0] != '\0') {
            std::cout << "  files: the plug-in's writes outside the surface file's folder are refused through its "
                         "import slots; beyond them the process "
                      << channel.confinement << '\n';
            confinementShown = true;
        }
        std::cout << std::flush;
        releaseChildOutput(output);
        releaseSharedChannel(shared);
    }
    if (warnings > 0) {
        std::cout << warnings << (warnings == 1 ? " warning" : " warnings")
                  << " beyond the host's contract (--strict fails them)\n";
    }
    std::cout << passed << " passed, " << failedCount << " failed"
              << (skipped > 0 ? ", " + std::to_string(skipped) + " skipped" : std::string()) << '\n'
              << std::flush;
    report.seconds = progress.seconds();
    if (!options.report.empty()) {
        std::string reportError;
        if (!writeReport(options, report, reportError)) {
            hostMessage(std::cerr) << "--report " << quoted(options.report) << " cannot be written: " << reportError
                                   << '\n';
            return exitBadOptions;
        }
    }
    if (!transcript.finish()) {
        return exitTranscriptFailed;
    }
    return failedCount == 0 && skippedDeciding == 0 ? exitAllPassed : exitSomeFailed;
}

} // namespace

bool validatorRequested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--validate") == 0 || std::strcmp(argv[i], validateChildOption) == 0) {
            return true;
        }
    }
    return false;
}

int runValidator(int argc, char** argv, const std::string& defaultPlugin)
{
    if (argc == 3 && std::strcmp(argv[1], validateChildOption) == 0) {
        return runChildProcess(argv[2], runCheckGroup);
    }
    ValidateOptions options;
    options.program = argc > 0 ? argv[0] : "Talvenor.exe";
    options.plugin = defaultPlugin;
    bool validateFlag = false;
    CLI::App app {"Talvenor plug-in validator: loads a plug-in as the host does and checks its exports, its tool\n"
                  "objects and its runs against a hostile but valid host whose answers come from a seed.\n"
                  "Each group of checks runs in a child process of its own.",
        "Talvenor.exe --validate"};
    app.add_flag("--validate", validateFlag, "validate the plug-in instead of running it")->required();
    app.add_option("--plugin", options.plugin, "the plug-in module to validate")
        ->type_name("PATH")
        ->capture_default_str();
    auto* seedOption = app.add_option("--seed", options.seed, "seed of every answer (default: a random one, printed)")
                           ->type_name("N")
                           ->transform(decimalOption(0, UINT64_MAX));
    app.add_option("--validate-runs", options.runs, "runs against the hostile host")
        ->type_name("N")
        ->transform(decimalOption(1, 1000000))
        ->capture_default_str();
    app.add_option("--validate-timeout", options.timeoutSeconds, "seconds a run may take before it is a hang")
        ->type_name("SECONDS")
        ->transform(decimalOption(1, 3600))
        ->capture_default_str();
    app.add_option("--validate-heap-bound", options.runHeapBound, "bytes the heap may grow by in one run")
        ->type_name("BYTES")
        ->transform(decimalOption(0, uint64_t {1} << 40))
        ->capture_default_str();
    app.add_option("--only", options.only, "run only this check or group (--list names the checks)")
        ->type_name("NAME")
        ->check([](const std::string& name) {
            int check = 0, group = 0;
            return findCheckOrGroup(name.c_str(), check, group) ? std::string() : "no check or group named " + name;
        });
    app.add_flag("--list", options.list, "print every check with what it proves, and run none");
    app.add_option("--report", options.report, "also write the verdicts to FILE as JUnit XML")->type_name("FILE");
    app.add_flag("--strict", options.strict,
        "fail the checks of worlds beyond the host's contract (the edges group) instead of warning");
    app.add_option("--transcript", options.transcript,
           "write every host call the plug-in makes to FILE, one JSON object a line (meant for a replay)")
        ->type_name("FILE");
    app.footer("Groups: module, objects, runs (worlds a real host gives: they decide the exit code) and edges\n"
               "(worlds beyond the host's contract: WARN, FAIL with --strict). Exit codes: 0 no check failed\n"
               "(warnings do not count); 1 a check failed or was skipped; 2 bad options, an unusable plug-in\n"
               "or a --report file that cannot be written; 6 the --transcript file could not be written.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return exitBadOptions;
    }
    if (options.list) {
        printCheckList(std::cout);
        return exitAllPassed;
    }
    if (!options.report.empty() || !options.transcript.empty()) {
        // Files of their own, never the plug-in nor the program (which the
        // child processes start again on Windows), each in a folder that
        // takes a new file (checked as the host checks its snapshot).
        SessionFiles files = {{"--plugin", options.plugin, FileRole::Plugin},
            {"the program", programFile(argc > 0 ? argv[0] : ""), FileRole::Plugin}};
        if (!options.report.empty()) {
            files.push_back({"--report", options.report, FileRole::Snapshot});
        }
        if (!options.transcript.empty()) {
            files.push_back({"--transcript", options.transcript, FileRole::Transcript});
        }
        if (!checkOptionFiles(files, std::cerr)) {
            return exitBadOptions;
        }
    }
    if (!options.report.empty()) {
        // Named absolutely: the validation runs in a folder of its own.
        std::error_code code;
        options.report = std::filesystem::absolute(options.report, code).string();
        if (code) {
            hostMessage(std::cerr) << "--report " << quoted(options.report) << ": " << code.message() << '\n';
            return exitBadOptions;
        }
    }
#if !defined(_WIN32)
    // Past a file size limit a write of the transcript then fails, and is
    // reported, instead of ending the validator or its child.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    options.seedGiven = seedOption->count() > 0;
    if (!options.seedGiven) {
        options.seed = randomSeed();
    }
    int status = validate(options, options.plugin);
    if (interruption() != nullptr) {
        std::cout << std::flush;
        hostMessage(std::cerr) << "the validation was interrupted (" << interruption()
                               << "); its child processes were ended and its folder removed\n";
        endInterrupted();
    }
    return status;
}

} // namespace talvenor
