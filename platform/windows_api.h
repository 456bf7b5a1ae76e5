// The few Windows module services the plug-in calls, declared here instead of
// through <windows.h>: the cross build compiles with clang for the MSVC ABI
// against the C runtime headers only, and the system header does not compile
// there. The declarations match kernel32's exports (stdcall, C names); no
// source that includes this file may include <windows.h> as well.
#ifndef CHROMIRA_PLATFORM_WINDOWS_API_H
#define CHROMIRA_PLATFORM_WINDOWS_API_H

#if !defined(_WIN32)
#error "platform/windows_api.h is for Windows builds only"
#endif

extern "C" {

// A loaded module; the value is the module's base address.
struct WindowsModule;

// Any exported function, before it is cast to its real type.
typedef void (*WindowsProcedure)();

// The module already loaded under `moduleName` (a file name; ".dll" is
// assumed when it has no extension), or null. Loads nothing and takes no
// reference, so there is nothing to give back.
__declspec(dllimport) WindowsModule* __stdcall GetModuleHandleA(const char* moduleName);

// The function `procedureName` that `module` exports, or null.
__declspec(dllimport) WindowsProcedure __stdcall GetProcAddress(WindowsModule* module, const char* procedureName);
}

#endif
