// Opening the answers file (--answers).
#ifndef TALVENOR_HOST_TERMINAL_ANSWERS_FILE_H
#define TALVENOR_HOST_TERMINAL_ANSWERS_FILE_H

#include <fstream>
#include <ostream>
#include <string>

namespace talvenor {

// Opens `path` for reading into `file`. Opening a named pipe (FIFO) waits
// until a program opens it for writing; if that takes longer than a moment,
// `notices` is told that the host is waiting, and for what. False, with the
// system's reason in words in `error`, when it cannot be opened.
bool openAnswersFile(const std::string& path, std::ifstream& file, std::ostream& notices, std::string& error);

} // namespace talvenor

#endif
