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

// Appends `number` in decimal.
void appendNumber(char* buffer, unsigned size, unsigned& at, int number)
{
    char digits[16];
    unsigned count = 0;
    unsigned magnitude = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < sizeof digits - 1);
    if (number < 0) {
        digits[count++] = '-';
    }
    char text[2] = {0, 0};
    while (count > 0) {
        text[0] = digits[--count];
        append(buffer, size, at, text);
    }
}

} // namespace

void exitReportLine(const char* where, int run, int status, char* buffer, unsigned size)
{
    if (size == 0) {
        return;
    }
    unsigned at = 0;
    append(buffer, size, at, hostPrefix);
    append(buffer, size, at, "the plug-in ended the program (exit status ");
    appendNumber(buffer, size, at, status);
    append(buffer, size, at, ") ");
    append(buffer, size, at, where);
    if (run > 0) {
        append(buffer, size, at, ", run ");
        appendNumber(buffer, size, at, run);
    }
    buffer[at] = '\0';
}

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

volatile int currentRun = 0;

void reportAndExit(const char* cause)
{
    const char* where = currentCall != nullptr ? currentCall : entryPointNames(EntryPoint::None).sessionWords;
    char line[256];
    size_t end = strlen(lineEnd);
    crashReportLine(where, cause, line, static_cast<unsigned>(sizeof line - end));
    endWithReport(line, end);
}

void endWithReport(char* line, size_t room)
{
    size_t end = strlen(lineEnd);
    end = end < room ? end : room;
    size_t length = strlen(line);
    memcpy(line + length, lineEnd, end);
    // What the plug-in printed before it crashed comes before the report
    // where both reach one terminal.
    flushStandardOutputIfFree();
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

PluginCall::PluginCall(EntryPoint point, int run)
{
    crash_platform::currentRun = run;
    crash_platform::currentCall = entryPointNames(point).sessionWords;
}

PluginCall::~PluginCall()
{
    crash_platform::currentCall = nullptr;
    crash_platform::currentRun = 0;
}

} // namespace talvenor
