// The kernel32 functions the MSVC-ABI test programs call, declared here:
// wine's <windows.h> does not compile with clang for i686-pc-windows-msvc,
// and these programs use the C runtime headers only. The declarations match
// kernel32's exports (stdcall, C names). The module look-ups are the
// plug-in's own declarations (platform/windows_api.h).
#ifndef CHROMIRA_TESTS_WIN32_MSVC_HOST_WIN32_API_H
#define CHROMIRA_TESTS_WIN32_MSVC_HOST_WIN32_API_H

#include <stddef.h>
#include <stdint.h>

#include "platform/windows_api.h"

extern "C" {

typedef unsigned long(__stdcall* Win32ThreadStart)(void* argument);

__declspec(dllimport) WindowsModule* __stdcall LoadLibraryA(const char* fileName);
__declspec(dllimport) int __stdcall FreeLibrary(WindowsModule* module);
__declspec(dllimport) unsigned long __stdcall GetLastError();
__declspec(dllimport) const char* __stdcall GetCommandLineA();

__declspec(dllimport) void* __stdcall CreateThread(void* attributes, size_t stackSize, Win32ThreadStart start,
    void* argument, unsigned long flags, unsigned long* threadId);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle, unsigned long milliseconds);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) unsigned long __stdcall GetCurrentThreadId();

__declspec(dllimport) void* __stdcall VirtualAlloc(
    void* address, size_t size, unsigned long type, unsigned long protect);
__declspec(dllimport) int __stdcall VirtualProtect(
    void* address, size_t size, unsigned long protect, unsigned long* oldProtect);
__declspec(dllimport) int __stdcall VirtualFree(void* address, size_t size, unsigned long type);

typedef long(__stdcall* Win32ExceptionFilter)(void* exceptionPointers);
__declspec(dllimport) Win32ExceptionFilter __stdcall SetUnhandledExceptionFilter(Win32ExceptionFilter filter);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int exitCode);
}

constexpr unsigned long win32Infinite = 0xFFFFFFFFu;
constexpr unsigned long win32WaitObject0 = 0;
constexpr unsigned long win32MemCommit = 0x1000;
constexpr unsigned long win32MemReserve = 0x2000;
constexpr unsigned long win32MemRelease = 0x8000;
constexpr unsigned long win32PageNoAccess = 0x01;
constexpr unsigned long win32PageReadWrite = 0x04;
constexpr size_t win32PageSize = 4096;

#endif
