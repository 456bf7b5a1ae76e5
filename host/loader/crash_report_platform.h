// What crash_report.cpp shares with the platform's handlers, one file each:
// crash_report_posix.cpp and crash_report_windows.cpp, which also define
// installCrashReport. The platform files catch the crash and say how a line
// reaches standard error and how the process ends; the line itself and what
// happens before the end are crash_report.cpp's.
#ifndef TALVENOR_HOST_LOADER_CRASH_REPORT_PLATFORM_H
#define TALVENOR_HOST_LOADER_CRASH_REPORT_PLATFORM_H

#include <cstddef>

namespace talvenor {
namespace crash_platform {

// The plug-in call running now (PluginCall's `where`), null outside one.
// Read by the handlers; the host is single-threaded.
extern const char* volatile currentCall;

// The run of execute the current call belongs to; 0 for none.
extern volatile int currentRun;

// Writes the report line for `cause`, tells it to the finisher, flushes
// standard output and every other open C stream (the log file among them)
// and ends the program with exitPluginCrashed. The line goes out first, in
// one write that needs no memory, so that it is said even if the flushing
// fails.
[[noreturn]] void reportAndExit(const char* cause);

// The same for a line made already (exitReportLine's) in `line`, which has
// room for the platform's line end after it.
[[noreturn]] void endWithReport(char* line, size_t room);

// The platform's line end on standard error: "\n", or "\r\n" on Windows.
extern const char* const lineEnd;

// Writes `length` bytes to standard error in one system call, with no
// buffer and no allocation.
void writeStandardError(const char* text, size_t length);

// Writes out what the host's standard output still buffers, unless another
// thread (the crashed one, inside the C library) holds the stream: then it
// is left for the end, so that the report is never kept waiting.
void flushStandardOutputIfFree();

// Ends the process at once with exitPluginCrashed, running none of the
// plug-in's or the C library's ending code.
[[noreturn]] void endProcess();

} // namespace crash_platform
} // namespace talvenor

#endif
