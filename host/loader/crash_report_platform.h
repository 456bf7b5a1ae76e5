// What crash_report.cpp shares with the platform's handlers, one file each:
// crash_report_posix.cpp and crash_report_windows.cpp, which also define
// installCrashReport.
#ifndef TALVENOR_HOST_LOADER_CRASH_REPORT_PLATFORM_H
#define TALVENOR_HOST_LOADER_CRASH_REPORT_PLATFORM_H

#include "host/loader/crash_report.h"

namespace talvenor {
namespace crash_platform {

// The plug-in call running now (PluginCall's `where`), null outside one.
// Read by the handlers; the host is single-threaded.
extern const char* volatile currentCall;

// The run of execute the current call belongs to; 0 for none.
extern volatile int currentRun;

// Set by setCrashFinisher; null when nothing is to be told.
extern CrashFinisher volatile finisher;

// Writes the report line for `cause`, tells it to the finisher, flushes
// standard output and every
// other open C stream (the log file among them) and ends the program with
// exitPluginCrashed. The line goes out first, in one write that needs no
// memory, so that it is said even if the flushing fails.
[[noreturn]] void reportAndExit(const char* cause);

// The same for a report line made already, in a buffer with room for one
// more character (the line end).
[[noreturn]] void endWithReport(char* line);

} // namespace crash_platform
} // namespace talvenor

#endif
