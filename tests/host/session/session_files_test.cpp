// Whole sessions about the user's files: none is ever destroyed, and files
// that cannot be used are refused at start-up, in words.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "session_runner.h"

namespace {

// A small surface from the test data. Tests that put it at risk work on a copy in their own
// folder.
const std::string tetrahedronFile =
    std::string(TALVENOR_PLY_DATA) + "/tetrahedron-vtk-binary-big-endian-uchar-colours.ply";

// The plug-in as built. Tests that aim an output at a plug-in copy it into the session's folder
// first, so that a failing test can damage only the copy.
std::string pluginBesideTheProgram()
{
    return (std::filesystem::path(TALVENOR_EXE).parent_path() / "Chromira.so").string();
}

TEST(SessionFiles, AnOutputThatIsTheSameFileAsAnInputIsRefusedAndTheFileKept)
{
    struct SameFile {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The pairs name one file in ways that a comparison of the texts would miss: through "sub/..",
    // through "./", and by a symbolic link against a hard link. In the last pair neither name
    // exists yet, so there is no file to compare and the names themselves must be found to lead to
    // the same place.
    const SameFile cases[] = {
        {{"--surface", "mine.ply", "--log", "mine.ply"}, "--log \"mine.ply\" and --surface \"mine.ply\""},
        {{"--surface", "mine.ply", "--log", "sub/../mine.ply"}, "--log \"sub/../mine.ply\" and --surface \"mine.ply\""},
        {{"--surface", "soft.ply", "--log", "hard.ply"}, "--log \"hard.ply\" and --surface \"soft.ply\""},
        {{"--answers", "a.txt", "--log", "./a.txt"}, "--log \"./a.txt\" and --answers \"a.txt\""},
        {{"--surface", "mine.ply", "--snapshot", "mine.ply"}, "--snapshot \"mine.ply\" and --surface \"mine.ply\""},
        {{"--plugin", "Chromira.so", "--log", "sub/../Chromira.so"},
            "--log \"sub/../Chromira.so\" and --plugin \"Chromira.so\""},
        {{"--log", "view.png", "--snapshot", "./view.png"}, "--snapshot \"./view.png\" and --log \"view.png\""},
    };
    for (const SameFile& c : cases) {
        SCOPED_TRACE(c.message);
        std::string folder = freshFolder("same-file");
        // "sub/../mine.ply" can be resolved only if the folder "sub" exists.
        std::filesystem::create_directories(folder + "/sub");
        std::filesystem::copy_file(tetrahedronFile, folder + "/mine.ply");
        std::filesystem::copy_file(pluginBesideTheProgram(), folder + "/Chromira.so");
        // A hard link is a second name of the same inode; following links in the path does not
        // lead from one name to the other. The symbolic link's target is relative to the folder it
        // lies in.
        ASSERT_EQ(link((folder + "/mine.ply").c_str(), (folder + "/hard.ply").c_str()), 0);
        std::filesystem::create_symlink("mine.ply", folder + "/soft.ply");
        writeFile(folder + "/a.txt", "2\n");
        // Both are read before the session runs, to be compared with what it leaves.
        std::string surface = readFile(folder + "/mine.ply");
        std::string plugin = readFile(folder + "/Chromira.so");

        SessionResult result = runTalvenor(folder, c.arguments, "2\n");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(contains(result.err, std::string("Talvenor: ") + c.message + " are the same file")) << result.err;
        EXPECT_FALSE(contains(result.out, "Talvenor: run"));
        EXPECT_EQ(readFile(folder + "/mine.ply"), surface);
        EXPECT_EQ(readFile(folder + "/a.txt"), "2\n");
        EXPECT_EQ(readFile(folder + "/Chromira.so"), plugin);
        // In the last case the shared output must not even be created: the refusal comes before
        // any output is opened.
        EXPECT_FALSE(fileExists(folder + "/view.png"));
    }
}

// The limit of 400 is in blocks, 204800 bytes at the 512 that POSIX gives them, while 40962
// vertices of three floats alone take 491544. Going past it raises SIGXFSZ, which by default ends
// the process, so the message and exit code 6 can be had only if the host outlives the signal and
// sees the write fail. The small --size keeps the snapshot below the limit.
TEST(SessionFiles, ASaveThatFailsPartWayLeavesTheOldFileWhole)
{
    std::string folder = freshFolder("save-fails");
    const std::string old = "the user's own surface, which must survive\n";
    writeFile(folder + "/painted.ply", old);
    writeFile(folder + "/answers.txt", "1\n0\n10\nFF0000\ny\n" + folder + "/painted.ply\n");
    // The demo surface's file is larger than the limit; the log, the terminal
    // transcript and the snapshot are not.
    SessionResult result =
        runTalvenor(folder, {"--answers", "answers.txt", "--runs", "1", "--size", "32x24"}, "", "ulimit -f 400");
    EXPECT_EQ(result.exitCode, 6) << result.err;
    EXPECT_TRUE(contains(result.out, "| Cannot save the surface to \"" + folder +
                                         "/painted.ply\": cannot write the file: "
                                         "the file would be larger than allowed."))
        << result.out;
    EXPECT_TRUE(contains(result.out, "Talvenor: tool ended\n"));
    EXPECT_EQ(readFile(folder + "/painted.ply"), old);
    // No temporary file is left behind.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> {"answers.txt", "log.txt", "painted.ply", "stderr.txt",
                                   "stdin.txt", "stdout.txt", "talvenor-view.png"}));
}

TEST(SessionFiles, ASaveNeverGoesOverAFileTheSessionUses)
{
    struct SaveCase {
        const char* name;    // the name the save dialog is answered with, in the session's folder
        const char* problem; // what it is
    };
    // Each name reaches the file by the session's folder in front of it, some with a detour, while
    // the options below give it as a plain relative name. The two spellings never match as text.
    const SaveCase cases[] = {
        {"log.txt", "the file of --log, which this session uses"},
        {"./answers.txt", "the file of --answers, which this session uses"},
        {"sub/../talvenor-view.png", "the file of --snapshot, which this session uses"},
        {"Chromira.so", "the plug-in this session loaded"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = freshFolder("save-over-session-file");
        std::filesystem::create_directories(folder + "/sub");
        std::filesystem::copy_file(pluginBesideTheProgram(), folder + "/Chromira.so");
        std::string name = folder + "/" + c.name;
        std::string answers = "1\n0\n10\nFF0000\ny\n" + name + "\n";
        // The answers file is itself one of the targets, so its text is kept in `answers` to be
        // compared after the session.
        writeFile(folder + "/answers.txt", answers);
        std::string plugin = readFile(folder + "/Chromira.so");
        SessionResult result = runTalvenor(folder,
            {"--answers", "answers.txt", "--plugin", "Chromira.so", "--log", "log.txt", "--snapshot",
                "talvenor-view.png", "--runs", "1", "--size", "32x24"},
            "");
        // Refusing the save does not stop the session: the run finishes, the log has its lines and
        // the snapshot is drawn, and only the exit code tells of the save.
        EXPECT_EQ(result.exitCode, 6) << result.err;
        EXPECT_TRUE(contains(result.out, "| Cannot save the surface to \"" + name + "\": it is " + c.problem + ".\n"))
            << result.out;
        EXPECT_EQ(readFile(folder + "/answers.txt"), answers);
        EXPECT_EQ(readFile(folder + "/Chromira.so"), plugin);
        EXPECT_TRUE(contains(readFile(folder + "/log.txt"), "Chromira> Started..."));
        // A PNG file starts with one byte that is not a letter and then "PNG", hence the
        // comparison from position 1.
        EXPECT_EQ(readFile(folder + "/talvenor-view.png").compare(1, 3, "PNG"), 0);
    }
}

TEST(SessionFiles, ALogThatCannotBeWrittenIsReportedOnceAndTheSessionGoesOn)
{
    std::string folder = freshFolder("log-full");
    // Every write to /dev/full fails with "no space left". The first answer serves run 1 and the
    // other two lines run 2, so the log is written to again after its first failure, and the
    // message must still come once.
    SessionResult result = runWithAnswers(folder, "2\n4\n\n", {"--runs", "2", "--log", "/dev/full"});
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(occurrences(result.err, "Talvenor: cannot write the log file \"/dev/full\": the disk is full; "
                                      "the log goes on on the terminal only\n"),
        1u)
        << result.err;
    EXPECT_TRUE(contains(result.out, "Talvenor: run 2: execute\n"));
    // The empty answer in run 2 stands for FFFFFF, which is 16777215. Seeing it shows that the
    // second run was not just started but did its work.
    EXPECT_TRUE(contains(result.out, "The corresponding decimal value is: 16777215\n"));
    EXPECT_TRUE(contains(result.out, "Talvenor: tool ended\n"));
}

TEST(SessionFiles, FilesThatCannotBeUsedAreRefusedAtStartUp)
{
    struct Refusal {
        std::vector<std::string> arguments;
        const char* message; // all of standard error
    };
    // Some of these would hang a host that opened them before looking: /dev/zero never ends, and a
    // pipe without a writer keeps the open waiting. For an output in a missing folder, it is the
    // folder that the message names.
    const Refusal cases[] = {
        {{"--surface", "/dev/zero"}, "Talvenor: --surface \"/dev/zero\" is not a regular file\n"},
        {{"--surface", "sub"}, "Talvenor: --surface \"sub\" is a folder\n"},
        {{"--surface", "pipe"}, "Talvenor: --surface \"pipe\" is not a regular file\n"},
        {{"--answers", "sub"}, "Talvenor: --answers \"sub\" is a folder\n"},
        {{"--plugin", "sub"}, "Talvenor: --plugin \"sub\" is a folder\n"},
        {{"--snapshot", "sub"}, "Talvenor: --snapshot \"sub\" is a folder\n"},
        {{"--snapshot", "/dev/null"}, "Talvenor: --snapshot \"/dev/null\" is not a regular file\n"},
        {{"--snapshot", "missing/view.png"},
            "Talvenor: --snapshot \"missing/view.png\" cannot be written: the folder \"missing\" does not exist\n"},
        {{"--log", "sub"}, "Talvenor: --log \"sub\" is a folder\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.message);
        std::string folder = freshFolder("refused");
        std::filesystem::create_directories(folder + "/sub");
        ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--runs", "1"});
        SessionResult result = runTalvenor(folder, arguments, "2\n");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.message);
        // Standard output stays empty to the last byte, so the refusal comes before the host says
        // anything about the session.
        EXPECT_EQ(result.out, "");
    }
}

TEST(SessionFiles, AnswersMayComeFromAPipe)
{
    std::string folder = freshFolder("answers-pipe");
    ASSERT_EQ(mkfifo((folder + "/answers").c_str(), 0600), 0);
    // Opening a pipe to write waits for a reader, so the writer is put in the background; in the
    // foreground the shell would never get as far as starting the host. The second answer, 1A2B3C,
    // is 1715004 in decimal.
    SessionResult result =
        runTalvenor(folder, {"--answers", "answers", "--runs", "1"}, "", "(printf '4\\n1A2B3C\\n' > answers &)");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.log, "The corresponding decimal value is: 1715004\n")) << result.log;
}

#if !defined(__SANITIZE_ADDRESS__)
// A binary file that claims `vertices` vertices and is as long as they need,
// without taking the room on disk.
void writeSparsePly(const std::string& path, uint64_t vertices)
{
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertices) +
                         "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    writeFile(path, header);
    // Three floats of 4 bytes make 12 bytes a vertex. Growing the file leaves a hole that reads as
    // zeros, and its length then agrees with the header, so the count cannot be refused as one
    // that does not fit the file.
    std::filesystem::resize_file(path, header.size() + vertices * 12);
}
#endif

TEST(SessionFiles, ACountTheMachineCannotHoldIsRefusedInWords)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run within a limit on the address space";
#else
    std::string folder = freshFolder("no-memory");
    // 200000000 vertices of 12 bytes are 2.4 GB, more than twice the address space that the limit
    // below allows.
    writeSparsePly(folder + "/huge.ply", 200000000);
    // Room for the program, not for 2.4 GB of vertices.
    SessionResult result = runTalvenor(folder, {"--surface", "huge.ply", "--runs", "1"}, "", "ulimit -v 1000000");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(
        result.err, "Talvenor: cannot use the surface file \"huge.ply\": not enough memory for 200000000 vertices\n");
    // The file looks 2.4 GB long to whatever copies or reads the folder later, so it is not left
    // there.
    std::filesystem::remove(folder + "/huge.ply");
#endif
}

} // namespace

namespace {

TEST(SessionFiles, TheLogIsARegularFileATerminalOrTheNullDevice)
{
    struct LogCase {
        const char* log;
        const char* message; // all of standard error; empty: taken
    };
    // The link "to-zero" is judged by what it leads to, not as a file of its own. /dev/null is a
    // device like /dev/zero and is taken all the same, so the kind of file alone does not decide.
    const LogCase cases[] = {
        {"/dev/zero", "Talvenor: --log \"/dev/zero\" is not a regular file, a terminal or /dev/null\n"},
        {"pipe", "Talvenor: --log \"pipe\" is not a regular file, a terminal or /dev/null\n"},
        {"to-zero", "Talvenor: --log \"to-zero\" is not a regular file, a terminal or /dev/null\n"},
        {"/dev/null", ""},
        {"/dev/stdout", ""},
        {"new.log", ""},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.log);
        std::string folder = freshFolder("log-kind");
        // No program opens the pipe for reading: opening it to write would wait forever.
        ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
        std::filesystem::create_symlink("/dev/zero", folder + "/to-zero");
        // One run uses only the first answer; the rest stay unread and must not turn into an
        // error.
        writeFile(folder + "/a2.txt", "2\n4\n\n");
        SessionResult result = runTalvenor(folder, {"--answers", "a2.txt", "--log", c.log, "--runs", "1"});
        EXPECT_EQ(result.exitCode, *c.message == '\0' ? 0 : 2) << result.err;
        EXPECT_EQ(result.err, c.message);
    }
}

TEST(SessionFiles, AnOldLogIsKeptWhenTheSessionIsRefusedOrTheLogMayNotBeReplaced)
{
    struct LogCase {
        std::vector<std::string> arguments;
        int exitCode;
        const char* message; // the start of standard error
    };
    // The refusals come from different stages: the surface, loading the plug-in, what the loaded
    // file turns out to be, the answers, and the log itself. In each the old log must still be
    // whole, so the host may empty it only once all of them have passed.
    const LogCase cases[] = {
        {{"--surface", "bad.ply"}, 2, "Talvenor: cannot use the surface file \"bad.ply\": "},
        {{"--plugin", "./missing.so"}, 3, "Talvenor: cannot load the plug-in \"./missing.so\": "},
        {{"--plugin", NOT_A_PLUGIN}, 4, "Talvenor: \""},
        {{"--answers", "nonexist.txt"}, 2, "Talvenor: cannot open the answers file \"nonexist.txt\": "},
        {{"--log", "ro.log"}, 2, "Talvenor: --log \"ro.log\" cannot be written: the file is read-only\n"},
        {{"--log", "dangling.log"}, 2,
            "Talvenor: --log \"dangling.log\" cannot be written: it is a symbolic link to a file that does not "
            "exist\n"},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.message);
        std::string folder = freshFolder("log-kept");
        writeFile(folder + "/old.log", "keep\n");
        writeFile(folder + "/ro.log", "keep\n");
        ASSERT_EQ(chmod((folder + "/ro.log").c_str(), 0444), 0);
        // Opening this link to write with permission to create would make "gone.log", a file the
        // user never named; the last check of the loop looks for it.
        std::filesystem::create_symlink("gone.log", folder + "/dangling.log");
        // The vertex count is "x", which is no number, so the header cannot be read.
        writeFile(folder + "/bad.ply", "ply\nformat ascii 1.0\nelement vertex x\nend_header\n");
        std::vector<std::string> arguments = c.arguments;
        // Cases about the log bring their own --log; the others get the old one, so that there is
        // a log to lose.
        if (std::find(arguments.begin(), arguments.end(), "--log") == arguments.end()) {
            arguments.insert(arguments.end(), {"--log", "old.log"});
        }
        arguments.insert(arguments.end(), {"--runs", "1"});
        SessionResult result = runTalvenor(folder, arguments, "2\n4\n\n");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
        EXPECT_EQ(readFile(folder + "/old.log"), "keep\n");
        EXPECT_EQ(readFile(folder + "/ro.log"), "keep\n");
        EXPECT_FALSE(fileExists(folder + "/gone.log"));
    }
}

// A mapped library is read from its file while the program runs: emptying or rewriting that file
// can crash the process or change its code under it.
TEST(SessionFiles, NoOutputGoesOverALibraryTheProgramHasMapped)
{
    std::string folder = freshFolder("mapped");
    std::filesystem::create_directories(folder + "/lib");
    // The program runs on a copy of its C maths library, found first.
    std::string library = folder + "/lib/libm.so.6";
    std::filesystem::copy_file("/lib/x86_64-linux-gnu/libm.so.6", library);
    std::string bytes = readFile(library);
    // The runner's shell exports this before it starts the host. The loader looks in
    // LD_LIBRARY_PATH before the system's folders, so the copy is what gets mapped, and the
    // system's own library is not at risk.
    const std::string limits = "export LD_LIBRARY_PATH=" + folder + "/lib";

    for (const char* option : {"--log", "--snapshot", "--transcript"}) {
        SCOPED_TRACE(option);
        SessionResult refused = runTalvenor(folder, {option, "lib/libm.so.6", "--runs", "1"}, "2\n4\n\n", limits);
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        // The message has both names: the option's relative one as it was typed, and the full path
        // under which the library is loaded.
        EXPECT_EQ(refused.err, std::string("Talvenor: ") + option + " \"lib/libm.so.6\" is the library \"" + library +
                                   "\", which this program has loaded; nothing is written over it\n");
        // Compared inside EXPECT_TRUE so that a failure does not print the whole library.
        EXPECT_TRUE(readFile(library) == bytes);
    }

    // The same library is now named in the save dialog. That happens in the middle of a run, so
    // the refusal is a failed save with exit code 6, not a refusal at start-up with 2.
    writeFile(folder + "/answers.txt", "1\n0\n0\n\ny\n" + library + "\n");
    SessionResult save = runTalvenor(folder,
        {"--answers", "answers.txt", "--surface", tetrahedronFile, "--runs", "1", "--size", "32x24"}, "", limits);
    EXPECT_EQ(save.exitCode, 6) << save.err;
    EXPECT_TRUE(contains(save.out, "| Cannot save the surface to \"" + library + "\": it is the library \"" + library +
                                       "\", which this program has loaded.\n"))
        << save.out;
    EXPECT_TRUE(readFile(library) == bytes);
}

} // namespace
