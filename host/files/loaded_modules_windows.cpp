/*
 * Collects the process's module handles in a buffer grown until all fit, then turns each into a
 * path; a failed listing gives an empty result.
 */
#include "host/files/loaded_modules.h"

#include <windows.h>

#include <psapi.h>

namespace talvenor {

std::vector<std::string> loadedModules()
{
    std::vector<std::string> modules;
    std::vector<HMODULE> handles(256);
    DWORD needed = 0;
    HANDLE process = GetCurrentProcess();
    for (;;) {
        DWORD size = static_cast<DWORD>(handles.size() * sizeof(HMODULE));
        if (K32EnumProcessModules(process, handles.data(), size, &needed) == 0) {
            return modules;
        }
        if (needed <= size) {
            break;
        }
        // `needed` is in bytes: with 8-byte handles, 2400 makes room for 300.
        handles.resize(needed / sizeof(HMODULE));
    }
    for (size_t i = 0; i < needed / sizeof(HMODULE); ++i) {
        char name[MAX_PATH];
        DWORD length = GetModuleFileNameA(handles[i], name, sizeof name);
        // A length equal to the buffer's size means a path cut short.
        if (length > 0 && length < sizeof name) {
            modules.emplace_back(name, length);
        }
    }
    return modules;
}

} // namespace talvenor
