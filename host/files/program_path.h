// Where the running program lives, and whether standard input is a terminal.
#ifndef TALVENOR_HOST_FILES_PROGRAM_PATH_H
#define TALVENOR_HOST_FILES_PROGRAM_PATH_H

#include <string>

namespace talvenor {

// The running program's own file. `argv0` is used only where the system
// cannot say where the program is.
std::string programFile(const char* argv0);

// The folder that holds the running program, without a trailing separator.
// `argv0` is used only where the system cannot say where the program is.
std::string programFolder(const char* argv0);

// Joins a folder and a file name with the platform's separator.
std::string joinPath(const std::string& folder, const std::string& name);

// True when standard input is an interactive terminal.
bool standardInputIsTerminal();

} // namespace talvenor

#endif
