// Module look-up on POSIX systems with the dynamic loader's phdr iterator.
//
// The main program appears in the iteration with an empty name; it is known
// by the name it was started under (the last component of argv[0], which the
// C library notes at start-up), or, when that differs, by the file name of
// /proc/self/exe, and opened as dlopen(NULL). A shared object is opened with
// RTLD_NOLOAD, which only succeeds for an object that is already loaded, so
// nothing is ever loaded here.
//
// dlsym also searches what a module depends on (the whole global scope for
// the main program), but only a function the module itself exports counts.
// Ownership is decided by address: the module's loaded segments are noted
// while it is found, and a symbol counts when it lies in one of them. (Asking
// the loader who owns each address scans the owner's symbol table, which
// makes binding cost grow with the size of the host.)
//
// A found module is a slot of a small fixed table holding the dlopen handle
// and the segments, so finding and releasing take no heap; the slot is held
// until releaseModule.
#include "platform/module_lookup.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "platform/loaded_object.h"

namespace {

const int maxSegments = 16;

struct AddressRange {
    uintptr_t start;
    uintptr_t end; // one past the last byte
};

struct OpenModule {
    int inUse;
    void* handle;
    uintptr_t loadBias;
    int segmentCount;
    AddressRange segments[maxSegments];
};

OpenModule openModules[maxHeldModules];

OpenModule* claimOpenModule()
{
    for (OpenModule& slot : openModules) {
        if (slot.inUse == 0) {
            slot.inUse = 1;
            return &slot;
        }
    }
    return nullptr;
}

void giveBack(OpenModule* slot)
{
    slot->inUse = 0;
}

const char* lastPathComponent(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The object's PT_LOAD segments at their loaded addresses. The loader
// reserves the whole span from the first segment to the last for the object,
// so should there be more segments than slots, the last slot grows to cover
// the rest without taking in any other object's memory.
void noteSegments(const struct dl_phdr_info* info, OpenModule* module)
{
    module->loadBias = info->dlpi_addr;
    module->segmentCount = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || header.p_memsz == 0) {
            continue;
        }
        AddressRange range;
        range.start = info->dlpi_addr + header.p_vaddr;
        range.end = range.start + header.p_memsz;
        if (module->segmentCount < maxSegments) {
            module->segments[module->segmentCount++] = range;
            continue;
        }
        AddressRange& last = module->segments[maxSegments - 1];
        last.start = range.start < last.start ? range.start : last.start;
        last.end = range.end > last.end ? range.end : last.end;
    }
}

struct ModuleSearch {
    const char* fileName;
    bool mainProgramMatches;
    bool found;
    char path[4096];
    OpenModule* module;
};

int visitLoadedObject(struct dl_phdr_info* info, size_t, void* data)
{
    ModuleSearch* search = static_cast<ModuleSearch*>(data);
    const char* name = info->dlpi_name;
    if (name == nullptr || name[0] == '\0') {
        if (search->mainProgramMatches) {
            search->found = true;
            search->path[0] = '\0';
            noteSegments(info, search->module);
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
    noteSegments(info, search->module);
    return 1;
}

// The last component of the name the program was started under, as the C
// library keeps it from argv[0]; empty where it keeps none. Reading it costs
// no system call.
const char* startedName()
{
#if defined(_GNU_SOURCE)
    return program_invocation_short_name != nullptr ? program_invocation_short_name : "";
#else
    return "";
#endif
}

// Whether the main program is `fileName`: the name it was started under
// when that matches (a host is started under its own name), else the last
// component of /proc/self/exe, whose read is a system call. Both are read
// afresh by every look-up: the library keeps nothing of the process between
// runs.
bool mainProgramIsNamed(const char* fileName)
{
    if (strcmp(lastPathComponent(startedName()), fileName) == 0) {
        return true;
    }
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        return false;
    }
    exe[length] = '\0';
    return strcmp(lastPathComponent(exe), fileName) == 0;
}

} // namespace

void* openLoadedObject(const char* path, uintptr_t loadBias)
{
    void* handle = path[0] == '\0' ? dlopen(nullptr, RTLD_LAZY) : dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_addr != loadBias) {
        dlclose(handle);
        return nullptr;
    }
    return handle;
}

void* findLoadedModule(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        return nullptr;
    }
    OpenModule* module = claimOpenModule();
    if (module == nullptr) {
        return nullptr;
    }
    ModuleSearch search;
    search.fileName = fileName;
    search.mainProgramMatches = mainProgramIsNamed(fileName);
    search.found = false;
    search.path[0] = '\0';
    search.module = module;
    dl_iterate_phdr(visitLoadedObject, &search);
    // Once the handle holds the object it cannot go away; its load address
    // must still be the one whose segments were noted, or another object took
    // its place in between.
    module->handle = search.found ? openLoadedObject(search.path, module->loadBias) : nullptr;
    if (module->handle == nullptr) {
        giveBack(module);
        return nullptr;
    }
    return module;
}

ModuleFunction findModuleFunction(void* module, const char* name)
{
    if (module == nullptr) {
        return nullptr;
    }
    const OpenModule* open = static_cast<const OpenModule*>(module);
    void* symbol = dlsym(open->handle, name);
    if (symbol == nullptr) {
        return nullptr;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(symbol);
    for (int i = 0; i < open->segmentCount; ++i) {
        if (address >= open->segments[i].start && address < open->segments[i].end) {
            return reinterpret_cast<ModuleFunction>(symbol);
        }
    }
    return nullptr;
}

void releaseModule(void* module)
{
    if (module == nullptr) {
        return;
    }
    OpenModule* open = static_cast<OpenModule*>(module);
    dlclose(open->handle);
    open->handle = nullptr;
    giveBack(open);
}
