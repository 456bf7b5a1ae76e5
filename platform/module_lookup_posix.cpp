// Module look-up on POSIX systems with the dynamic loader's phdr iterator.
//
// The main program appears in the iteration with an empty name; it is known
// by the file name of /proc/self/exe and opened as dlopen(NULL). A shared
// object is opened with RTLD_NOLOAD, which only succeeds for an object that
// is already loaded, so nothing is ever loaded here.
#include "platform/module_lookup.h"

#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <unistd.h>

namespace {

const char* lastPathComponent(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

struct ModuleSearch {
    const char* fileName;
    bool mainProgramMatches;
    bool found;
    char path[4096];
};

int visitLoadedObject(struct dl_phdr_info* info, size_t, void* data)
{
    ModuleSearch* search = static_cast<ModuleSearch*>(data);
    const char* name = info->dlpi_name;
    if (name == nullptr || name[0] == '\0') {
        if (search->mainProgramMatches) {
            search->found = true;
            search->path[0] = '\0';
            return 1;
        }
        return 0;
    }
    if (strcmp(lastPathComponent(name), search->fileName) != 0) {
        return 0;
    }
    size_t length = strlen(name);
    if (length >= sizeof search->path) {
        return 0;
    }
    memcpy(search->path, name, length + 1);
    search->found = true;
    return 1;
}

bool mainProgramIsNamed(const char* fileName)
{
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        return false;
    }
    exe[length] = '\0';
    return strcmp(lastPathComponent(exe), fileName) == 0;
}

} // namespace

void* findLoadedModule(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        return nullptr;
    }
    ModuleSearch search;
    search.fileName = fileName;
    search.mainProgramMatches = mainProgramIsNamed(fileName);
    search.found = false;
    search.path[0] = '\0';
    dl_iterate_phdr(visitLoadedObject, &search);
    if (!search.found) {
        return nullptr;
    }
    if (search.path[0] == '\0') {
        return dlopen(nullptr, RTLD_LAZY);
    }
    return dlopen(search.path, RTLD_LAZY | RTLD_NOLOAD);
}

ModuleFunction findModuleFunction(void* module, const char* name)
{
    if (module == nullptr) {
        return nullptr;
    }
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) {
        return nullptr;
    }
    // dlsym also searches what the module depends on (the whole global scope
    // for the main program); only a function the module itself exports counts.
    struct link_map* moduleMap = nullptr;
    struct link_map* ownerMap = nullptr;
    Dl_info info;
    if (dlinfo(module, RTLD_DI_LINKMAP, &moduleMap) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&ownerMap), RTLD_DL_LINKMAP) == 0 || ownerMap != moduleMap) {
        return nullptr;
    }
    return reinterpret_cast<ModuleFunction>(symbol);
}

void releaseModule(void* module)
{
    if (module != nullptr) {
        dlclose(module);
    }
}
