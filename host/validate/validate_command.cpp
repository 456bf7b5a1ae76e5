#include "host/validate/validate_command.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "host/decimal_option.h"
#include "host/file_system.h"
#include "host/option_files.h"
#include "host/plugin_module.h"
#include "host/session_files.h"
#include "host/validate/check_list.h"
#include "host/validate/checks.h"
#include "host/validate/child_process.h"
#include "host/validate/console_output.h"
#include "host/validate/heap_usage.h"
#include "host/validate/junit_report.h"
#include "host/validate/progress.h"

namespace talvenor {

namespace {

constexpr int exitAllPassed = 0;
constexpr int exitSomeFailed = 1;
constexpr int exitBadOptions = 2;

// A group gives up its remaining steps after this many hangs (each costs the
// bound) or this many other abnormal ends (each costs a new process).
constexpr int hangsPerGroup = 2;
constexpr int crashesPerGroup = 25;

struct ValidateOptions {
    std::string plugin;
    uint64_t seed = 0;
    bool seedGiven = false;
    int runs = 500;
    int timeoutSeconds = 10;
    int64_t runHeapBound = defaultRunHeapBound;
    std::string only;
    bool list = false;
    std::string report; // the JUnit XML file to write, made absolute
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

// Fills the slot of the check that a child's abnormal end belongs to.
void recordAbnormalEnd(ChildChannel& channel, const ChildOutcome& outcome)
{
    CheckId step = channel.currentStep;
    int run = channel.currentRun;
    bool runs = step == CheckId::RunsGuardPages;
    std::string what;
    CheckId check = step;
    if (channel.faultBlock[0] != '\0') {
        what = accessText(channel.faultAccess) + " past the end of " + channel.faultBlock + " (" +
               (channel.faultPastEnd == 0 ? std::string("its first byte after the end")
                                          : std::to_string(channel.faultPastEnd) + " bytes after the end") +
               ")";
        check = runs ? CheckId::RunsGuardPages : step;
    } else if (channel.scanningText != 0) {
        what = std::string("a text passed to ") + channel.scanningService + " runs into memory that is not there";
        check = runs ? CheckId::RunsTexts : step;
    } else if (outcome.timedOut) {
        what = "did not end within " + std::to_string(channel.timeoutSeconds) + " s";
        check = runs ? CheckId::RunsTimeBound : step;
    } else {
        what = "the tool crashed or ended the process";
        check = runs ? CheckId::RunsComplete : step;
    }
    std::string detail = (run >= 0 ? "run " + std::to_string(run) + ": " : "") + what + "; the child process " +
                         describeOutcome(outcome) + "; last host service called: " +
                         (channel.lastService[0] != '\0' ? channel.lastService : "none");
    if (run >= 0 && channel.runWorld[0] != '\0') {
        detail += "; " + std::string(channel.runWorld);
    }
    failCheck(channel, check, detail);
}

// Runs one group's steps in child processes, starting a new child after
// each abnormal end, from the step (or run) after the one that ended it.
// Returns how many child processes ended abnormally.
int runGroup(ChildChannel& channel, SharedChannel& shared)
{
    CheckId steps[checkCount];
    int stepCount = groupSteps(channel.group, steps, checkCount);
    int nextStep = 0;
    int hangs = 0;
    int crashes = 0;
    while (nextStep < stepCount) {
        channel.startStep = steps[nextStep];
        channel.currentStep = steps[nextStep];
        channel.currentRun = -1;
        channel.groupDone = 0;
        channel.lastService[0] = '\0';
        channel.runWorld[0] = '\0';
        channel.scanningText = 0;
        channel.faultAccess = FaultAccess::None;
        channel.faultBlock[0] = '\0';
        channel.faultPastEnd = 0;
        ChildOutcome outcome = runChild(shared, runCheckGroup);
        if (!outcome.started) {
            for (int i = nextStep; i < stepCount; ++i) {
                failCheck(channel, steps[i], "not run: " + outcome.error);
            }
            return hangs + crashes;
        }
        if (outcome.exited && outcome.exitCode == 0 && channel.groupDone != 0) {
            return hangs + crashes;
        }
        recordAbnormalEnd(channel, outcome);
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
            std::string reason = "not finished: given up at " +
                                 (run >= 0 ? "run " + std::to_string(run) : std::string(checkInfo(step).name)) +
                                 " after " + std::to_string(hangs) + " hang(s) and " + std::to_string(crashes) +
                                 " other abnormal end(s) of the group's child processes";
            for (int i = 0; i < checkCount; ++i) {
                CheckId check = checkAt(i);
                if (checkInfo(check).group == channel.group && channel.slots[i].state == CheckState::NotRun) {
                    failCheck(channel, check, reason);
                }
            }
            return hangs + crashes;
        }
    }
    return hangs + crashes;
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

// The options that run exactly this check again, as it ran.
std::string replayOptions(const ValidateOptions& options, const char* check)
{
    std::string text = "--seed " + std::to_string(options.seed) + " --validate-runs " + std::to_string(options.runs);
    if (options.timeoutSeconds != ValidateOptions {}.timeoutSeconds) {
        text += " --validate-timeout " + std::to_string(options.timeoutSeconds);
    }
    if (options.runHeapBound != defaultRunHeapBound) {
        text += " --validate-heap-bound " + std::to_string(options.runHeapBound);
    }
    return text + " --only " + check;
}

bool selected(const ValidateOptions& options, CheckId check)
{
    return options.only.empty() || options.only == checkInfo(check).name ||
           options.only == groupName(checkInfo(check).group);
}

// The units of work of a group (a run, or a check without runs) and the
// units begun so far, as the channel shows them.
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

bool groupWanted(const ValidateOptions& options, CheckGroup group)
{
    for (int i = 0; i < checkCount; ++i) {
        if (checkInfo(checkAt(i)).group == group && selected(options, checkAt(i))) {
            return true;
        }
    }
    return false;
}

// What the group line says the group did: "120 runs", "4 checks".
std::string groupSummary(const ChildChannel& channel, int stepCount)
{
    bool runs = channel.runsBegun > 0;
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
        {"validate-heap-bound", std::to_string(options.runHeapBound)}};
    if (!options.only.empty()) {
        report.properties.push_back({"only", options.only});
    }
    std::string xml = junitXml(report);
    return writeFileSafely(
        options.report, [&xml](OutputFile& file) { return file.write(xml.data(), xml.size()); }, error);
}

int validate(const ValidateOptions& options, const std::string& pluginPath)
{
    std::error_code code;
    std::string pluginFile = std::filesystem::absolute(pluginPath, code).string();
    WorkFolder folder;
    std::string error;
    if (code || !folder.enter(error)) {
        std::cerr << "Talvenor: cannot prepare the validation: " << (code ? code.message() : error) << '\n';
        return exitSomeFailed;
    }
    std::cout << "Validating " << pluginPath << " with seed " << options.seed << ", " << options.runs
              << " runs, a bound of " << options.timeoutSeconds << " s a run\n"
              << std::flush;
    int passed = 0;
    int failedCount = 0;
    int totalUnits = 0;
    for (int g = 0; g < groupCount; ++g) {
        CheckGroup group = static_cast<CheckGroup>(g);
        if (groupWanted(options, group)) {
            ChildChannel plan {};
            plan.runs = options.runs;
            plan.edgeRuns = edgeRunCount(options.runs);
            CheckId steps[checkCount];
            totalUnits += groupUnits(plan, steps, groupSteps(group, steps, checkCount));
        }
    }
    ValidationProgress progress(totalUnits, standardOutputIsTerminal());
    ValidationReport report;
    for (int g = 0; g < groupCount; ++g) {
        CheckGroup group = static_cast<CheckGroup>(g);
        if (!groupWanted(options, group)) {
            continue;
        }
        SharedChannel shared;
        if (!createSharedChannel(shared, error)) {
            std::cerr << "Talvenor: " << error << '\n';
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
        progress.beginGroup(groupName(group), groupUnits(channel, steps, stepCount),
            stepRunCount(steps[0], channel) > 0 ? "run" : "check",
            [&channel, &steps, stepCount] { return groupPosition(channel, steps, stepCount); });
        int abnormalEnds = runGroup(channel, shared);
        report.groups.push_back({groupName(group), progress.groupSeconds()});
        progress.endGroup(groupSummary(channel, stepCount), abnormalEndsNote(abnormalEnds));
        for (int i = 0; i < checkCount; ++i) {
            CheckId check = checkAt(i);
            const CheckInfo& info = checkInfo(check);
            if (info.group != group || !selected(options, check)) {
                continue;
            }
            const CheckSlot& slot = channel.slots[i];
            CheckVerdict verdict;
            verdict.name = info.name;
            verdict.group = groupName(group);
            std::ostringstream lines;
            if (slot.state == CheckState::Passed) {
                ++passed;
                lines << "PASS " << info.name << '\n';
            } else {
                ++failedCount;
                verdict.verdict = Verdict::Failed;
                verdict.detail = slot.state == CheckState::Failed ? slot.detail : "not run";
                verdict.replay = replayOptions(options, info.name);
                lines << "FAIL " << info.name << ": " << verdict.detail << " (seed " << options.seed
                      << "; replay: " << verdict.replay << ")\n";
            }
            if (check == CheckId::RunsHeap && channel.heapRunsMeasured > 0) {
                lines << "  heap growth a run (" << heapMeasureName << "): largest " << channel.heapLargestGrowth
                      << " bytes (run " << channel.heapLargestRun << "), mean "
                      << channel.heapTotalGrowth / channel.heapRunsMeasured << " bytes over "
                      << channel.heapRunsMeasured << " runs\n";
            }
            verdict.printed = lines.str();
            std::cout << verdict.printed;
            report.checks.push_back(verdict);
        }
        std::cout << std::flush;
        releaseSharedChannel(shared);
    }
    std::cout << passed << " passed, " << failedCount << " failed\n" << std::flush;
    report.seconds = progress.seconds();
    if (!options.report.empty()) {
        std::string reportError;
        if (!writeReport(options, report, reportError)) {
            std::cerr << "Talvenor: --report \"" << options.report << "\" cannot be written: " << reportError << '\n';
            return exitBadOptions;
        }
    }
    return failedCount == 0 ? exitAllPassed : exitSomeFailed;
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
    app.footer("Groups: module, objects, runs, edges. Exit codes: 0 every check passed; 1 a check failed;\n"
               "2 bad options, or a --report file that cannot be written.");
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
    if (!options.report.empty()) {
        // A file of its own, never the plug-in, in a folder that takes a new
        // file (checked as the host checks its snapshot), named absolutely:
        // the validation runs in a folder of its own.
        SessionFiles files = {
            {"--plugin", options.plugin, FileRole::Plugin}, {"--report", options.report, FileRole::Snapshot}};
        if (!checkOptionFiles(files, std::cerr)) {
            return exitBadOptions;
        }
        std::error_code code;
        options.report = std::filesystem::absolute(options.report, code).string();
        if (code) {
            std::cerr << "Talvenor: --report \"" << options.report << "\": " << code.message() << '\n';
            return exitBadOptions;
        }
    }
    options.seedGiven = seedOption->count() > 0;
    if (!options.seedGiven) {
        options.seed = randomSeed();
    }
    return validate(options, options.plugin);
}

} // namespace talvenor
