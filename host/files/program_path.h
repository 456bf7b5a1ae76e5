// Where the running program lives.
#ifndef TALVENOR_HOST_FILES_PROGRAM_PATH_H
#define TALVENOR_HOST_FILES_PROGRAM_PATH_H

#include <string>

namespace talvenor {

// The running program's own file. `argv0` is used only where the system
// cannot say where the program is.
std::string programFile(const char* argv0);

// The folder that holds the running program, without a trailing separator:
// folderOf(programFile(argv0)).
std::string programFolder(const char* argv0);

} // namespace talvenor

#endif
