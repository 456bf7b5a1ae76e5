// Start-up of the MSVC-ABI test programs, which have no run-time library.
#ifndef CHROMIRA_TESTS_WIN32_MSVC_HOST_RUNTIME_SUPPORT_H
#define CHROMIRA_TESTS_WIN32_MSVC_HOST_RUNTIME_SUPPORT_H

// Makes an exception nobody handles (a read of a guard page, say) end the
// program with a message and exit code 3. Without it, wine's debugger
// reports the fault and the process may still end with 0.
void reportUnhandledExceptions();

#endif
