// Telling the user that the plug-in crashed, instead of ending without a
// word.
//
// The host marks every call into the plug-in with a PluginCall naming it.
// A crash (natively the signals crash_causes.h marks as reported: SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP; on Windows an unhandled
// exception, named with that table's words) while such a call runs, in the
// plug-in or in a host service it called, writes
//     Talvenor: the plug-in crashed in execute (SIGSEGV)
// to standard error (on Windows the exception code and its name in place
// of the signal), flushes standard output and the log file, and ends the
// program with exitPluginCrashed. A crash outside every plug-in call is the
// host's own and ends the program as it would have without this.
//
// The same holds for a plug-in that ends the program itself (exit(), in a
// call the host marked):
//     Talvenor: the plug-in ended the program (exit status 0) in execute, run 1
// and the program ends with exitPluginCrashed instead of the plug-in's
// status, which would say "success" after run 1 of 3, or "cannot be
// loaded".
#ifndef TALVENOR_HOST_LOADER_CRASH_REPORT_H
#define TALVENOR_HOST_LOADER_CRASH_REPORT_H

#include "host/loader/tool_abi.h"

namespace talvenor {

// The exit code of a session whose plug-in crashed.
constexpr int exitPluginCrashed = 8;

// Installs the crash handlers (once; later calls do nothing).
void installCrashReport();

// On Windows notes the status a loaded plug-in `module` gives exit(),
// _exit(), _Exit(), quick_exit() or ExitProcess() from its import table,
// for the report of its ending (its C run-time ends the process with no
// host code that would see the status otherwise). Natively nothing.
void watchPluginExits(void* module);

// Marks a call into the plug-in for as long as it lives; the report names
// it with the entry point's session words (tool_abi.h): "in execute",
// "while loading". `run` counts the runs of execute (0: none), which a
// plug-in's ending names. Calls do not nest.
class PluginCall {
public:
    explicit PluginCall(EntryPoint point, int run = 0);
    ~PluginCall();
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;
};

// Told the report's line (without its line end) once it is written, before
// the program ends: for an output that is still to be put in place (the
// transcript's file). It runs in the crash handler and must allocate
// nothing. Null (the start): nothing is told.
typedef void (*CrashFinisher)(const char* reportLine);
void setCrashFinisher(CrashFinisher finisher);

// The report's line, without its line end, for a crash `where` of kind
// `cause` ("SIGSEGV", "exception 0xC0000005: access violation"), written
// into `buffer` of `size` bytes (cut short if it must; always terminated).
// It allocates nothing, so that a handler can use it.
void crashReportLine(const char* where, const char* cause, char* buffer, unsigned size);

// The line for a plug-in that ended the program with `status` `where` (in
// run `run` when it is not 0), written as crashReportLine writes.
void exitReportLine(const char* where, int run, int status, char* buffer, unsigned size);

} // namespace talvenor

#endif
