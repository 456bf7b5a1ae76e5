// Calls a function with the stack pointer at a chosen distance past a 16-byte
// boundary. The x86 convention of Microsoft's compiler promises 4-byte stack
// alignment only, so code the host calls must not rely on more.
#ifndef CHROMIRA_TESTS_WIN32_MSVC_HOST_STACK_OFFSET_CALL_H
#define CHROMIRA_TESTS_WIN32_MSVC_HOST_STACK_OFFSET_CALL_H

#include <stdint.h>

extern "C" {

// Calls `function` with `self` in ECX and `argumentCount` (0 or 1) stack
// arguments (`argument`), with ESP = 16k + `offset` at the call instruction;
// `offset` is a multiple of 4 below 16. Serves cdecl functions without
// arguments (ECX is ignored) and thiscall members. Returns EAX.
uint32_t __cdecl callWithStackOffset(
    const void* function, void* self, uint32_t argument, uint32_t argumentCount, uint32_t offset);

// ESP at the last such call instruction, so that a test can see the offset
// it asked for.
extern uint32_t stackPointerAtCall;
}

#endif
