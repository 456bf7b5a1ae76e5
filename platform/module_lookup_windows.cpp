// Module look-up on Windows: the loader already knows every module of the
// process by file name, and a handle from GetModuleHandleA holds no
// reference, so there is nothing to release.
#include "platform/module_lookup.h"

#include "platform/windows_api.h"

void* findLoadedModule(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        return nullptr;
    }
    return GetModuleHandleA(fileName);
}

ModuleFunction findModuleFunction(void* module, const char* name)
{
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<ModuleFunction>(GetProcAddress(static_cast<WindowsModule*>(module), name));
}

void releaseModule(void*)
{
}
