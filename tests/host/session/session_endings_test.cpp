// Whole sessions about how a session ends: answers that end inside a run or
// cannot be read, a terminal that cannot be written, and runs that are not
// started once the answers have ended. None of them may end as a success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "session_runner.h"

namespace {

// Runs Talvenor.exe in `folder` with `arguments` and the shell redirections
// `streams` as they are ("> /dev/full", "< sub"); standard error goes to
// stderr.txt unless `streams` says otherwise. Returns the exit code.
int runWithStreams(
    const std::string& folder, const std::string& arguments, const std::string& streams, std::string& err)
{
    std::string command =
        "cd '" + folder + "' && exec '" + TALVENOR_EXE + "' " + arguments + " " + streams + " 2> stderr.txt";
    int status = std::system(command.c_str());
    err = readFile(folder + "/stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SessionEndings, AnswersThatEndInsideARunAreAScriptOutOfStep)
{
    struct EndCase {
        const char* answers;
        const char* message; // standard error
    };
    const EndCase cases[] = {
        // Painted, asked whether to save, and no name for the save dialog.
        {"1\n0\n5\nFF0000\ny\n",
            "Talvenor: \"answers.txt\" ended at line 5, before the answer to the save dialog of run 1; a script "
            "out of step ends the session\n"},
        {"2\n4\n\n1\n0\n",
            "Talvenor: \"answers.txt\" ended at line 5, before the answer to the number dialog of run 3; a script "
            "out of step ends the session\n"},
        {"4\n", "Talvenor: \"answers.txt\" ended at line 1, before the answer to the text dialog of run 1; a "
                "script out of step ends the session\n"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.answers);
        std::string folder = freshFolder("ends-in-run");
        SessionResult result = runWithAnswers(folder, c.answers, {"--runs", "3"});
        EXPECT_EQ(result.exitCode, 7) << result.err;
        EXPECT_EQ(result.err, c.message);
        EXPECT_TRUE(contains(result.out, "Talvenor: tool ended\n")) << result.out;
        EXPECT_FALSE(fileExists(folder + "/talvenor-view.png.ply"));
    }
    // Piped standard input is a script as well.
    std::string folder = freshFolder("ends-in-run-stdin");
    SessionResult piped = runTalvenor(folder, {"--runs", "1"}, "1\n0\n");
    EXPECT_EQ(piped.exitCode, 7) << piped.err;
    EXPECT_EQ(piped.err, "Talvenor: standard input ended at line 2, before the answer to the number dialog of run "
                         "1; a script out of step ends the session\n");
}

TEST(SessionEndings, AnswersThatEndBetweenRunsEndTheSessionAndNoFurtherRunStarts)
{
    struct EndCase {
        std::vector<std::string> arguments;
        const char* answers;
        const char* said;       // on standard output; empty: nothing
        const char* notStarted; // a run that must not start
    };
    // The end is met at the first dialog of the run after the last answer.
    const EndCase cases[] = {
        {{"--runs", "1000000"}, "", "Talvenor: the answers ended in run 1; the other 999999 runs are not started\n",
            "Talvenor: run 2:"},
        {{"--runs", "4"}, "2\n4\n\n", "Talvenor: the answers ended in run 3; the other run is not started\n",
            "Talvenor: run 4:"},
        {{"--runs", "3"}, "2\n4\n\n", "", "Talvenor: run 4:"},
        {{}, "2\n", "", "Talvenor: run 2:"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.answers);
        std::string folder = freshFolder("ends-between-runs");
        SessionResult result = runWithAnswers(folder, c.answers, c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(occurrences(result.out, "the answers ended"), *c.said == '\0' ? 0u : 1u) << result.out;
        EXPECT_TRUE(contains(result.out, c.said)) << result.out;
        EXPECT_FALSE(contains(result.out, c.notStarted)) << result.out;
        EXPECT_TRUE(contains(result.out, "Talvenor: tool ended\n")) << result.out;
    }
}

TEST(SessionEndings, StandardInputThatCannotBeReadIsNoEndOfInput)
{
    struct ReadCase {
        const char* streams;
        const char* reason;
    };
    const ReadCase cases[] = {
        {"< sub", "is a folder"},
        {"<&-", "the file descriptor is not open"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.streams);
        std::string folder = freshFolder("stdin-unreadable");
        std::string err;
        std::system(("mkdir '" + folder + "/sub'").c_str());
        int exitCode = runWithStreams(folder, "--runs 3 --log log.txt", std::string(c.streams) + " > out.txt", err);
        EXPECT_EQ(exitCode, 7) << err;
        EXPECT_TRUE(contains(err, "Talvenor: standard input, line 1: the answer cannot be read: ")) << err;
        EXPECT_TRUE(contains(err, c.reason)) << err;
        EXPECT_FALSE(contains(readFile(folder + "/out.txt"), "Talvenor: run 2")) << readFile(folder + "/out.txt");
    }
}

TEST(SessionEndings, StandardOutputThatCannotBeWrittenIsReported)
{
    struct WriteCase {
        const char* streams;
        const char* message;
    };
    const WriteCase cases[] = {
        {"> /dev/full", "Talvenor: cannot write standard output: the disk is full\n"},
        {">&-", "Talvenor: cannot write standard output: the file descriptor is not open\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.streams);
        std::string folder = freshFolder("stdout-unwritable");
        writeFile(folder + "/a.txt", "2\n4\n\n2\n");
        std::string err;
        int exitCode = runWithStreams(folder, "--answers a.txt --runs 3 --log log.txt", c.streams, err);
        EXPECT_EQ(exitCode, 5) << err;
        EXPECT_EQ(err, c.message);
        // The log file is no standard output that a closed one would land in.
        EXPECT_EQ(readFile(folder + "/log.txt").find("Talvenor:"), std::string::npos);
    }
}

} // namespace

namespace {

// A crash signal another process sends is no crash of the plug-in: the host
// says who sent it and ends by that signal, as it would have without the
// crash report.
TEST(SessionEndings, ACrashSignalSentByAnotherProcessIsSaidAsSuch)
{
    std::string folder = freshFolder("signal-sent");
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(input[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        close(input[1]);
        execl(TALVENOR_EXE, TALVENOR_EXE, "--runs", "1", "--log", "log.txt", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    ASSERT_GT(child, 0);
    // The plug-in waits for the menu's answer, inside execute.
    for (int wait = 0; wait < 400 && !contains(readFile(folder + "/out.txt"), "(an empty line cancels): "); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(child, SIGSEGV);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(input[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    EXPECT_EQ(
        readFile(folder + "/err.txt"), "Talvenor: ended by SIGSEGV sent by process " + std::to_string(getpid()) + "\n");
}

} // namespace
