#include "host/loader/crash_report.h"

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

namespace crash_platform {

CrashFinisher volatile finisher = nullptr;

} // namespace crash_platform

void setCrashFinisher(CrashFinisher finisher)
{
    crash_platform::finisher = finisher;
}

PluginCall::PluginCall(const char* where)
{
    crash_platform::currentCall = where;
}

PluginCall::~PluginCall()
{
    crash_platform::currentCall = nullptr;
}

} // namespace talvenor
