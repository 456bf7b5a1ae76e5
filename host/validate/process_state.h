// What a call into the plug-in may change in the process and must leave as
// it found it: the floating-point environment, and (natively) the threads
// and the process itself, which a fork's child returning into the validator
// would not be.
#ifndef TALVENOR_HOST_VALIDATE_PROCESS_STATE_H
#define TALVENOR_HOST_VALIDATE_PROCESS_STATE_H

#include <cstdint>
#include <string>

namespace talvenor {

// The control parts of the floating-point environment (not the flags of
// exceptions raised, which any arithmetic sets).
struct FloatEnvironment {
    uint32_t mxcsr = 0;      // the SSE control and status register, its flags masked out
    uint16_t x87Control = 0; // the x87 control word
};

FloatEnvironment floatEnvironment();
void setFloatEnvironment(const FloatEnvironment& environment);

// "MXCSR 0x1F80 → 0x9FC0", "the x87 control word 0x037F → 0x0C7F" (both,
// joined by "and", when both changed); empty when `before` and `after` agree.
std::string floatEnvironmentChange(const FloatEnvironment& before, const FloatEnvironment& after);

// The threads of the process still running their code (one on its way out,
// joined already, counts no more); -1 where the system does not say (on
// Windows, where wine starts threads of its own).
int threadCount();

// Natively: ends (SIGKILL) and reaps every child process of this process
// and returns how many there were, running or ended but not yet reaped;
// 0 on Windows, where the plug-in's processes are the job object's. A
// process a call into the plug-in forked and left is its finding, whether
// or not that process ever returns into the validator to say so itself.
int endChildProcesses();

} // namespace talvenor

#endif
