#include "session_runner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

} // namespace

SessionResult runTalvenor(const std::string& folder, const std::vector<std::string>& arguments,
    const std::string& input, const std::string& limits)
{
    return runProgram(TALVENOR_EXE, folder, arguments, input, limits);
}

std::string programIn(const std::string& folder)
{
    std::filesystem::path built(TALVENOR_EXE);
    for (const char* name : {"Talvenor.exe", "Chromira.so"}) {
        std::error_code error;
        std::filesystem::create_hard_link(built.parent_path() / name, folder + "/" + name, error);
        if (error) {
            std::filesystem::copy_file(built.parent_path() / name, folder + "/" + name);
        }
    }
    return folder + "/Talvenor.exe";
}

SessionResult runProgram(const std::string& program, const std::string& folder,
    const std::vector<std::string>& arguments, const std::string& input, const std::string& limits)
{
    writeFile(folder + "/stdin.txt", input);
    std::string command =
        "cd " + quoted(folder) + " && " + (limits.empty() ? "" : limits + " && ") + "exec " + quoted(program);
    bool logGiven = false;
    for (const std::string& argument : arguments) {
        logGiven = logGiven || argument == "--log";
    }
    if (!logGiven) {
        command += " --log log.txt";
    }
    for (const std::string& argument : arguments) {
        command += " " + quoted(argument);
    }
    command += " < stdin.txt > stdout.txt 2> stderr.txt";
    int status = std::system(command.c_str());
    SessionResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(folder + "/stdout.txt");
    result.err = readFile(folder + "/stderr.txt");
    result.log = readFile(folder + "/log.txt");
    return result;
}

SessionResult runWithAnswers(const std::string& folder, const std::string& answers, std::vector<std::string> arguments)
{
    writeFile(folder + "/answers.txt", answers);
    arguments.insert(arguments.begin(), {"--answers", "answers.txt"});
    return runTalvenor(folder, arguments);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}
