// Runs the real Talvenor.exe in a folder of its own and collects what it did.
#ifndef TALVENOR_TESTS_HOST_SESSION_RUNNER_H
#define TALVENOR_TESTS_HOST_SESSION_RUNNER_H

#include <string>
#include <vector>

#include "test_files.h"

struct SessionResult {
    int exitCode = -1;
    std::string out; // standard output: the terminal transcript
    std::string err; // standard error
    std::string log; // the --log file
};

// Runs Talvenor.exe with `arguments` in `folder`, with `--log log.txt`
// added unless the arguments name a log, standard input read from `input`
// (empty: no input at all), after the shell commands `limits` (such as
// "ulimit -f 64").
SessionResult runTalvenor(const std::string& folder, const std::vector<std::string>& arguments,
    const std::string& input = "", const std::string& limits = "");

// The same with the program at `program` instead of the built one: a hard
// link to it (or a copy) that puts the program's folder where a test wants.
SessionResult runProgram(const std::string& program, const std::string& folder,
    const std::vector<std::string>& arguments, const std::string& input = "", const std::string& limits = "");

// Links the built Talvenor.exe and its Chromira.so into `folder` (hard
// links, copies where the folder is on another file system) and returns the
// program's path there.
std::string programIn(const std::string& folder);

// Runs a session answered from `answers` (written to answers.txt).
SessionResult runWithAnswers(
    const std::string& folder, const std::string& answers, std::vector<std::string> arguments = {});

// The lines of a text, each without its line feed.
std::vector<std::string> linesOf(const std::string& text);

#endif
