#include "host/loader/crash_report.h"

#include <cstdio>
#include <cstring>

#include "host/loader/crash_report_platform.h"
#include "host/terminal/host_message.h"

namespace talvenor {

namespace {

// Appends `text` at `at`, keeping room for the terminator.
void append(char* buffer, unsigned size, unsigned& at, const char* text)
{
    for (; *text != '\0' && at + 1 < size; ++text) {
        buffer[at++] = *text;
    }
}

} // namespace

void crashReportLine(const char* where, const char* cause, char* buffer, unsigned size)
{
    if (size == 0) {
        return;
    }
    unsigned at = 0;
    append(buffer, size, at, hostPrefix);
    append(buffer, size, at, "the plug-in crashed ");
    append(buffer, size, at, where);
    append(buffer, size, at, " (");
    append(buffer, size, at, cause);
    append(buffer, size, at, ")");
    buffer[at] = '\0';
}

namespace {

// Set by setCrashFinisher; null when nothing is to be told.
CrashFinisher volatile finisher = nullptr;

} // namespace

void setCrashFinisher(CrashFinisher told)
{
    finisher = told;
}

namespace crash_platform {

void reportAndExit(const char* cause)
{
    const char* where = currentCall != nullptr ? currentCall : entryPointNames(EntryPoint::None).sessionWords;
    char line[256];
    size_t end = strlen(lineEnd);
    crashReportLine(where, cause, line, static_cast<unsigned>(sizeof line - end));
    size_t length = strlen(line);
    memcpy(line + length, lineEnd, end);
    writeStandardError(line, length + end);
    line[length] = '\0';
    if (finisher != nullptr) {
        finisher(line);
    }
    // The log file is flushed at every line already; what standard output
    // still holds goes out before the end.
    fflush(nullptr);
    endProcess();
}

} // namespace crash_platform

PluginCall::PluginCall(EntryPoint point)
{
    crash_platform::currentCall = entryPointNames(point).sessionWords;
}

PluginCall::~PluginCall()
{
    crash_platform::currentCall = nullptr;
}

} // namespace talvenor
