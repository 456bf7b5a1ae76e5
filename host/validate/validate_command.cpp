#include "host/validate/validate_command.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include <CLI/CLI.hpp>

#include "host/decimal_option.h"
#include "host/plugin_module.h"
#include "host/validate/check_list.h"
#include "host/validate/checks.h"
#include "host/validate/child_process.h"
#include "host/validate/heap_usage.h"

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
};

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
void runGroup(ChildChannel& channel, SharedChannel& shared)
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
            return;
        }
        if (outcome.exited && outcome.exitCode == 0 && channel.groupDone != 0) {
            return;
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
            return;
        }
    }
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
    for (int g = 0; g < groupCount; ++g) {
        CheckGroup group = static_cast<CheckGroup>(g);
        bool wanted = false;
        for (int i = 0; i < checkCount; ++i) {
            wanted = wanted || (checkInfo(checkAt(i)).group == group && selected(options, checkAt(i)));
        }
        if (!wanted) {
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
        channel.edgeRuns = std::min(options.runs, std::max(20, options.runs / 5));
        channel.timeoutSeconds = options.timeoutSeconds;
        channel.runHeapBound = options.runHeapBound;
        channel.group = group;
        setField(channel.pluginPath, pluginFile.c_str());
        runGroup(channel, shared);
        for (int i = 0; i < checkCount; ++i) {
            CheckId check = checkAt(i);
            const CheckInfo& info = checkInfo(check);
            if (info.group != group || !selected(options, check)) {
                continue;
            }
            const CheckSlot& slot = channel.slots[i];
            if (slot.state == CheckState::Passed) {
                ++passed;
                std::cout << "PASS " << info.name << '\n';
            } else {
                ++failedCount;
                std::cout << "FAIL " << info.name << ": "
                          << (slot.state == CheckState::Failed ? slot.detail : "not run") << " (seed " << options.seed
                          << "; replay: " << replayOptions(options, info.name) << ")\n";
            }
            if (check == CheckId::RunsHeap && channel.heapRunsMeasured > 0) {
                std::cout << "  heap growth a run (" << heapMeasureName << "): largest " << channel.heapLargestGrowth
                          << " bytes (run " << channel.heapLargestRun << "), mean "
                          << channel.heapTotalGrowth / channel.heapRunsMeasured << " bytes over "
                          << channel.heapRunsMeasured << " runs\n";
            }
        }
        std::cout << std::flush;
        releaseSharedChannel(shared);
    }
    std::cout << passed << " passed, " << failedCount << " failed\n" << std::flush;
    return failedCount == 0 ? exitAllPassed : exitSomeFailed;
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
    std::string checkNames;
    for (int check = 0; check < checkCount; ++check) {
        checkNames += std::string(check == 0 ? "" : ", ") + checkInfo(checkAt(check)).name;
    }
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
    app.add_option("--only", options.only, "run only this check or group (" + checkNames + ")")
        ->type_name("NAME")
        ->check([](const std::string& name) {
            int check = 0, group = 0;
            return findCheckOrGroup(name.c_str(), check, group) ? std::string() : "no check or group named " + name;
        });
    app.footer("Groups: module, objects, runs, edges. Exit codes: 0 every check passed; 1 a check failed;\n"
               "2 bad options.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return exitBadOptions;
    }
    options.seedGiven = seedOption->count() > 0;
    if (!options.seedGiven) {
        options.seed = randomSeed();
    }
    return validate(options, options.plugin);
}

} // namespace talvenor
