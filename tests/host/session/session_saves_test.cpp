// Whole sessions about the files a save and the header report write: never a
// file the session holds, never the program, never a file the user may not
// write; links stay links; a save or snapshot that fails ends the session
// with its own exit code; a save says what it leaves out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "session_runner.h"

namespace {

const std::string tetrahedronFile =
    std::string(TALVENOR_PLY_DATA) + "/tetrahedron-vtk-binary-big-endian-uchar-colours.ply";

// Paints vertex 0 white and saves under `name`.
std::string paintAndSave(const std::string& name)
{
    return "1\n0\n0\n\ny\n" + name + "\n";
}

TEST(SessionSaves, ASessionFileThatIsTheSurfacesReportFileIsRefusedAtStartUp)
{
    struct Refusal {
        std::vector<std::string> arguments;
        const char* message; // all of standard error
    };
    const Refusal cases[] = {
        {{"--surface", "cube.ply", "--answers", "cube.txt"},
            "Talvenor: --answers \"cube.txt\" is the file the plug-in writes the header report of --surface "
            "\"cube.ply\" to; each needs a file of its own\n"},
        {{"--surface", "cube.ply", "--log", "sub/../cube.txt"},
            "Talvenor: --log \"sub/../cube.txt\" is the file the plug-in writes the header report of --surface "
            "\"cube.ply\" to; each needs a file of its own\n"},
        {{"--surface", "./cube.ply", "--snapshot", "cube.txt"},
            "Talvenor: --snapshot \"cube.txt\" is the file the plug-in writes the header report of --surface "
            "\"./cube.ply\" to; each needs a file of its own\n"},
        {{"--surface", "data.v2/scan", "--log", "data.v2/scan.txt"},
            "Talvenor: --log \"data.v2/scan.txt\" is the file the plug-in writes the header report of --surface "
            "\"data.v2/scan\" to; each needs a file of its own\n"},
        {{"--log", "./demo.txt"},
            "Talvenor: --log \"./demo.txt\" is the file the plug-in writes the header report of the demo surface "
            "\"demo.srf\" to; each needs a file of its own\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.message);
        std::string folder = freshFolder("report-refused");
        std::filesystem::create_directories(folder + "/sub");
        std::filesystem::create_directories(folder + "/data.v2");
        std::filesystem::copy_file(tetrahedronFile, folder + "/cube.ply");
        std::filesystem::copy_file(tetrahedronFile, folder + "/data.v2/scan");
        writeFile(folder + "/cube.txt", "5\n");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--runs", "1"});
        SessionResult result = runTalvenor(folder, arguments, "5\n");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readFile(folder + "/cube.txt"), "5\n");
        EXPECT_FALSE(fileExists(folder + "/data.v2/scan.txt"));
    }
}

TEST(SessionSaves, ASaveRenamesTheSurfaceSoThatANameWhoseReportIsASessionFileIsRefused)
{
    std::string folder = freshFolder("save-renames");
    std::filesystem::copy_file(tetrahedronFile, folder + "/cube.ply");
    // The first save would give the surface a report file that is the log;
    // the second renames it, and function 5 then writes beside the new name.
    std::string answers = paintAndSave(folder + "/session.ply") + paintAndSave(folder + "/painted.ply") + "5\n";
    SessionResult result =
        runWithAnswers(folder, answers, {"--surface", "cube.ply", "--log", "session.txt", "--runs", "3"});
    EXPECT_EQ(result.exitCode, 6) << result.err;
    EXPECT_TRUE(contains(result.out, "| Cannot save the surface to \"" + folder +
                                         "/session.ply\": under that name "
                                         "the surface's header report would be written to \"" +
                                         folder + "/session.txt\", the file of --log, which this session uses.\n"))
        << result.out;
    EXPECT_FALSE(fileExists(folder + "/session.ply"));
    EXPECT_TRUE(contains(readFile(folder + "/session.txt"), "Chromira> Started..."));
    EXPECT_TRUE(contains(result.out, "Talvenor: surface saved to " + folder + "/painted.ply"));
    EXPECT_TRUE(contains(readFile(folder + "/painted.txt"), "SRF filename: \n" + folder + "/painted.ply\n"));
    EXPECT_FALSE(fileExists(folder + "/cube.txt"));

    // Nor may the report go over the file the surface was read from.
    std::filesystem::copy_file(tetrahedronFile, folder + "/scan.txt");
    std::string scan = readFile(folder + "/scan.txt");
    SessionResult overSource =
        runWithAnswers(folder, paintAndSave(folder + "/scan.ply") + "5\n", {"--surface", "scan.txt", "--runs", "2"});
    EXPECT_EQ(overSource.exitCode, 6) << overSource.err;
    EXPECT_TRUE(contains(overSource.out, "| Cannot save the surface to \"" + folder +
                                             "/scan.ply\": under that name "
                                             "the surface's header report would be written to \"" +
                                             folder + "/scan.txt\", the surface file this session read.\n"))
        << overSource.out;
    EXPECT_EQ(readFile(folder + "/scan.txt"), scan);
    EXPECT_FALSE(fileExists(folder + "/scan.ply"));
}

TEST(SessionSaves, TheProgramAndItsPlugInAreNeverSavedOverAndARelativeNameLandsInTheFolderShown)
{
    std::string folder = freshFolder("program");
    std::filesystem::create_directories(folder + "/work");
    std::string program = programIn(folder);
    std::string programBytes = readFile(program);
    std::string pluginBytes = readFile(folder + "/Chromira.so");
    struct SaveCase {
        const char* name; // typed into the save dialog: relative to the program's folder
        std::string message;
    };
    const SaveCase cases[] = {
        {"Talvenor.exe", "it is the program this session runs"},
        {"./Chromira.so", "it is the plug-in this session loaded"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder + "/work/answers.txt", paintAndSave(c.name));
        SessionResult result = runProgram(program, folder + "/work",
            {"--answers", "answers.txt", "--surface", tetrahedronFile, "--runs", "1", "--size", "32x24"});
        EXPECT_EQ(result.exitCode, 6) << result.err;
        EXPECT_TRUE(contains(
            result.out, "| Cannot save the surface to \"" + folder + "/" + c.name + "\": " + c.message + ".\n"))
            << result.out;
        EXPECT_EQ(readFile(program), programBytes);
        EXPECT_EQ(readFile(folder + "/Chromira.so"), pluginBytes);
    }

    // A relative name is saved in the folder the dialog shows, the program's.
    writeFile(folder + "/work/answers.txt", paintAndSave("painted.ply"));
    SessionResult saved = runProgram(program, folder + "/work",
        {"--answers", "answers.txt", "--surface", tetrahedronFile, "--runs", "1", "--size", "32x24"});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_TRUE(contains(saved.out, "| Folder: " + folder + "\n")) << saved.out;
    EXPECT_TRUE(contains(saved.out, "Talvenor: surface saved to " + folder + "/painted.ply ")) << saved.out;
    EXPECT_EQ(readFile(folder + "/painted.ply").rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
    EXPECT_FALSE(fileExists(folder + "/work/painted.ply"));

    // The snapshot or the log naming the program is refused at start-up.
    for (const char* option : {"--snapshot", "--log"}) {
        SCOPED_TRACE(option);
        SessionResult refused = runProgram(program, folder + "/work", {option, "../Talvenor.exe", "--runs", "1"});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.err, std::string("Talvenor: ") + option + " \"../Talvenor.exe\" and the program \"" +
                                   program + "\" are the same file; nothing is written, so that it is not lost\n");
        EXPECT_EQ(readFile(program), programBytes);
    }
}

// The plug-in's buffer for the program's folder holds 255 characters and
// the terminator: a longer folder is cut short there, and said so.
TEST(SessionSaves, AProgramFolderLongerThanThePlugInsBufferIsCutShort)
{
    std::string folder = freshFolder("long-program-folder");
    std::string programFolder = folder + "/" + std::string(150, 'f') + "/" + std::string(150, 'g');
    ASSERT_GE(programFolder.size(), 300u);
    std::filesystem::create_directories(programFolder);
    std::filesystem::create_directories(folder + "/work");
    std::string program = programIn(programFolder);
    writeFile(folder + "/work/answers.txt", paintAndSave(folder + "/painted.ply"));
    SessionResult result = runProgram(program, folder + "/work",
        {"--answers", "answers.txt", "--surface", tetrahedronFile, "--runs", "1", "--size", "32x24"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "| Folder: " + programFolder.substr(0, 255) + "\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "the program's folder is longer than 255 characters; it is cut short.\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "Talvenor: surface saved to " + folder + "/painted.ply ")) << result.out;
}

TEST(SessionSaves, AFileTheUserMayNotWriteIsNotReplacedAndLinksStayLinks)
{
    struct SaveCase {
        const char* name;
        const char* error;
    };
    const SaveCase cases[] = {
        {"read-only.ply", "the file is read-only"},
        {"dangling.ply", "it is a symbolic link to a file that does not exist"},
        {"loop.ply", "it is a symbolic link that leads round in a loop"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = freshFolder("not-writable");
        writeFile(folder + "/read-only.ply", "the user's surface");
        ASSERT_EQ(chmod((folder + "/read-only.ply").c_str(), 0444), 0);
        std::filesystem::create_symlink("gone.ply", folder + "/dangling.ply");
        std::filesystem::create_symlink("loop.ply", folder + "/loop.ply");
        std::string name = folder + "/" + c.name;
        SessionResult result =
            runWithAnswers(folder, paintAndSave(name), {"--surface", tetrahedronFile, "--runs", "1"});
        EXPECT_EQ(result.exitCode, 6) << result.err;
        EXPECT_TRUE(contains(result.out, "| Cannot save the surface to \"" + name + "\": " + c.error + ".\n"))
            << result.out;
        EXPECT_TRUE(contains(result.out, "Talvenor: tool ended\n"));
        EXPECT_EQ(readFile(folder + "/read-only.ply"), "the user's surface");
        EXPECT_TRUE(std::filesystem::is_symlink(folder + "/dangling.ply"));
        EXPECT_TRUE(std::filesystem::is_symlink(folder + "/loop.ply"));
        EXPECT_FALSE(fileExists(folder + "/gone.ply"));
    }

    // A read-only snapshot is refused before anything runs.
    std::string folder = freshFolder("read-only-snapshot");
    writeFile(folder + "/view.png", "the user's picture");
    ASSERT_EQ(chmod((folder + "/view.png").c_str(), 0444), 0);
    SessionResult result = runTalvenor(folder, {"--snapshot", "view.png", "--runs", "1"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "Talvenor: --snapshot \"view.png\" cannot be written: the file is read-only\n");
    EXPECT_EQ(readFile(folder + "/view.png"), "the user's picture");
}

TEST(SessionSaves, ASaveThroughALinkWritesTheLinkedFileAndAHardLinkKeepsTheOldContents)
{
    std::string folder = freshFolder("links");
    writeFile(folder + "/mine.ply", "old");
    ASSERT_EQ(link((folder + "/mine.ply").c_str(), (folder + "/other-name.ply").c_str()), 0);
    std::filesystem::create_symlink("mine.ply", folder + "/soft.ply");
    SessionResult result = runWithAnswers(
        folder, paintAndSave(folder + "/soft.ply"), {"--surface", tetrahedronFile, "--runs", "1", "--size", "32x24"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/soft.ply"));
    EXPECT_EQ(readFile(folder + "/mine.ply").rfind("ply\n", 0), 0u);
    EXPECT_EQ(readFile(folder + "/other-name.ply"), "old");
    EXPECT_TRUE(contains(result.out, "Talvenor: surface saved to " + folder +
                                         "/soft.ply (4 vertices, 4 triangles)\n"
                                         "Talvenor: the file had 1 other name (hard links), which keep the old "
                                         "contents\n"))
        << result.out;
}

TEST(SessionSaves, ASaveSaysOnceWhatTheSavedFileWillNotHold)
{
    std::string folder = freshFolder("not-held");
    writeFile(folder + "/rich.ply", "ply\nformat ascii 1.0\n"
                                    "element vertex 3\n"
                                    "property float x\nproperty float y\nproperty float z\n"
                                    "property float nx\nproperty float ny\nproperty float nz\n"
                                    "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                                    "property uchar alpha\n"
                                    "element face 1\nproperty list uchar int vertex_indices\n"
                                    "element edge 1\nproperty int vertex1\nproperty int vertex2\n"
                                    "end_header\n"
                                    "0 0 0 0 0 1 255 0 0 128\n1 0 0 0 0 1 0 255 0 128\n0 1 0 0 0 1 0 0 255 128\n"
                                    "3 0 1 2\n0 1\n");
    // Saved twice, over the source and beside it.
    std::string answers = paintAndSave(folder + "/rich.ply") + paintAndSave(folder + "/copy.ply");
    SessionResult result = runWithAnswers(folder, answers, {"--surface", "rich.ply", "--runs", "2"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string said = "Talvenor: the saved file will not hold all that \"rich.ply\" held: the colours' alpha "
                             "values are not kept; the vertex properties nx, ny and nz are not kept; the file's "
                             "element edge is not kept\n";
    EXPECT_EQ(occurrences(result.out, said), 2u) << result.out;
    // Before the first write.
    EXPECT_LT(result.out.find(said), result.out.find("Talvenor: surface saved to"));
}

TEST(SessionSaves, ASnapshotThatCannotBeWrittenEndsWithItsExitCode)
{
    std::string folder = freshFolder("snapshot-fails");
    // The snapshot is far larger than the limit, the transcript and the log are not.
    writeFile(folder + "/answers.txt", "1\n0\n10\nFF0000\nn\n");
    SessionResult limited =
        runTalvenor(folder, {"--answers", "answers.txt", "--runs", "1", "--size", "1600x1600"}, "", "ulimit -f 32");
    EXPECT_EQ(limited.exitCode, 6) << limited.err;
    EXPECT_TRUE(contains(limited.out, "| Cannot draw the active window into \"talvenor-view.png\": cannot write the "
                                      "file: the file would be larger than allowed.\n"))
        << limited.out;
    EXPECT_TRUE(contains(limited.out, "Talvenor: tool ended\n"));
}

// Starts Talvenor.exe in `folder` with a save held open (hold_save_preload)
// and returns its process; `marker` gets the temporary file's name. The
// session runs the tool `runs` times, and the saves to painted.ply before
// the held one are `before` (each failing, with `failing`).
pid_t startWithSaveHeld(
    const std::string& folder, const std::string& marker, int runs = 1, int before = 0, bool failing = false)
{
    pid_t child = fork();
    if (child == 0) {
        // The saves' files are told by their permissions when they have no name.
        if (chdir(folder.c_str()) != 0 || chmod("painted.ply", 0604) != 0) {
            _exit(127);
        }
        int in = open("/dev/null", O_RDONLY);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        setenv("LD_PRELOAD", HOLD_SAVE_PRELOAD, 1);
        setenv("TALVENOR_HELD_SAVE_MARKER", marker.c_str(), 1);
        setenv("TALVENOR_HELD_SAVE_NAME", "painted.ply", 1);
        setenv("TALVENOR_HELD_SAVE_MODE", "604", 1);
        setenv("TALVENOR_HELD_SAVE_AFTER", std::to_string(before).c_str(), 1);
        setenv("TALVENOR_HELD_SAVE_FAILING", failing ? "1" : "0", 1);
        // The preloaded module comes before the sanitizer's run-time library.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        std::string runCount = std::to_string(runs);
        execl(TALVENOR_EXE, TALVENOR_EXE, "--answers", "answers.txt", "--runs", runCount.c_str(), "--surface",
            tetrahedronFile.c_str(), "--size", "32x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// Waits for the held save's marker and returns the temporary file's path.
std::string heldTemporary(const std::string& marker)
{
    for (int wait = 0; wait < 1200 && readFile(marker).empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return readFile(marker);
}

// What /proc says of the held save's file when it has no name.
bool namesUnnamedFile(const std::string& temporary)
{
    const std::string deleted = " (deleted)";
    return temporary.find("/#") != std::string::npos && temporary.size() > deleted.size() &&
           temporary.compare(temporary.size() - deleted.size(), deleted.size(), deleted) == 0;
}

TEST(SessionSaves, ASessionEndedInTheMiddleOfASaveLeavesNoTemporaryFile)
{
    // Every signal whose default action ends the program, the crash signals
    // aside (the crash report's), and SIGKILL, which no handler sees, where
    // the save's file has no name until it is put in place.
    bool unnamed = unnamedFilesAllowed(freshFolder("unnamed-files"));
    std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
        SIGVTALRM, SIGPROF, SIGRTMIN + 1};
    if (unnamed) {
        signals.push_back(SIGKILL);
    }
    for (int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        std::string folder = freshFolder("ended-mid-save");
        writeFile(folder + "/painted.ply", "the user's surface");
        writeFile(folder + "/answers.txt", paintAndSave(folder + "/painted.ply"));
        std::string marker = folder + "/held.txt";
        pid_t child = startWithSaveHeld(folder, marker);
        ASSERT_GT(child, 0);
        std::string temporary = heldTemporary(marker);
        if (unnamed) {
            EXPECT_TRUE(namesUnnamedFile(temporary)) << temporary;
        } else {
            EXPECT_NE(temporary.find("/.painted.ply.tmp-"), std::string::npos) << temporary;
            EXPECT_TRUE(fileExists(temporary));
        }
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status << readFile(folder + "/stdout.txt");
        EXPECT_FALSE(temporary.empty() || fileExists(temporary));
        for (const std::string& name : namesIn(folder)) {
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        }
        EXPECT_EQ(readFile(folder + "/painted.ply"), "the user's surface");
    }
}

// Each save gives back what it noted for an ending, whether it succeeded or
// failed: an ending during the last of many saves in a session, or after
// many failed ones, still removes its temporary file.
TEST(SessionSaves, ASessionEndedAfterManySavesOrFailedSavesLeavesNoTemporaryFile)
{
    struct Case {
        const char* name;
        int before;          // saves to painted.ply before the held one
        bool failing;        // each of them fails its flush
        const char* surface; // painted.ply afterwards: the first line
    };
    const Case cases[] = {
        {"after nine saves", 9, false, "ply"},
        {"after eight failed saves", 8, true, "the user's surface"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = freshFolder("ended-after-saves");
        writeFile(folder + "/painted.ply", "the user's surface\n");
        std::string answers;
        for (int run = 0; run <= c.before; ++run) {
            answers += paintAndSave(folder + "/painted.ply");
        }
        writeFile(folder + "/answers.txt", answers);
        std::string marker = folder + "/held.txt";
        std::vector<std::string> before = namesIn(folder);
        pid_t child = startWithSaveHeld(folder, marker, c.before + 1, c.before, c.failing);
        ASSERT_GT(child, 0);
        std::string temporary = heldTemporary(marker);
        EXPECT_TRUE(namesUnnamedFile(temporary) || fileExists(temporary)) << temporary;
        kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::string out = readFile(folder + "/stdout.txt");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << out;
        EXPECT_EQ(occurrences(out, "Talvenor: surface saved to"), c.failing ? 0u : size_t(c.before)) << out;
        EXPECT_EQ(occurrences(out, "Input/output error"), c.failing ? size_t(c.before) : 0u) << out;
        EXPECT_FALSE(temporary.empty() || fileExists(temporary));
        // Nothing but what was there, the marker, the session's output and
        // its snapshot (written at every run, also through a temporary file).
        before.insert(before.end(), {"held.txt", "stdout.txt", "talvenor-view.png"});
        std::sort(before.begin(), before.end());
        EXPECT_EQ(namesIn(folder), before);
        EXPECT_EQ(linesOf(readFile(folder + "/painted.ply")).front(), c.surface);
    }
}

} // namespace

namespace {

// The report file cube.txt of the surface cube.ply, made by `make` in
// `folder`: a surface (exit 2) whose report is none that the plug-in may
// write is refused at start-up, and neither the surface nor the file is
// touched.
struct ReportFileCase {
    const char* what;
    void (*make)(const std::string& folder);
    const char* problem; // what standard error says after the file's name
};

const ReportFileCase reportFileCases[] = {
    {"a hard link to the surface",
        [](const std::string& f) { ASSERT_EQ(link((f + "/cube.ply").c_str(), (f + "/cube.txt").c_str()), 0); },
        "and --surface \"cube.ply\" are the same file (a link); the report would destroy the surface"},
    {"a symbolic link to the surface",
        [](const std::string& f) { std::filesystem::create_symlink("cube.ply", f + "/cube.txt"); },
        "and --surface \"cube.ply\" are the same file (a link); the report would destroy the surface"},
    {"a FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo((f + "/cube.txt").c_str(), 0600), 0); },
        "cannot be written: the target is not a regular file"},
    {"a read-only file",
        [](const std::string& f) {
            writeFile(f + "/cube.txt", "the user's notes");
            ASSERT_EQ(chmod((f + "/cube.txt").c_str(), 0444), 0);
        },
        "cannot be written: the file is read-only"},
    {"a link to a kernel file",
        [](const std::string& f) { std::filesystem::create_symlink("/proc/self/comm", f + "/cube.txt"); },
        "is a file of the kernel's /proc or /sys interface, not a file to read or write"},
    {"a link to no file", [](const std::string& f) { std::filesystem::create_symlink("gone.txt", f + "/cube.txt"); },
        "cannot be written: it is a symbolic link to a file that does not exist"},
};

} // namespace

TEST(SessionSaves, ASurfaceWhoseReportFileThePlugInMayNotWriteIsRefusedAtStartUp)
{
    for (const ReportFileCase& c : reportFileCases) {
        SCOPED_TRACE(c.what);
        std::string folder = freshFolder("report-file-refused");
        std::filesystem::copy_file(tetrahedronFile, folder + "/cube.ply");
        c.make(folder);
        std::string surface = readFile(folder + "/cube.ply");
        writeFile(folder + "/a5.txt", "5\n");
        SessionResult result = runTalvenor(folder, {"--surface", "cube.ply", "--answers", "a5.txt", "--runs", "1"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err,
            std::string("Talvenor: the header report file \"cube.txt\" of --surface \"cube.ply\" ") + c.problem + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readFile(folder + "/cube.ply"), surface);
        EXPECT_FALSE(fileExists(folder + "/gone.txt"));
    }
    // The demo surface's report, demo.txt in the current folder, too.
    std::string folder = freshFolder("demo-report-refused");
    ASSERT_EQ(mkfifo((folder + "/demo.txt").c_str(), 0600), 0);
    SessionResult result = runTalvenor(folder, {"--runs", "1"}, "5\n");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "Talvenor: the header report file \"demo.txt\" of the demo surface \"demo.srf\" cannot be "
                          "written: the target is not a regular file\n");
}

TEST(SessionSaves, ASaveWhoseReportFileThePlugInMayNotWriteIsRefused)
{
    for (const ReportFileCase& c : reportFileCases) {
        SCOPED_TRACE(c.what);
        std::string folder = freshFolder("save-report-refused");
        std::filesystem::copy_file(tetrahedronFile, folder + "/cube.ply");
        std::filesystem::copy_file(tetrahedronFile, folder + "/src.ply");
        c.make(folder);
        std::string surface = readFile(folder + "/cube.ply");
        std::string name = folder + "/cube.ply";
        SessionResult result =
            runWithAnswers(folder, paintAndSave(name) + "5\n", {"--surface", "src.ply", "--runs", "2"});
        EXPECT_EQ(result.exitCode, 6) << result.err;
        std::string problem = c.problem;
        if (problem.rfind("and --surface", 0) == 0) {
            problem = "is the same file as the saved one (a link); the report would destroy it";
        }
        EXPECT_TRUE(contains(result.out, "| Cannot save the surface to \"" + name + "\": its header report file \"" +
                                             folder + "/cube.txt\" " + problem + ".\n"))
            << result.out;
        EXPECT_EQ(readFile(folder + "/cube.ply"), surface);
        EXPECT_FALSE(fileExists(folder + "/gone.txt"));
    }
}

TEST(SessionSaves, ASaveWhoseReportNameLinksToTheNewFileIsRefused)
{
    // out.txt leads to out.ply, which the save would make: function 5 would
    // then write the report over the saved surface.
    std::string folder = freshFolder("report-links-to-save");
    std::filesystem::create_symlink("out.ply", folder + "/out.txt");
    std::filesystem::copy_file(tetrahedronFile, folder + "/src.ply");
    std::string name = folder + "/out.ply";
    SessionResult result = runWithAnswers(folder, paintAndSave(name) + "5\n", {"--surface", "src.ply", "--runs", "2"});
    EXPECT_EQ(result.exitCode, 6) << result.err;
    EXPECT_TRUE(
        contains(result.out, "| Cannot save the surface to \"" + name + "\": its header report file \"" + folder +
                                 "/out.txt\" is the same file as the saved one (a link); the report "
                                 "would destroy it.\n"))
        << result.out;
    EXPECT_FALSE(fileExists(name));
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/out.txt"));
}

namespace {

// A name of 250 bytes is a valid name: its temporary file, beside it, must
// be one too, and the start-up check makes the same file the write makes.
TEST(SessionSaves, ALongValidNameIsWrittenThroughAShortTemporaryName)
{
    std::string folder = freshFolder("long-name");
    std::string leaf = std::string(246, 'v') + ".png";
    // (A save's name, with its folder, holds at most 255 characters: the
    // snapshot's is the one that can be this long.)
    writeFile(folder + "/answers.txt", "1\n0\n0\n\nn\n");
    SessionResult result = runTalvenor(folder, {"--answers", "answers.txt", "--surface", tetrahedronFile, "--snapshot",
                                                   leaf, "--runs", "1", "--size", "32x24"});
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_EQ(readFile(folder + "/" + leaf).compare(1, 3, "PNG"), 0);
    for (const std::string& name : namesIn(folder)) {
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

} // namespace
