// What the common part of the child processes (child_process.cpp) and each
// platform's file (child_process_posix.cpp, child_process_windows.cpp) share.
#ifndef TALVENOR_HOST_VALIDATE_CHILD_PROCESS_PLATFORM_H
#define TALVENOR_HOST_VALIDATE_CHILD_PROCESS_PLATFORM_H

#include <cstdint>
#include <string>

#include "host/validate/child_channel.h"

namespace talvenor {

struct ChildOutcome; // child_process.h

// Time a child may take on top of the bound before its first step: starting
// a process (a slow one under wine) and loading the plug-in.
constexpr unsigned startAllowanceSeconds = 30;

// In a child: the channel the fault handler writes to.
void setFaultChannel(ChildChannel* channel);

// Notes what a fault at `address` hit before the process ends; safe in a
// fault handler.
void recordFault(uintptr_t address, FaultAccess access);

// How the child was ended by the system, or empty when it exited.
std::string describeEnding(const ChildOutcome& outcome);

} // namespace talvenor

#endif
