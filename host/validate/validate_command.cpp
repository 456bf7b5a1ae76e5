/*
 * Turns the validator's command line into a validation, and its results into printed verdicts, an
 * optional report and an exit code. runValidator parses the options, checks and resolves the
 * output files, picks a seed if none was given and calls validate. That function takes the wanted
 * groups in order: it fills a channel for one, lets runGroup do the work, then reads the verdicts
 * back out of the channel's slots. A child process enters by the same function but is sent to
 * runCheckGroup before any option is parsed. Paths must be made absolute before the work folder is
 * entered, and an interruption is noticed by asking interruption() after the work that it may have
 * cut short.
 */
#include "host/validate/validate_command.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include <CLI/CLI.hpp>

#include "host/cli/decimal_option.h"
#include "host/cli/session_files_check.h"
#include "host/cli/option_parsing.h"
#include "host/cli/session_files.h"
#include "host/files/file_system.h"
#include "host/files/program_path.h"
#include "host/terminal/host_message.h"
#include "host/validate/check_list.h"
#include "host/validate/checks.h"
#include "host/validate/child_process.h"
#include "host/validate/console_output.h"
#include "host/validate/group_runner.h"
#include "host/validate/junit_report.h"
#include "host/validate/progress.h"
#include "host/validate/validate_options.h"
#include "host/validate/validation_transcript.h"
#include "host/validate/verdict_lines.h"
#include "host/validate/work_folder.h"

namespace talvenor {

namespace {

constexpr int exitAllPassed = 0;
// Also the code when the validation cannot be prepared, or when a check that decides the result
// was skipped.
constexpr int exitSomeFailed = 1;
// Also the code for an unusable plug-in, a transcript that cannot be opened and a report that
// cannot be written.
constexpr int exitBadOptions = 2;
constexpr int exitTranscriptFailed = 6; // the validation ran, but its transcript could not be written

// Draws a seed for a validation that was given none. The caller stores it in the options, so the
// first line printed and the replay commands carry the number really used.
uint64_t randomSeed()
{
    // The standard lets random_device produce the same numbers in every process, so the clock is
    // mixed in as well.
    std::random_device device;
    uint64_t time = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // One draw fills the upper 32 bits and another the lower. The remainder keeps the seed to at
    // most twelve digits, 0 to 999999999999, which is short enough to retype after --seed; --seed
    // itself accepts the full 64-bit range.
    return ((uint64_t {device()} << 32) ^ device() ^ time) % 1000000000000u;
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
    // If the size cannot be read, file_size sets code and the file is not called empty; it goes on
    // to the trial load, which has the final word.
    if (std::filesystem::file_size(path, code) == 0 && !code) {
        hostMessage(std::cerr) << "--plugin " << quoted(path) << " is empty\n";
        return false;
    }
    return true;
}

// --report: the verdicts as JUnit XML, written as the host writes every
// file (a temporary file in its folder, renamed over it when complete).
bool writeReport(const ValidateOptions& options, ValidationReport report, std::string& error)
{
    // The report came by value, so these properties are added to a copy. They hold the options
    // that shape the verdicts, while "only" appears just when a selection was made.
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
    // A first pass finds the longest name, so that the second can line up the proofs two columns
    // after it: with a longest name of 10 characters, a name of 6 is followed by 10 + 2 - 6 = 6
    // spaces.
    size_t width = 0;
    for (int i = 0; i < checkCount; ++i) {
        width = std::max(width, std::strlen(checkInfo(checkAt(i)).name));
    }
    for (int i = 0; i < checkCount; ++i) {
        const CheckInfo& info = checkInfo(checkAt(i));
        out << info.name << std::string(width + 2 - std::strlen(info.name), ' ') << info.proof << '\n';
    }
}

// Runs the wanted groups and gives the exit code. The path is taken as the user typed it, for the
// messages; the child processes get the absolute form made from it below.
int validate(const ValidateOptions& options, const std::string& pluginPath)
{
    if (!pluginFileUsable(pluginPath)) {
        return exitBadOptions;
    }
    // Opened before the work folder is entered, because a relative transcript name is resolved
    // against the folder the user started in.
    ValidationTranscript transcript;
    if (!transcript.open(options.transcript)) {
        return exitBadOptions;
    }
    std::error_code code;
    // Has to come before folder.enter for the same reason. When it fails, the condition below
    // stops at code, the folder is not entered and the message takes its words from code instead
    // of error.
    std::string pluginFile = std::filesystem::absolute(pluginPath, code).string();
    WorkFolder folder;
    std::string error;
    if (code || !folder.enter(error)) {
        hostMessage(std::cerr) << "cannot prepare the validation: " << (code ? code.message() : error) << '\n';
        return exitSomeFailed;
    }
    // In place before the trial load, so that an interruption during the trial is already
    // recorded.
    installInterruptHandlers();
    LoadTrial trial = tryLoading(pluginFile, options.timeoutSeconds, error);
    // Asked before the trial's result is used, so that a trial cut short is not reported as a
    // plug-in that cannot be loaded. runValidator sees the same interruption and acts on it before
    // it would return this code.
    if (interruption() != nullptr) {
        return exitSomeFailed;
    }
    // A trial that could not be made says nothing about the plug-in, hence a different message and
    // exit code from those of an unusable one.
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
    VerdictCounts counts;
    bool confinementShown = false;
    std::string stopAll; // why no further group can run, once one found it
    ValidationProgress progress(validationUnits(options), standardOutputIsTerminal());
    ValidationReport report;
    for (int g = 0; g < groupCount; ++g) {
        CheckGroup group = static_cast<CheckGroup>(g);
        if (!groupWanted(options, group)) {
            continue;
        }
        // A fresh channel for each wanted group, so no slot or counter carries over. It lives only
        // until the end of this pass of the loop, so the verdicts have to be taken from it before
        // then.
        GroupChannel groupChannel;
        if (!groupChannel.create(error)) {
            hostMessage(std::cerr) << error << '\n';
            return exitSomeFailed;
        }
        ChildChannel& channel = groupChannel.channel();
        prepareGroup(channel, options, group, pluginFile);
        // Sized for all the checks there are, and groupSteps is told that limit.
        CheckId steps[checkCount];
        int stepCount = groupSteps(group, steps, checkCount);
        // The first step speaks for the whole group: if it has runs, progress and summary count
        // runs, otherwise checks.
        bool withRuns = stepRunCount(steps[0], channel) > 0;
        // A group that is not run because of stopAll keeps this value and so passes the test for
        // Interrupted and Unusable below, on to its verdict lines.
        GroupEnd end = GroupEnd::Stopped;
        double seconds = 0;
        // Once a reason to stop everything is known, later groups are not run but still pass
        // through the rest of the loop. They appear in the report with 0 seconds, and their checks
        // still get verdicts.
        if (stopAll.empty()) {
            // The position function refers to channel and steps, locals of this pass, so the group
            // must be ended before they go out of scope.
            progress.beginGroup(groupName(group), groupUnits(channel, steps, stepCount), withRuns ? "run" : "check",
                [&channel, &steps, stepCount] { return groupPosition(channel, steps, stepCount); });
            int abnormalEnds = 0;
            end = runGroup(groupChannel, stopAll, abnormalEnds, transcript);
            seconds = progress.groupSeconds();
            progress.endGroup(groupSummary(channel, withRuns, stepCount), abnormalEndsNote(abnormalEnds));
        }
        report.groups.push_back({groupName(group), seconds});
        // Reached also by the very group that found the reason, since runGroup may have set
        // stopAll just above.
        if (!stopAll.empty()) {
            skipRest(channel, stopAll);
        }
        // Either end leaves at once, with no verdict lines for this group, no counts and no
        // report. For an interruption the code returned here matters little, as runValidator asks
        // interruption() first.
        if (end == GroupEnd::Interrupted || end == GroupEnd::Unusable) {
            if (end == GroupEnd::Unusable) {
                hostMessage(std::cerr) << "cannot load the plug-in " << quoted(pluginPath) << ": " << channel.loadError
                                       << '\n';
            }
            return exitBadOptions;
        }
        // The lines of the group's findings first, then those it could not
        // finish.
        for (bool skippedLines : {false, true}) {
            // One index serves both checkAt and the slots. The first pass takes the slots that are
            // not Skipped and the second those that are: with Passed, Skipped, Failed in slots 0,
            // 1, 2 the lines come out in the order 0, 2, 1.
            for (int i = 0; i < checkCount; ++i) {
                CheckId check = checkAt(i);
                if (checkInfo(check).group != group || !selected(options, check) ||
                    (channel.slots[i].state == CheckState::Skipped) != skippedLines) {
                    continue;
                }
                CheckVerdict verdict = checkVerdict(options, pluginFile, channel, groupChannel.output(), check);
                // A check beyond the host's contract left unfinished decides
                // nothing either, unless --strict.
                counts.add(verdict, checkFailsWithinContract(check) || options.strict);
                std::cout << verdict.printed;
                report.checks.push_back(verdict);
            }
        }
        // Told once in the whole validation, by the first group whose channel has the text filled
        // in; a group that left it empty leaves the line to a later one.
        if (!confinementShown && channel.confinement[0] != '\0') {
            std::cout << "  files: the plug-in's writes outside the surface file's folder are refused through its "
                         "import slots; beyond them the process "
                      << channel.confinement << '\n';
            confinementShown = true;
        }
        std::cout << std::flush;
    }
    printCounts(std::cout, counts);
    report.seconds = progress.seconds();
    if (!options.report.empty()) {
        std::string reportError;
        // A report that cannot be written outranks the verdicts: the code is 2 even when checks
        // failed. The counts have been printed by then.
        if (!writeReport(options, report, reportError)) {
            hostMessage(std::cerr) << "--report " << quoted(options.report) << " cannot be written: " << reportError
                                   << '\n';
            return exitBadOptions;
        }
    }
    // A failed check decides the exit code before the transcript does: the
    // verdict is what the developer acts on, and the transcript's failure
    // has been told all the same.
    bool transcriptWritten = transcript.finish();
    // Warnings do not count here, and neither do skipped checks beyond the contract unless
    // --strict is given.
    if (!counts.allPassed()) {
        return exitSomeFailed;
    }
    return transcriptWritten ? exitAllPassed : exitTranscriptFailed;
}

// The groups within the host's contract (or beyond it), as --help names
// them: "module, objects, runs".
std::string groupNamesWhere(bool withinContract)
{
    std::string names;
    for (int g = 0; g < groupCount; ++g) {
        CheckGroup group = static_cast<CheckGroup>(g);
        if (groupWithinContract(group) == withinContract) {
            names += (names.empty() ? "" : ", ") + std::string(groupName(group));
        }
    }
    return names;
}

} // namespace

// Only the exact word counts, so --validate-runs alone does not ask for the validator. The final
// test admits a child process, recognised by its channel and not by the flag.
bool validatorRequested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--validate") == 0) {
            return true;
        }
    }
    return !validationChildChannel().empty();
}

int runValidator(int argc, char** argv, const std::string& defaultPlugin)
{
    // Must stay ahead of the option parser, which demands --validate and would judge a child's
    // command line by the user's rules.
    if (std::string channel = validationChildChannel(); !channel.empty()) {
        return runChildProcess(channel.c_str(), runCheckGroup);
    }
    ValidateOptions options;
    options.program = argc > 0 ? argv[0] : "Talvenor.exe";
    // Set before the options are declared, because capture_default_str records the value held at
    // that moment for the help text.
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
    // Without capture_default_str, since the stored 0 is not the seed used by default. Whether a
    // seed was given is read from the option's count, so --seed 0 is a real choice.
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
    // The upper limit is 2 to the 40th, 1099511627776 bytes; the one is 64 bits wide because
    // shifting an int that far would be undefined.
    app.add_option("--validate-heap-bound", options.runHeapBound, "bytes the heap may grow by in one run")
        ->type_name("BYTES")
        ->transform(decimalOption(0, uint64_t {1} << 40))
        ->capture_default_str();
    app.add_option("--only", options.only, "run only this check or group (--list names the checks)")
        ->type_name("NAME")
        ->check([](const std::string& name) {
            // Only there to receive what the search finds; the validator needs just the yes or no,
            // and CLI11 takes an empty string as acceptance and other text as the error.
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
    // The names come from the group table, so the help follows when a group is added or moves
    // across the contract's border.
    app.footer("Groups: " + groupNamesWhere(true) + " (worlds a real host gives: they decide the exit code) and " +
               groupNamesWhere(false) +
               "\n(worlds beyond the host's contract: WARN, FAIL with --strict). Exit codes: 0 no check failed\n"
               "(warnings do not count); 1 a check failed or was skipped; 2 bad options, an unusable plug-in\n"
               "or a --report file that cannot be written; 6 no check failed, but the --transcript file could not be "
               "written.");
    int parseExit = 0;
    if (!parseOptions(app, argc, argv, exitBadOptions, parseExit)) {
        return parseExit;
    }
    // Answered before any file is looked at, so the list can be had without a usable plug-in.
    if (options.list) {
        printCheckList(std::cout);
        return exitAllPassed;
    }
    if (!options.report.empty() || !options.transcript.empty()) {
        // Files of their own, never the plug-in nor the program (which the
        // child processes start again on Windows), each in a folder that
        // takes a new file.
        SessionFiles files = {{"--plugin", options.plugin, FileRole::Plugin},
            {"the program", programFile(argc > 0 ? argv[0] : ""), FileRole::Program}};
        if (!options.report.empty()) {
            files.push_back({"--report", options.report, FileRole::Report});
        }
        if (!options.transcript.empty()) {
            files.push_back({"--transcript", options.transcript, FileRole::Transcript});
        }
        if (!checkSessionFiles(files, std::cerr)) {
            return exitBadOptions;
        }
    }
    // Done after the files were checked, so that messages from that check show the name as typed.
    // The transcript needs no such step, as ValidationTranscript::open makes its own name
    // absolute.
    if (!options.report.empty()) {
        // Named absolutely: the validation runs in a folder of its own.
        std::error_code code;
        options.report = std::filesystem::absolute(options.report, code).string();
        if (code) {
            hostMessage(std::cerr) << "--report " << quoted(options.report) << ": " << code.message() << '\n';
            return exitBadOptions;
        }
    }
    // SIGXFSZ is ignored from the start of main: past a file size limit a
    // write of the transcript fails, and is reported.
    options.seedGiven = seedOption->count() > 0;
    if (!options.seedGiven) {
        options.seed = randomSeed();
    }
    int status = validate(options, options.plugin);
    // Asked only after validate has returned and its locals, the work folder among them, are
    // destroyed; the message about the folder depends on that.
    if (interruption() != nullptr) {
        // Verdicts already printed go out before the message on the other stream.
        std::cout << std::flush;
        hostMessage(std::cerr) << "the validation was interrupted (" << interruption()
                               << "); its child processes were ended"
                               << (workFolderLeftBehind() ? "" : " and its folder removed") << '\n';
        endInterrupted();
    }
    return status;
}

} // namespace talvenor
