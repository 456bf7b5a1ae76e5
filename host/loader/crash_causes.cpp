/*
 * Turns an exception code or a signal number into its table row, which holds the words for a
 * report and the bits that say how the host uses it. Both lookups scan a constant table and return
 * a pointer into it, so a row stays valid as long as the program runs. On Windows the exception
 * table is also checked against the system's constants while compiling. Elsewhere the signal table
 * takes its numbers from the system's macros, and installCrashReport walks it to choose the
 * signals it handles.
 */
#include "host/loader/crash_causes.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#endif

namespace talvenor {

namespace {

#define TALVENOR_CRASH_CAUSE_ROW(code, words, uses) {code, words, uses},

const CrashCause exceptionRows[] = {TALVENOR_CRASH_EXCEPTIONS(TALVENOR_CRASH_CAUSE_ROW)};

const CrashCause* find(const CrashCause* rows, size_t count, uint32_t code)
{
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].code == code) {
            return &rows[i];
        }
    }
    return nullptr;
}

#if defined(_WIN32)

// The codes above are spelled as numbers; here the system's headers check
// each against its name.
constexpr CrashCause checkedRows[] = {TALVENOR_CRASH_EXCEPTIONS(TALVENOR_CRASH_CAUSE_ROW)};

// Compares at compile time, where strcmp cannot be relied on. The loop stops at the first
// difference or where both texts end, so the last comparison is true only for equal texts:
// "integer overflow" against "integer division by zero" stops at 'o' and 'd'.
constexpr bool sameWords(const char* a, const char* b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) { }
    return *a == *b;
}

// Reads the constexpr copy of the rows, as a static_assert cannot read exceptionRows, which is
// only const. A code without a row gives false and so stops the build.
constexpr bool holds(DWORD code, const char* words)
{
    for (const CrashCause& row : checkedRows) {
        if (row.code == code) {
            return sameWords(row.words, words);
        }
    }
    return false;
}

// Only codes listed here are checked; a new row in the table needs its own term.
static_assert(
    holds(EXCEPTION_ACCESS_VIOLATION, "access violation") && holds(EXCEPTION_STACK_OVERFLOW, "stack overflow") &&
        holds(EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction") &&
        holds(EXCEPTION_PRIV_INSTRUCTION, "privileged instruction") &&
        holds(EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero") &&
        holds(EXCEPTION_INT_OVERFLOW, "integer overflow") && holds(EXCEPTION_IN_PAGE_ERROR, "in-page error") &&
        holds(EXCEPTION_DATATYPE_MISALIGNMENT, "datatype misalignment") &&
        holds(EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded") && holds(EXCEPTION_BREAKPOINT, "breakpoint") &&
        holds(EXCEPTION_FLT_DIVIDE_BY_ZERO, "floating-point division by zero") &&
        holds(EXCEPTION_FLT_INVALID_OPERATION, "invalid floating-point operation") &&
        holds(EXCEPTION_FLT_OVERFLOW, "floating-point overflow") &&
        holds(EXCEPTION_FLT_UNDERFLOW, "floating-point underflow") &&
        holds(EXCEPTION_FLT_STACK_CHECK, "floating-point stack check") &&
        holds(EXCEPTION_FLT_INEXACT_RESULT, "inexact floating-point result") &&
        holds(EXCEPTION_FLT_DENORMAL_OPERAND, "denormal floating-point operand") &&
        holds(EXCEPTION_NONCONTINUABLE_EXCEPTION, "noncontinuable exception") &&
        holds(EXCEPTION_INVALID_DISPOSITION, "invalid disposition") && holds(EXCEPTION_SINGLE_STEP, "single step") &&
        holds(EXCEPTION_GUARD_PAGE, "guard page violation") && holds(EXCEPTION_INVALID_HANDLE, "invalid handle"),
    "every exception code the system names is in the table under its own code");

#endif

} // namespace

const CrashCause* exceptionCause(uint32_t code)
{
    return find(exceptionRows, sizeof exceptionRows / sizeof exceptionRows[0], code);
}

#if !defined(_WIN32)

// The signals are the system's macros, so their list is POSIX's alone. The
// last three end a process on Linux only.
#define TALVENOR_SIGNAL_ROW(name, uses)          \
    {                                            \
        static_cast<uint32_t>(name), #name, uses \
    }

// Rows with causeReported get the crash handler, which uses the words of signalCause without a
// null test, so a handled signal must have its row here. Rows with 0 only give a name to the
// signal. The row macro must get the signal's name directly: passed on through another macro, it
// would be expanded first and the words would be its number.
const CrashCause fatalSignals[] = {
    TALVENOR_SIGNAL_ROW(SIGSEGV, causeReported | causeFault),
    TALVENOR_SIGNAL_ROW(SIGBUS, causeReported | causeFault),
    TALVENOR_SIGNAL_ROW(SIGILL, causeReported | causeFault),
    TALVENOR_SIGNAL_ROW(SIGFPE, causeReported | causeFault),
    TALVENOR_SIGNAL_ROW(SIGABRT, causeReported),
    TALVENOR_SIGNAL_ROW(SIGTRAP, causeReported),
    TALVENOR_SIGNAL_ROW(SIGKILL, 0),
    TALVENOR_SIGNAL_ROW(SIGSYS, 0),
    TALVENOR_SIGNAL_ROW(SIGPIPE, 0),
    TALVENOR_SIGNAL_ROW(SIGTERM, 0),
    TALVENOR_SIGNAL_ROW(SIGINT, 0),
    TALVENOR_SIGNAL_ROW(SIGHUP, 0),
    TALVENOR_SIGNAL_ROW(SIGQUIT, 0),
    TALVENOR_SIGNAL_ROW(SIGALRM, 0),
    TALVENOR_SIGNAL_ROW(SIGXCPU, 0),
    TALVENOR_SIGNAL_ROW(SIGXFSZ, 0),
    TALVENOR_SIGNAL_ROW(SIGUSR1, 0),
    TALVENOR_SIGNAL_ROW(SIGUSR2, 0),
    TALVENOR_SIGNAL_ROW(SIGVTALRM, 0),
    TALVENOR_SIGNAL_ROW(SIGPROF, 0),
#if defined(__linux__)
    TALVENOR_SIGNAL_ROW(SIGIO, 0),
    TALVENOR_SIGNAL_ROW(SIGPWR, 0),
    TALVENOR_SIGNAL_ROW(SIGSTKFLT, 0),
#endif
};
// Counted here because the header declares the array without a length: 23 rows on Linux, 20
// elsewhere.
const size_t fatalSignalCount = sizeof fatalSignals / sizeof fatalSignals[0];

const CrashCause* signalCause(int number)
{
    // Zero and negative numbers are turned away before the cast, which would make -1 into
    // 4294967295.
    return number > 0 ? find(fatalSignals, fatalSignalCount, static_cast<uint32_t>(number)) : nullptr;
}

#endif

} // namespace talvenor
