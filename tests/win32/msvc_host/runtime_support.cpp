#include "runtime_support.h"

#include <stdint.h>
#include <stdio.h>

#include "win32_api.h"

// Referenced by every object file that uses floating point; a C++ run-time
// library would define it. Only its presence matters: ucrtbase.dll holds
// the floating-point support itself.
extern "C" {
int _fltused = 0x9875;
}

namespace {

long __stdcall reportAndExit(void* exceptionPointers)
{
    // EXCEPTION_POINTERS starts with the EXCEPTION_RECORD's address: code,
    // flags, next record, address, parameter count, parameters (for an
    // access violation: read 0 / write 1, then the address accessed).
    const uint32_t* exception = *static_cast<const uint32_t* const*>(exceptionPointers);
    printf("FAILED: unhandled exception 0x%08X at 0x%08X", exception[0], exception[3]);
    if (exception[0] == 0xC0000005u && exception[4] >= 2) {
        printf(" (%s of 0x%08X)", exception[5] == 0 ? "read" : "write", exception[6]);
    }
    printf("\n");
    fflush(stdout);
    ExitProcess(3);
    return 0;
}

} // namespace

void reportUnhandledExceptions()
{
    SetUnhandledExceptionFilter(reportAndExit);
}
