// What can end a program abruptly and what the host calls it: the signals
// whose default action ends a process (POSIX) and the exception codes that
// end one (Windows), each with its words. The crash report and the
// validator read this one table (the validator names every row's cause when
// a child process is ended by it); each row says how the crash report takes
// it and whether it is a fault of the running code. Lookups allocate
// nothing, so that signal handlers and exception filters may use them.
#ifndef TALVENOR_HOST_LOADER_CRASH_CAUSES_H
#define TALVENOR_HOST_LOADER_CRASH_CAUSES_H

#include <cstddef>
#include <cstdint>

namespace talvenor {

// Which parts of the host use a row (bits of CrashCause::uses).
enum CrashCauseUse : unsigned {
    // The crash report (crash_report.h) takes the signal as a crash of the
    // plug-in; for an exception, it names the code in its line.
    causeReported = 1u << 0,
    // A fault of the running code, raised by the faulting instruction: no
    // thread may block the signal.
    causeFault = 1u << 1,
};

struct CrashCause {
    uint32_t code;     // the signal's number or the exception's code
    const char* words; // "SIGSEGV", "access violation"
    unsigned uses;     // CrashCauseUse bits
};

// The exception codes, compiled on every platform (the values are the
// system's, spelled as numbers).
#define TALVENOR_CRASH_EXCEPTIONS(X)                                       \
    X(0xC0000005u, "access violation", causeReported | causeFault)         \
    X(0xC00000FDu, "stack overflow", causeReported | causeFault)           \
    X(0xC000001Du, "illegal instruction", causeReported | causeFault)      \
    X(0xC0000096u, "privileged instruction", causeReported | causeFault)   \
    X(0xC0000094u, "integer division by zero", causeReported | causeFault) \
    X(0xC0000095u, "integer overflow", causeReported)                      \
    X(0xC0000006u, "in-page error", causeReported | causeFault)            \
    X(0x80000002u, "datatype misalignment", causeReported | causeFault)    \
    X(0xC000008Cu, "array bounds exceeded", causeReported | causeFault)    \
    X(0x80000003u, "breakpoint", causeReported)                            \
    X(0xC000008Eu, "floating-point division by zero", causeReported)       \
    X(0xC0000090u, "invalid floating-point operation", causeReported)      \
    X(0xC0000091u, "floating-point overflow", causeReported)               \
    X(0xC0000093u, "floating-point underflow", causeReported)              \
    X(0xC0000092u, "floating-point stack check", causeReported)            \
    X(0xC000008Fu, "inexact floating-point result", causeReported)         \
    X(0xC000008Du, "denormal floating-point operand", causeReported)       \
    X(0xC0000025u, "noncontinuable exception", causeReported)              \
    X(0xC0000026u, "invalid disposition", causeReported)                   \
    X(0x80000004u, "single step", 0)                                       \
    X(0x80000001u, "guard page violation", 0)                              \
    X(0xC0000008u, "invalid handle", 0)                                    \
    X(0xC0000194u, "possible deadlock", 0)                                 \
    X(0xC0000409u, "stack buffer overrun", 0)                              \
    X(0xC0000374u, "heap corruption", 0)                                   \
    X(0xC0000417u, "invalid C runtime parameter", 0)                       \
    X(0xC00002B4u, "multiple floating-point faults", 0)                    \
    X(0xC00002B5u, "multiple floating-point traps", 0)

// The row of exception `code`; null for a code the table does not hold.
const CrashCause* exceptionCause(uint32_t code);

#if !defined(_WIN32)

// Every signal whose default action ends the process.
extern const CrashCause fatalSignals[];
extern const size_t fatalSignalCount;

// The row of signal `number`; null for one that does not end a process.
const CrashCause* signalCause(int number);

#endif

} // namespace talvenor

#endif
