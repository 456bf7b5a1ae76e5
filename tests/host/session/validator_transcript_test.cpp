// The validator's --transcript: its file is checked and written as the
// host's own outputs are (the failing run's calls are checked by
// validate/replay_transcript.sh).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "session_runner.h"

namespace {

// Runs the validator executable through the shell and checks what a caller can see: its exit code,
// both output streams and the files left in the folder. validate() starts one run in a given
// folder and gathers these into a Validation. The first test gives transcript targets that must be
// turned down before anything is written. The second goes through a success and two failed writes
// in one folder, so each of its steps relies on the files the step before left there.
struct Validation {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the validator in `folder` on a copy of the plug-in there, after the
// shell commands `limits`.
Validation validate(const std::string& folder, const std::string& options, const std::string& limits = "")
{
    std::filesystem::path plugin = std::filesystem::path(TALVENOR_EXE).parent_path() / "Chromira.so";
    // A folder used for several runs keeps its first copy; copy_file would throw on a file that
    // already exists.
    if (!fileExists(folder + "/Chromira.so")) {
        std::filesystem::copy_file(plugin, folder + "/Chromira.so");
    }
    // The limits apply to the shell, and exec puts the validator in its place, so it inherits them
    // and its exit code is the one reported. `options` goes in unquoted and is split into words by
    // the shell. The redirections create stdout.txt and stderr.txt in `folder`, so listings of it
    // include them.
    std::string command = "cd '" + folder + "' && " + (limits.empty() ? "" : limits + " && ") + "exec '" +
                          TALVENOR_EXE + "' --validate --plugin Chromira.so --seed 7 --validate-runs 40 " + options +
                          " > stdout.txt 2> stderr.txt";
    int status = std::system(command.c_str());
    Validation result;
    // system() returns a wait status, not an exit code. A run ended by a signal gives -1, which
    // matches no expected code.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(folder + "/stdout.txt");
    result.err = readFile(folder + "/stderr.txt");
    return result;
}

TEST(ValidatorTranscript, IsRefusedWhenItWouldReplaceThePlugIn)
{
    // `options` follows "--transcript " directly, so a case can add further options after the file
    // name, as the --report one does.
    struct Refusal {
        std::string options;
        std::string message;
    };
    const std::string program = TALVENOR_EXE;
    // The same file is spelled in two ways, such as "./Chromira.so" and "Chromira.so", so
    // comparing the names as text would not find the clash.
    const Refusal cases[] = {
        {"./Chromira.so", "Talvenor: --transcript \"./Chromira.so\" and --plugin \"Chromira.so\" are the same file; "
                          "nothing is written, so that it is not lost\n"},
        {program, "Talvenor: --transcript \"" + program + "\" and the program \"" + program +
                      "\" are the same file; nothing is written, so that it is not lost\n"},
        {"./calls.xml --report calls.xml",
            "Talvenor: --transcript \"./calls.xml\" and --report \"calls.xml\" are the same file; each needs a file of "
            "its own\n"},
        {"sub", "Talvenor: --transcript \"sub\" is a folder\n"},
        {"missing/t.jsonl",
            "Talvenor: --transcript \"missing/t.jsonl\" cannot be written: the folder \"missing\" does not exist\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.options);
        std::string folder = freshFolder("validator-transcript-refused");
        std::filesystem::create_directories(folder + "/sub");
        writeFile(folder + "/placeholder", "");
        // Copied here and not left to validate(), because the bytes have to be read before the run
        // to compare them afterwards.
        std::filesystem::copy_file(
            std::filesystem::path(TALVENOR_EXE).parent_path() / "Chromira.so", folder + "/Chromira.so");
        std::string plugin = readFile(folder + "/Chromira.so");
        Validation result = validate(folder, "--only module.exports --transcript " + c.options);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readFile(folder + "/Chromira.so"), plugin);
        // Neither calls.xml nor t.jsonl may appear: a refusal leaves no new file beyond the two
        // redirected streams.
        EXPECT_EQ(namesIn(folder),
            (std::vector<std::string> {"Chromira.so", "placeholder", "stderr.txt", "stdout.txt", "sub"}));
    }
}

TEST(ValidatorTranscript, IsPutInPlaceAfterTheVerdictsOrItsFailureToldWithExit6UnlessACheckFailed)
{
    std::string folder = freshFolder("validator-transcript");
    Validation result = validate(folder, "--only runs --transcript calls.jsonl");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::vector<std::string> lines = linesOf(readFile(folder + "/calls.jsonl"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "{\"check\":\"runs.guard-pages\"}");
    size_t executes = 0;
    for (const std::string& line : lines) {
        // rfind from position 0 matches only at the start of the line, and each match adds 1. The
        // 40 expected below is the --validate-runs 40 that validate() passes.
        executes += line.rfind("{\"entry\":\"execute\",\"check\":\"runs.guard-pages\",\"run\":", 0) == 0;
    }
    EXPECT_EQ(executes, 40u);

    // A file size limit the transcript passes: the children's failed write is
    // told, the verdicts still printed, and the old file kept.
    writeFile(folder + "/calls.jsonl", "the previous transcript\n");
    // POSIX counts ulimit -f in blocks of 512 bytes, so 16 allows 8192 bytes for each file, the
    // redirected stdout.txt included.
    result = validate(folder, "--only runs --transcript calls.jsonl", "ulimit -f 16");
    EXPECT_EQ(result.exitCode, 6);
    EXPECT_EQ(result.err, "Talvenor: cannot write the transcript file \"calls.jsonl\": the file would be larger than "
                          "allowed; it is not put in place\n");
    EXPECT_TRUE(contains(result.out, " passed, 0 failed\n")) << result.out;
    EXPECT_EQ(readFile(folder + "/calls.jsonl"), "the previous transcript\n");
    // The exact listing also shows that no partly written transcript stays behind under another
    // name.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> {"Chromira.so", "calls.jsonl", "stderr.txt", "stdout.txt"}));

    // A failed check comes first: exit 1, the transcript's failure told all
    // the same (Chromira keeps more than 1000 bytes a run).
    result = validate(folder, "--only runs --validate-heap-bound 1000 --transcript calls.jsonl", "ulimit -f 16");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "Talvenor: cannot write the transcript file \"calls.jsonl\"")) << result.err;
    EXPECT_TRUE(contains(result.out, "FAIL runs.heap: ")) << result.out;
    EXPECT_EQ(readFile(folder + "/calls.jsonl"), "the previous transcript\n");
}

} // namespace
