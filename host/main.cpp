// Talvenor.exe, the stand-in host: loads a Talvenor plug-in, shows what it
// says about itself, creates its tool and runs it against a terminal-driven
// imitation of the real application (log, dialogs, a volume document and a
// surface whose view is drawn into a PNG snapshot).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/terminal/answers_file.h"
#include "host/loader/crash_report.h"
#include "host/cli/decimal_option.h"
#include "host/terminal/dialogs.h"
#include "host/terminal/host_log.h"
#include "host/terminal/html_text.h"
#include "host/terminal/output_check.h"
#include "host/terminal/visible_text.h"
#include "host/cli/session_files_check.h"
#include "host/cli/option_parsing.h"
#include "host/files/pending_files.h"
#include "host/loader/plugin_module.h"
#include "host/files/paths.h"
#include "host/files/program_path.h"
#include "host/files/standard_streams.h"
#include "host/files/system_error.h"
#include "host/session/session.h"
#include "host/cli/session_files.h"
#include "host/session/session_transcript.h"
#include "host/surface/surface.h"
#include "host/loader/tool_abi.h"
#include "host/validate/validate_command.h"
#include "host/terminal/host_message.h"
#include "host/terminal/standard_input.h"

namespace {

using namespace talvenor;

// Exit codes; --help lists them.
constexpr int exitOk = 0;
constexpr int exitBadInput = 2;   // options, or a file they name, unusable
constexpr int exitNoPlugin = 3;   // the plug-in cannot be loaded
constexpr int exitNotAPlugin = 4; // no createPlugin, or it gave no tool
constexpr int exitLogFailed = 5;  // the session ran, but the log file or standard output could not be written
constexpr int exitSaveFailed = 6; // the session ran, but a save, a snapshot or the transcript failed
constexpr int exitBadAnswer = 7;  // a scripted answer was refused, which ended the session
// 8, exitPluginCrashed (host/loader/crash_report.h): the plug-in crashed.

// The exit codes in the words of the table in docs/host.md, one a line.
const char exitCodeHelp[] =
    "Exit codes:\n"
    "  0  the session ran (whatever the tool reported)\n"
    "  2  bad options, or a file they name that cannot be used (refused at start-up, the reason on standard "
    "error)\n"
    "  3  the plug-in cannot be loaded\n"
    "  4  the module exports no createPlugin, or it gives no tool\n"
    "  5  the session ran, but writing the log file or standard output failed (reported on standard error)\n"
    "  6  the session ran, but a save, a snapshot or the transcript failed or was refused (reported when it "
    "happened)\n"
    "  7  a scripted answer was refused or could not be read, or the script ended inside a run (the line is named "
    "on standard error)\n"
    "  8  the plug-in crashed, or ended the program itself with exit() (where and how is said on standard "
    "error)\n"
    "When several apply, the highest of 8, 7, 6 and 5 is the exit code.";

constexpr int mostRuns = 1000000;

struct Options {
    std::string program; // the running program's own file
    std::string plugin;
    int runs = 0; // 0: ask "Run again?" after each run
    std::string answers;
    std::string log;
    std::string transcript;
    std::string surface;
    std::string curvature;
    std::string annotation;
    bool noVolume = false;
    bool noSurface = false;
    std::string snapshot = "talvenor-view.png";
    std::string size = "800x600";
};

bool parseSize(const std::string& text, int& width, int& height)
{
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X')) {
        return false;
    }
    if (w < 16 || h < 16 || w > 8192 || h > 8192) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

std::string pluginText(const PluginModule& module, EntryPoint point)
{
    auto function = reinterpret_cast<PluginTextFunction>(findPluginFunction(module, entryPointNames(point).name));
    if (function == nullptr) {
        return "(not given)";
    }
    // Reading the text is part of the call: a bad pointer crashes there.
    PluginCall call(point);
    const char* text = function();
    return text != nullptr ? htmlToText(text) : "(none)";
}

std::string indented(const std::string& text, const std::string& indent)
{
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c != '\n') {
            out += indent;
        }
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

void showPluginInfo(const PluginModule& module, const std::string& path)
{
    std::string help = pluginText(module, EntryPoint::PluginHelpFile);
    // The plug-in's texts are shown as its log lines are: escaped, the
    // description with its line breaks.
    std::cout << "Plug-in:     " << visibleText(path) << '\n'
              << "Name:        " << visibleText(pluginText(module, EntryPoint::PluginName)) << '\n'
              << "Author:      " << visibleText(pluginText(module, EntryPoint::PluginAuthor)) << '\n'
              << "Help file:   " << (help.empty() ? "(none)" : visibleText(help)) << '\n'
              << "Description:\n"
              << indented(terminalText(pluginText(module, EntryPoint::PluginDescription)), "  ") << '\n';
}

// Reads the --surface file and builds the surface from it, with what the
// host did not keep of the file in `notes`; false, reported, when it cannot
// be used.
bool loadSurfaceFile(const std::string& path, std::unique_ptr<Surface>& surface, std::vector<std::string>& notes)
{
    SurfaceFile file;
    std::string error;
    if (!readSurfaceFile(path, file, error)) {
        hostMessage(std::cerr) << "cannot use the surface file " << quoted(path) << ": " << visibleText(error) << '\n';
        return false;
    }
    size_t vertices = file.mesh.positions.size();
    notes = std::move(file.notes);
    try {
        surface = std::make_unique<Surface>(surfaceFromFile(std::move(file), path));
    } catch (const std::bad_alloc&) {
        hostMessage(std::cerr) << "cannot use the surface file " << quoted(path)
                               << ": not enough memory for a surface of " << vertices << " vertices\n";
        return false;
    }
    for (const std::string& note : notes) {
        hostMessage(std::cout) << visibleText(path) << ": " << visibleText(note) << '\n';
    }
    return true;
}

// Reads the --curvature and --annotation files into the surface; false,
// reported, when one cannot be used.
bool loadVertexData(const Options& options, Surface& surface)
{
    size_t vertices = surface.mesh.positions.size();
    std::string error;
    if (!options.curvature.empty()) {
        std::vector<float> values;
        if (!readVertexValuesFile(options.curvature, vertices, values, error)) {
            hostMessage(std::cerr) << "cannot use the curvature file " << quoted(options.curvature) << ": " << error
                                   << '\n';
            return false;
        }
        setCurvatureValues(surface, values);
    }
    if (!options.annotation.empty()) {
        VertexLabels labels;
        if (!readVertexLabelsFile(options.annotation, vertices, labels, error)) {
            hostMessage(std::cerr) << "cannot use the annotation file " << quoted(options.annotation) << ": " << error
                                   << '\n';
            return false;
        }
        setVertexLabels(surface, labels);
    }
    return true;
}

// The files the options name, those given.
SessionFiles sessionFilesOf(const Options& options)
{
    SessionFiles files;
    if (!options.surface.empty()) {
        files.push_back({"--surface", options.surface, FileRole::Surface});
    }
    if (!options.curvature.empty()) {
        files.push_back({"--curvature", options.curvature, FileRole::VertexData});
    }
    if (!options.annotation.empty()) {
        files.push_back({"--annotation", options.annotation, FileRole::VertexData});
    }
    if (!options.answers.empty()) {
        files.push_back({"--answers", options.answers, FileRole::Answers});
    }
    files.push_back({"--plugin", options.plugin, FileRole::Plugin});
    files.push_back({"the program", options.program, FileRole::Program});
    if (!options.log.empty()) {
        files.push_back({"--log", options.log, FileRole::Log});
    }
    files.push_back({"--snapshot", options.snapshot, FileRole::Snapshot});
    if (!options.transcript.empty()) {
        files.push_back({"--transcript", options.transcript, FileRole::Transcript});
    }
    return files;
}

// What a session holds from its start to its end, opened in steps (inputs,
// the plug-in, outputs) of which each gives exitOk or the exit code that
// ends the session. Members are destroyed in reverse: the terminal's check
// last, after the log and transcript.
struct SessionStart {
    OutputCheck terminalCheck {std::cout};
    SessionFiles files;
    std::ifstream answersFile;
    std::unique_ptr<DialogInput> dialogs;
    std::unique_ptr<Surface> surface; // null: no surface
    std::vector<std::string> notKept; // what the surface's file held that the host did not keep
    PluginModule module;
    CreatePluginFunction createPlugin = nullptr;
    HostLog log {std::cout, std::cerr};
    SessionTranscript transcript {std::cerr};
};

// The files the options name, the answers and the surface: all inputs,
// checked before any output is opened.
int openInputs(const Options& options, const ClosedStreams& closedStreams, SessionStart& start)
{
    if (closedStreams.output) {
        start.terminalCheck.fail(EBADF);
    }
    start.files = sessionFilesOf(options);
    SessionFile demo {"the demo surface", demoSurfaceFileName, FileRole::Surface};
    bool demoShown = options.surface.empty() && !options.noSurface;
    if (!checkSessionFiles(start.files, std::cerr) ||
        (demoShown && !checkHeaderReportFile(demo, start.files, std::cerr))) {
        return exitBadInput;
    }
    std::string error;
    if (!options.answers.empty()) {
        if (!openAnswersFile(options.answers, start.answersFile, std::cerr, error)) {
            hostMessage(std::cerr) << "cannot open the answers file " << quoted(options.answers) << ": " << error
                                   << '\n';
            return exitBadInput;
        }
    }
    std::istream& answers = options.answers.empty() ? std::cin : start.answersFile;
    bool scripted = !options.answers.empty() || !standardInputIsTerminal();
    start.dialogs = std::make_unique<DialogInput>(answers, std::cout, scripted,
        options.answers.empty() ? std::string("standard input") : quoted(options.answers), &std::cerr);
    if (options.answers.empty()) {
        start.dialogs->readErrorsOf(stdin, closedStreams.input ? systemErrorText(EBADF) : std::string());
    }
    if (!options.noSurface) {
        if (options.surface.empty()) {
            start.surface = std::make_unique<Surface>(demoSurface());
        } else if (!loadSurfaceFile(options.surface, start.surface, start.notKept)) {
            return exitBadInput;
        }
        if (!loadVertexData(options, *start.surface)) {
            return exitBadInput;
        }
    }
    return exitOk;
}

// Loads the module, which runs its own start-up code, and finds createPlugin.
int loadPlugin(const std::string& pluginPath, SessionStart& start)
{
    installCrashReport();
    std::string error;
    bool loaded = false;
    {
        PluginCall call(EntryPoint::Loading);
        loaded = loadPluginModule(pluginPath, start.module, error);
    }
    if (!loaded) {
        hostMessage(std::cerr) << "cannot load the plug-in " << quoted(pluginPath) << ": " << error << '\n';
        return exitNoPlugin;
    }
    start.createPlugin = reinterpret_cast<CreatePluginFunction>(findPluginFunction(start.module, createPluginExport));
    if (start.createPlugin == nullptr) {
        hostMessage(std::cerr) << quoted(pluginPath) << " is not a Talvenor plug-in: it does not export createPlugin\n";
        return exitNotAPlugin;
    }
    return exitOk;
}

// The log and the transcript, opened only now, once every input is known
// usable: a session refused before leaves an old log as it was. The
// plug-in may have loaded libraries of its own, which no output may be
// either.
int openOutputs(const Options& options, SessionStart& start)
{
    if (!checkOutputsAreNotLoaded(start.files, std::cerr)) {
        return exitBadInput;
    }
    std::string error;
    if (!options.log.empty() && !start.log.openFile(options.log, error)) {
        hostMessage(std::cerr) << "cannot open the log file " << quoted(options.log) << ": " << error << '\n';
        return exitBadInput;
    }
    if (!start.transcript.open(options.transcript)) {
        return exitBadInput;
    }
    return exitOk;
}

// Shows what the plug-in says of itself, makes its tool and runs it, and
// ends the session: its exit code.
int runTool(const Options& options, const std::string& folder, int width, int height, SessionStart& start)
{
    const std::string& pluginPath = options.plugin;
    HostLog& log = start.log;
    DialogInput& dialogs = *start.dialogs;
    SessionTranscript& transcript = start.transcript;
    Surface* surface = start.surface.get();
    showPluginInfo(start.module, pluginPath);
    if (surface != nullptr) {
        std::cout << "Surface:     " << visibleText(surface->fileName) << " (" << surface->mesh.positions.size()
                  << " vertices, " << surface->mesh.triangles.size() << " triangles)\n";
    } else {
        std::cout << "Surface:     none\n";
    }
    std::cout << "Volume:      " << (options.noVolume ? "none" : "present") << '\n' << std::flush;

    HostSession session(log, dialogs);
    session.volumePresent = !options.noVolume;
    session.surface = surface;
    session.programFolder = folder;
    session.snapshotPath = options.snapshot;
    session.snapshotWidth = width;
    session.snapshotHeight = height;
    session.files = std::move(start.files);
    session.notKept = std::move(start.notKept);
    session.sourceFile = options.surface;
    setHostServices(&transcript.services(session));
    installPendingFileCleanup();

    void* tool = nullptr;
    {
        SessionCall call(transcript, EntryPoint::CreatePlugin);
        tool = start.createPlugin();
    }
    if (tool == nullptr) {
        hostMessage(std::cerr) << "createPlugin of " << quoted(pluginPath) << " gave no tool\n";
        setHostServices(nullptr);
        transcript.finish();
        return exitNotAPlugin;
    }
    bool available = false;
    {
        SessionCall call(transcript, EntryPoint::IsAvailable);
        available = toolIsAvailable(tool);
    }
    if (!available) {
        hostMessage(std::cout) << "the tool says it is not available; it is not run.\n";
    } else {
        for (int run = 1;; ++run) {
            hostMessage(std::cout << '\n') << "run " << run << ": execute\n" << std::flush;
            bool result = false;
            dialogs.beginRun(run);
            {
                SessionCall call(transcript, EntryPoint::Execute, run);
                result = toolExecute(tool);
            }
            hostMessage(std::cout) << "execute returned " << (result ? "true" : "false") << '\n' << std::flush;
            dialogs.beginRun(0);
            if (!dialogs.scriptRefused() && dialogs.inputEnded() && options.runs > run) {
                // Every later run would only be cancelled, dialog by dialog.
                int left = options.runs - run;
                hostMessage(std::cout) << "the answers ended in run " << run << "; the other "
                                       << (left == 1 ? std::string("run is") : std::to_string(left) + " runs are")
                                       << " not started\n"
                                       << std::flush;
                break;
            }
            if (dialogs.scriptRefused() ||
                (options.runs > 0 ? run >= options.runs : askYesNo(dialogs, "Run again?") == 0)) {
                break;
            }
        }
    }
    {
        SessionCall call(transcript, EntryPoint::Destroy);
        toolDestroy(tool);
    }
    hostMessage(std::cout) << "tool ended\n" << std::flush;
    setHostServices(nullptr);
    log.closeFile();
    bool transcribed = transcript.finish();
    // Without --log the terminal is the session's only log.
    std::string reason;
    bool terminalWritten = start.terminalCheck.flushedWhole(reason);
    if (!terminalWritten) {
        hostMessage(std::cerr) << "cannot write standard output: " << reason << '\n';
    }
    if (dialogs.scriptRefused()) {
        return exitBadAnswer;
    }
    return session.outputFailed || !transcribed   ? exitSaveFailed
           : log.fileFailed() || !terminalWritten ? exitLogFailed
                                                  : exitOk;
}

int runSession(
    const Options& options, const std::string& folder, int width, int height, const ClosedStreams& closedStreams)
{
    SessionStart start;
    int exitCode = openInputs(options, closedStreams, start);
    if (exitCode == exitOk) {
        exitCode = loadPlugin(options.plugin, start);
    }
    if (exitCode == exitOk) {
        exitCode = openOutputs(options, start);
    }
    return exitCode == exitOk ? runTool(options, folder, width, height, start) : exitCode;
}

} // namespace

int main(int argc, char** argv)
{
#if !defined(_WIN32)
    // Past a file size limit a write then fails, and is reported, instead of
    // ending the program (the session or the validator) with the file half
    // written.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Before any file is opened, so that none takes a closed stream's number.
    ClosedStreams closedStreams = occupyClosedStandardStreams();
    std::string folder = programFolder(argc > 0 ? argv[0] : nullptr);
    std::string defaultPlugin = joinPath(folder, defaultPluginFileName);
    if (validatorRequested(argc, argv)) {
        return runValidator(argc, argv, defaultPlugin);
    }
    Options options;
    options.program = programFile(argc > 0 ? argv[0] : nullptr);
    options.plugin = defaultPlugin;
    CLI::App app {"Talvenor stand-in host: loads a Talvenor plug-in and runs its tool against a terminal\n"
                  "imitation of the application, with a volume document and a surface.",
        "Talvenor.exe"};
    app.add_option("--plugin", options.plugin, "the plug-in module to load")->type_name("PATH")->capture_default_str();
    app.add_option("--runs", options.runs, "run the tool N times without asking (default: ask \"Run again?\")")
        ->type_name("N")
        ->transform(decimalOption(1, mostRuns));
    app.add_option("--answers", options.answers, "answer the dialogs from FILE, one answer a line")->type_name("FILE");
    app.add_option("--log", options.log, "also write the log to FILE")->type_name("FILE");
    app.add_option("--transcript", options.transcript,
           "write every host call the plug-in makes to FILE, one JSON object a line (see docs/transcript.md)")
        ->type_name("FILE");
    auto* surfaceOption =
        app.add_option("--surface", options.surface,
               "the surface: a PLY, FreeSurfer (lh.white, ...) or GIFTI (.surf.gii) file (default: the built-in "
               "demo surface)")
            ->type_name("FILE");
    auto* curvatureOption = app.add_option("--curvature", options.curvature,
                                   "a FreeSurfer morph file (lh.curv, lh.sulc) or GIFTI map: above 0 shows the "
                                   "concave colour, else the convex one")
                                ->type_name("FILE");
    auto* annotationOption =
        app.add_option("--annotation", options.annotation,
               "a FreeSurfer annotation (lh.aparc.annot) or GIFTI label file: each labelled vertex shows its label's "
               "colour")
            ->type_name("FILE");
    app.add_flag("--no-volume", options.noVolume, "no volume document is open");
    app.add_flag("--no-surface", options.noSurface, "the scene holds no surface")
        ->excludes(surfaceOption)
        ->excludes(curvatureOption)
        ->excludes(annotationOption);
    app.add_option("--snapshot", options.snapshot, "PNG file the active window is drawn into")
        ->type_name("FILE")
        ->capture_default_str();
    app.add_option("--size", options.size, "size of the snapshot, WIDTH and HEIGHT each from 16 to 8192")
        ->type_name("WIDTHxHEIGHT")
        ->capture_default_str();
    // Taken before these options are parsed (validatorRequested); listed here
    // so that --help shows it.
    bool validate = false;
    app.add_flag(
        "--validate", validate, "validate the plug-in instead of running it (options: Talvenor.exe --validate --help)");
    app.footer(exitCodeHelp);
    int parseExit = 0;
    if (!parseOptions(app, argc, argv, exitBadInput, parseExit)) {
        return parseExit;
    }
    int width = 0, height = 0;
    if (!parseSize(options.size, width, height)) {
        hostMessage(std::cerr) << "--size must be WIDTHxHEIGHT, each from 16 to 8192 (got " << quoted(options.size)
                               << ")\n";
        return exitBadInput;
    }
    return runSession(options, folder, width, height, closedStreams);
}
