// The plug-in watch's test module (watched_module.cpp) as its tests see it:
// loaded once and watched, each export found by its name. The one list of
// its exports drives the table of function pointers and their look-up on
// both legs.
#ifndef TESTS_HOST_VALIDATE_WATCHED_MODULE_H
#define TESTS_HOST_VALIDATE_WATCHED_MODULE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host/validate/plugin_watch.h"

// X(field, export, function type): the exports of both legs, then those of
// one leg's own system calls.
#define WATCHED_MODULE_EXPORTS(X)                                       \
    X(malloc_, "moduleMalloc", void*(size_t))                           \
    X(calloc_, "moduleCalloc", void*(size_t, size_t))                   \
    X(realloc_, "moduleRealloc", void*(void*, size_t))                  \
    X(free_, "moduleFree", void(void*))                                 \
    X(writeStream, "moduleWriteStream", bool(const char*, const char*)) \
    X(readStream, "moduleReadStream", bool(const char*))                \
    X(writeDescriptor, "moduleWriteDescriptor", bool(const char*))      \
    X(print, "modulePrint", void(const char*))                          \
    X(allocateBy, "moduleAllocateBy", void*(const char*, size_t))       \
    X(releaseBy, "moduleReleaseBy", void(const char*, void*, size_t))   \
    X(growAndFree, "moduleGrowAndFree", void(const char*))              \
    X(writeBy, "moduleWriteBy", bool(const char*, const char*))         \
    WATCHED_MODULE_PLATFORM_EXPORTS(X)

#if defined(_WIN32)
#define WATCHED_MODULE_PLATFORM_EXPORTS(X)                            \
    X(writeWideStream, "moduleWriteWideStream", bool(const wchar_t*)) \
    X(createFileA, "moduleCreateFileA", bool(const char*))            \
    X(createFileW, "moduleCreateFileW", bool(const wchar_t*))         \
    X(readFile, "moduleReadFile", bool(const char*))                  \
    X(deleteFile, "moduleDeleteFile", bool(const char*))              \
    X(installHandlerBy, "moduleInstallHandlerBy", void*(const char*)) \
    X(handlerCalls, "moduleHandlerCalls", long())
#else
#define WATCHED_MODULE_PLATFORM_EXPORTS(X)         \
    X(strdup_, "moduleStrdup", char*(const char*)) \
    X(new_, "moduleNew", void*(size_t))            \
    X(delete_, "moduleDelete", void(void*))
#endif

namespace talvenor {

template <typename Function> using FunctionPointer = Function*;

struct WatchedModule {
    void* handle = nullptr;
#define WATCHED_MODULE_FIELD(field, name, type) FunctionPointer<type> field = nullptr;
    WATCHED_MODULE_EXPORTS(WATCHED_MODULE_FIELD)
#undef WATCHED_MODULE_FIELD
};

// The export `name` of the loaded module `handle`, or null.
inline void* watchedModuleExport(void* handle, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

template <typename Function> void findWatchedExport(void* handle, const char* name, Function*& function)
{
    function = reinterpret_cast<Function*>(watchedModuleExport(handle, name));
    ASSERT_NE(function, nullptr) << name;
}

// The module (WATCHED_MODULE names its file), loaded and watched once for
// all the tests of the program.
inline WatchedModule& watchedModule()
{
    static WatchedModule module;
    if (module.handle == nullptr) {
#if defined(_WIN32)
        module.handle = LoadLibraryA(WATCHED_MODULE);
        EXPECT_NE(module.handle, nullptr) << WATCHED_MODULE;
#else
        module.handle = dlopen(WATCHED_MODULE, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module.handle, nullptr) << dlerror();
#endif
#define WATCHED_MODULE_FIND(field, name, type) findWatchedExport(module.handle, name, module.field);
        WATCHED_MODULE_EXPORTS(WATCHED_MODULE_FIND)
#undef WATCHED_MODULE_FIND
        std::string error;
        EXPECT_TRUE(watchPlugin(module.handle, error)) << error;
    }
    return module;
}

} // namespace talvenor

#endif
