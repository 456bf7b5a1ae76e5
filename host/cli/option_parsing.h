// Reading a program's command line with CLI11, one way for every command:
// --help prints the options and ends the program with 0; any other fault
// of the options is said by CLI11 and ends it with the command's own code.
#ifndef TALVENOR_HOST_CLI_OPTION_PARSING_H
#define TALVENOR_HOST_CLI_OPTION_PARSING_H

#include <CLI/CLI.hpp>

namespace talvenor {

// Parses `argv` into `app`'s options; false when the program is to end
// now, with `exitCode`: 0 after --help, `badOptionsCode` after a fault.
bool parseOptions(CLI::App& app, int argc, char** argv, int badOptionsCode, int& exitCode);

} // namespace talvenor

#endif
