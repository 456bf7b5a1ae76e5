// Finding loaded modules by file name, and functions in them, on POSIX.
#include "platform/module_lookup.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int lookupProbeInProgram()
{
    return 17;
}

extern "C" int lookupProbeInLibrary(); // from the linked probe library

namespace {

std::string programFileName()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool isLoaded(const std::string& fileName)
{
    struct Search {
        const std::string* name;
        bool found;
    } search {&fileName, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Search* s = static_cast<Search*>(data);
            const char* slash = std::strrchr(info->dlpi_name, '/');
            const char* base = slash ? slash + 1 : info->dlpi_name;
            if (*s->name == base) {
                s->found = true;
            }
            return 0;
        },
        &search);
    return search.found;
}

using ProbeFunction = int (*)();

TEST(ModuleLookup, FindsTheMainProgramByItsFileName)
{
    void* module = findLoadedModule(programFileName().c_str());
    ASSERT_NE(module, nullptr);
    auto probe = reinterpret_cast<ProbeFunction>(findModuleFunction(module, "lookupProbeInProgram"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 17);
    EXPECT_EQ(findModuleFunction(module, "noSuchFunctionAnywhere"), nullptr);
    releaseModule(module);
}

TEST(ModuleLookup, FindsOnlyWhatTheModuleItselfExports)
{
    ASSERT_EQ(lookupProbeInLibrary(), 42);
    void* program = findLoadedModule(programFileName().c_str());
    ASSERT_NE(program, nullptr);
    // Both are loaded in the process, but neither is the program's own.
    EXPECT_EQ(findModuleFunction(program, "lookupProbeInLibrary"), nullptr);
    EXPECT_EQ(findModuleFunction(program, "malloc"), nullptr);
    releaseModule(program);

    void* library = findLoadedModule("liblookup_probe.so");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(findModuleFunction(library, "lookupProbeInProgram"), nullptr);
    EXPECT_EQ(findModuleFunction(library, "malloc"), nullptr);
    releaseModule(library);
}

TEST(ModuleLookup, FindsASharedObjectByItsFileName)
{
    ASSERT_EQ(lookupProbeInLibrary(), 42); // keeps the library linked
    void* module = findLoadedModule("liblookup_probe.so");
    ASSERT_NE(module, nullptr);
    auto probe = reinterpret_cast<ProbeFunction>(findModuleFunction(module, "lookupProbeInLibrary"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 42);
    releaseModule(module);
}

TEST(ModuleLookup, MatchesTheWholeFileNameOnly)
{
    const char* names[] = {
        "", "lookup_probe.so", "liblookup_probe", "liblookup_probe.so.1", "Talvenor.exe", "/liblookup_probe.so"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(findLoadedModule(name), nullptr);
    }
    EXPECT_EQ(findLoadedModule(nullptr), nullptr);
}

TEST(ModuleLookup, LoadsNothing)
{
    // Built beside this program but never loaded by it.
    ASSERT_FALSE(isLoaded("libunloaded_probe.so"));
    EXPECT_EQ(findLoadedModule("libunloaded_probe.so"), nullptr);
    EXPECT_FALSE(isLoaded("libunloaded_probe.so"));
}

TEST(ModuleLookup, NullModuleHasNoFunctions)
{
    EXPECT_EQ(findModuleFunction(nullptr, "lookupProbeInProgram"), nullptr);
    releaseModule(nullptr);
}

} // namespace
