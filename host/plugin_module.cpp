/*
 * Loads a shared library at run time and looks up functions in it, with the Windows loader in one
 * half and dlopen in the other; the preprocessor keeps one of the two. loadPluginModule stores the
 * system's handle in the PluginModule and findPluginFunction reads it back, so loading comes
 * first; a null handle gives a null function.
 */
#include "host/plugin_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace talvenor {

#if defined(_WIN32)

const char* const defaultPluginFileName = "Chromira.dll";

namespace {

// Must run right after the failed call, since another system call may replace the code.
// FormatMessageA allocates the text, so LocalFree releases it here; an empty text falls back to
// the number, as in "Windows error 126".
std::string lastErrorText()
{
    DWORD code = GetLastError();
    char* text = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result;
    if (length > 0 && text != nullptr) {
        result.assign(text, length);
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
            result.pop_back();
        }
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    return result.empty() ? "Windows error " + std::to_string(code) : result;
}

} // namespace

bool loadPluginModule(const std::string& path, PluginModule& module, std::string& error)
{
    // An absolute path: LoadLibraryA would look for a relative one along the
    // system's search order, not in the current folder alone.
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // GetFullPathNameA returns 0 on failure and the size it needs when the buffer is too small.
    if (length == 0 || length >= sizeof full) {
        error = "the path is too long or not valid";
        return false;
    }
    HMODULE handle = LoadLibraryA(full);
    if (handle == nullptr) {
        error = lastErrorText();
        return false;
    }
    module.handle = reinterpret_cast<void*>(handle);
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
    // dlopen searches the library path for a name without a slash; "./" makes it a file in the
    // current folder.
    if (name.find('/') == std::string::npos) {
        name = "./" + name;
    }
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
    if (module.handle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<ModuleFunction>(dlsym(module.handle, name));
}

#endif

} // namespace talvenor
