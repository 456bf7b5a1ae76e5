/*
 * Wraps the system's module loader, LoadLibraryA or dlopen: a successful load stores the handle
 * that later lookups search, a failed one leaves it untouched and fills the error text.
 */
#include "host/loader/plugin_module.h"

#include "host/files/system_error.h"
#include "host/loader/crash_report.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace talvenor {

#if defined(_WIN32)

const char* const defaultPluginFileName = "Chromira.dll";

bool loadPluginModule(const std::string& path, PluginModule& module, std::string& error)
{
    // An absolute path: LoadLibraryA would look for a relative one along the
    // system's search order, not in the current folder alone.
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // For a buffer too small the call returns the size needed, so with MAX_PATH's 260 a usable
    // length is at most 259.
    if (length == 0 || length >= sizeof full) {
        error = "the path is too long or not valid";
        return false;
    }
    HMODULE handle = LoadLibraryA(full);
    if (handle == nullptr) {
        error = windowsErrorText(GetLastError());
        return false;
    }
    module.handle = reinterpret_cast<void*>(handle);
    // The module's start-up code has already run, so an exit status given there is not noted.
    watchPluginExits(module.handle);
    return true;
}

ModuleFunction findPluginFunction(const PluginModule& module, const char* name)
{
    if (module.handle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<ModuleFunction>(GetProcAddress(static_cast<HMODULE>(module.handle), name));
}

#else

const char* const defaultPluginFileName = "Chromira.so";

bool loadPluginModule(const std::string& path, PluginModule& module, std::string& error)
{
    std::string name = path;
    // Without a slash dlopen searches the library path, so Chromira.so becomes ./Chromira.so.
    if (name.find('/') == std::string::npos) {
        name = "./" + name;
    }
    // RTLD_NOW makes an unresolved function fail here, with a reason, not during a later call.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown reason";
        return false;
    }
    module.handle = handle;
    return true;
}

ModuleFunction findPluginFunction(const PluginModule& module, const char* name)
{
    // To glibc a null handle is RTLD_DEFAULT, and dlsym would search the host itself.
    if (module.handle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<ModuleFunction>(dlsym(module.handle, name));
}

#endif

} // namespace talvenor
