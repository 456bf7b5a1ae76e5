// The plug-in's Windows platform code called directly, under wine: the
// module look-up (platform/module_lookup_windows.cpp), where GetProcAddress
// with a null module would search the program's own exports, so "no module"
// must be refused before it is asked; and file names compared as Windows
// compares them (platform/file_name_windows.cpp).
#include <stdio.h>

#include "platform/file_name.h"
#include "platform/module_lookup.h"

#include <gtest/gtest.h>

#include <string>

extern "C" __declspec(dllexport) int moduleLookupProbeInProgram()
{
    return 31;
}

namespace {

const char programName[] = "chromira_platform_windows_test.exe";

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
    const char* names[] = {"Talvenor.exe", "chromira_platform_windows_test", "", nullptr};
    for (const char* name : names) {
        SCOPED_TRACE(name != nullptr ? name : "(null)");
        void* module = findLoadedModule(name);
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(findModuleFunction(module, "moduleLookupProbeInProgram"), nullptr);
        releaseModule(module);
    }
}

TEST(WindowsFileNames, NamesCompareWithoutRegardToTheCaseOfLetters)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"scan.txt", "scan.txt", true}, {"Scan.TXT", "scan.txt", true},
        {"C:\\Data.V2\\SCAN.TXT", "c:\\data.v2\\scan.txt", true}, {"", "", true}, {"scan.txt", "scan.tx", false},
        {"scan.tx", "scan.txt", false}, {"scan.txt", "scan.txt ", false},
        {"a/scan.txt", "a\\scan.txt", false}, // texts, not paths
        // Every letter, the first and last of the alphabet too.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", true}, {"Z.txt", "z.txt", true},
        {"A.txt", "a.txt", true},
        // Only letters have a case: these differ by the same bit.
        {"[", "{", false}, {"@", "`", false}, {"^", "~", false}, {"\xC9", "\xE9", false}, // left to the code page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sameFileName(c.a, c.b), c.same);
        EXPECT_EQ(sameFileName(c.b, c.a), c.same);
    }

    // As the file system has it: the other spelling opens the same file.
    FILE* file = fopen("Platform-Name.TXT", "wb");
    ASSERT_NE(file, nullptr);
    fputs("written", file);
    fclose(file);
    char read[16] = {};
    file = fopen("platform-name.txt", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fread(read, 1, sizeof read - 1, file), 7u);
    fclose(file);
    EXPECT_STREQ(read, "written");
    EXPECT_TRUE(sameFileName("Platform-Name.TXT", "platform-name.txt"));
    remove("Platform-Name.TXT");
}

} // namespace
