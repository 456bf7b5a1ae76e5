// System error codes in the host's words, one wording for every message
// that gives a failed system call's reason.
#ifndef TALVENOR_HOST_FILES_SYSTEM_ERROR_H
#define TALVENOR_HOST_FILES_SYSTEM_ERROR_H

#include <string>

namespace talvenor {

// A C library error code (errno) in words.
std::string systemErrorText(int code);

#if defined(_WIN32)
// A Windows error code (GetLastError) in words, without the closing period.
std::string windowsErrorText(unsigned long code);
#endif

} // namespace talvenor

#endif
