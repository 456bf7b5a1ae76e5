#include "stack_offset_call.h"

extern "C" {
uint32_t stackPointerAtCall = 0;
}

// ESP is saved in EBX, which the callee keeps, and restored after the call,
// so cdecl (caller pops) and thiscall (callee pops) both come back right.
asm(R"(
    .text
    .globl _callWithStackOffset
_callWithStackOffset:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, %ebx
    movl 8(%ebp), %eax
    movl 12(%ebp), %ecx
    movl 16(%ebp), %edx
    movl 20(%ebp), %esi
    movl 24(%ebp), %edi
    andl $-16, %esp
    subl $64, %esp
    leal (%edi,%esi,4), %edi
    addl %edi, %esp
    testl %esi, %esi
    jz 1f
    pushl %edx
1:
    movl %esp, _stackPointerAtCall
    calll *%eax
    movl %ebx, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
)");
