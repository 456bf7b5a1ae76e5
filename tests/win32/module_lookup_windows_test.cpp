// The plug-in's Windows module look-up (platform/module_lookup_windows.cpp)
// called directly, under wine. GetProcAddress with a null module searches the
// program's own exports, so "no module" must be refused before it is asked.
#include "platform/module_lookup.h"

#include <gtest/gtest.h>

#include <string>

extern "C" __declspec(dllexport) int moduleLookupProbeInProgram()
{
    return 31;
}

namespace {

const char programName[] = "chromira_platform_module_lookup_test.exe";

using ProbeFunction = int (*)();

TEST(WindowsModuleLookup, TheProgramIsFoundByItsFileNameAndYieldsItsExports)
{
    void* module = findLoadedModule(programName);
    ASSERT_NE(module, nullptr);
    auto probe = reinterpret_cast<ProbeFunction>(findModuleFunction(module, "moduleLookupProbeInProgram"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 31);
    EXPECT_EQ(findModuleFunction(module, "noSuchFunctionAnywhere"), nullptr);
    releaseModule(module);
}

TEST(WindowsModuleLookup, NoModuleGivesNoExports)
{
    // What the program itself exports, asked of no module at all.
    EXPECT_EQ(findModuleFunction(nullptr, "moduleLookupProbeInProgram"), nullptr);
    EXPECT_EQ(findModuleFunction(nullptr, "GetProcAddress"), nullptr);
    // Names no loaded module has, or none at all: no module.
    const char* names[] = {"Talvenor.exe", "chromira_platform_module_lookup_test", "", nullptr};
    for (const char* name : names) {
        SCOPED_TRACE(name != nullptr ? name : "(null)");
        void* module = findLoadedModule(name);
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(findModuleFunction(module, "moduleLookupProbeInProgram"), nullptr);
        releaseModule(module);
    }
}

} // namespace
