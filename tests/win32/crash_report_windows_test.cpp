// The host's crash report on Windows (host/loader/crash_report_windows.cpp),
// called directly under wine, each crash in a death test's own process: an
// exception inside a plug-in call is reported as the plug-in's and ends with
// its exit code; the host's own, outside every call, ends the process as it
// would have without the report.
#include <windows.h>

#include <gtest/gtest.h>

#include "host/loader/crash_report.h"

namespace {

using namespace talvenor;

// Null, read through a volatile so that the store is a real one.
int* volatile nowhere = nullptr;

void crashInside(bool insideACall)
{
    // No crash dialog and no debugger: the process ends at once.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    installCrashReport();
    if (insideACall) {
        PluginCall call(EntryPoint::Execute);
        *nowhere = 1;
    }
    *nowhere = 1;
}

TEST(WindowsCrashReport, OnlyACrashInsideAPlugInCallIsThePlugIns)
{
    EXPECT_EXIT(crashInside(true), testing::ExitedWithCode(exitPluginCrashed),
        "^Talvenor: the plug-in crashed in execute \\(exception 0xC0000005: access violation\\)\r?\n$");
    EXPECT_EXIT(crashInside(false), testing::ExitedWithCode(static_cast<int>(EXCEPTION_ACCESS_VIOLATION)), "^$");
}

} // namespace
