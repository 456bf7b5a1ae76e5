// The plug-in watch's check of file writes on Windows, on its test DLL
// (tests/host/validate/watched_module.cpp, whose heap calls the shared
// plugin_watch_test.cpp follows through the import address table): every
// way of opening a file for writing outside the folder allowed is refused
// and named, with nothing written.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/validate/child_channel.h"
#include "host/validate/child_process_platform.h"
#include "host/validate/plugin_watch.h"
#include "tests/host/validate/watched_module.h"

namespace talvenor {
namespace {

// Every allocating call of the C runtime and kernel32, and a look-up of
// malloc by name, is followed: its block kept is a leak of its size, given
// back it is none; a block grown by _aligned_realloc and freed is no leak
// (_recalloc's growth is the grown_and_freed fixture's).
TEST(PluginWatchWindows, EveryAllocatingCallIsFollowed)
{
    WatchedModule& module = watchedModule();
    struct Case {
        const char* call;
        size_t size;
        size_t bytes;
    };
    const Case cases[] = {
        {"_aligned_malloc", 100, 100},
        {"_aligned_realloc", 100, 100},
        {"_wcsdup", 0, 5 * sizeof(wchar_t)},
        {"HeapAlloc", 100, 100},
        {"VirtualAlloc", 65536, 65536},
        {"GetProcAddress malloc", 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        beginWatchedRun();
        void* block = module.allocateBy(c.call, c.size);
        RunWatch watch = endWatchedRun();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(watch.leakedBlocks, 1u);
        EXPECT_EQ(watch.leakedBytes, c.bytes);
        beginWatchedRun();
        module.releaseBy(c.call, module.allocateBy(c.call, c.size), c.size);
        EXPECT_EQ(endWatchedRun().leakedBlocks, 0u) << "given back in the run";
        module.releaseBy(c.call, block, c.size);
    }
    beginWatchedRun();
    module.growAndFree("_aligned_realloc");
    EXPECT_EQ(endWatchedRun().leakedBlocks, 0u) << "grown by _aligned_realloc and freed";
}

// The validator's own handler in these tests: it takes the probe, an
// exception of no meaning, and lets it go on.
constexpr DWORD probeException = 0xE0000042u;

LONG CALLBACK takeTheProbe(EXCEPTION_POINTERS* pointers)
{
    return pointers->ExceptionRecord->ExceptionCode == probeException ? EXCEPTION_CONTINUE_EXECUTION
                                                                      : EXCEPTION_CONTINUE_SEARCH;
}

// Each call that installs an exception handler of the module's own, by
// import or by a look-up by name, is noted in the child's channel with its
// name as it is made; a vectored exception handler the module asks to put
// first goes behind the validator's, which sees an exception first.
TEST(PluginWatchWindows, AnExceptionHandlerOfTheModulesOwnIsNamedAndGoesBehind)
{
    WatchedModule& module = watchedModule();
    static ChildChannel channel;
    setFaultChannel(&channel);
    void* validators = AddVectoredExceptionHandler(1, takeTheProbe);
    ASSERT_NE(validators, nullptr);
    struct Case {
        const char* call;
        bool vectored; // an exception handler, whose place in line is looked at
        bool continues;
    };
    const Case cases[] = {
        {"AddVectoredExceptionHandler", true, false},
        {"RtlAddVectoredExceptionHandler", true, false},
        {"AddVectoredContinueHandler", false, true},
        {"SetUnhandledExceptionFilter", false, false},
        {"signal(SIGSEGV)", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        channel.replacedHandler[0] = '\0';
        void* installed = module.installHandlerBy(c.call);
        ASSERT_NE(installed, nullptr);
        EXPECT_STREQ(channel.replacedHandler, c.call);
        if (c.vectored) {
            long before = module.handlerCalls();
            RaiseException(probeException, 0, 0, nullptr);
            EXPECT_EQ(module.handlerCalls(), before) << "the module's handler came before the validator's";
            RemoveVectoredExceptionHandler(installed);
        } else if (c.continues) {
            RemoveVectoredContinueHandler(installed);
        }
    }
    RemoveVectoredExceptionHandler(validators);
    setFaultChannel(nullptr);
}

class PluginWatchWindowsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("plugin-watch-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder / "allowed");
        setPluginWriteFolder(folder / "allowed");
        takeRefusedWrite();
    }
    void TearDown() override
    {
        setPluginWriteFolder({});
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(PluginWatchWindowsFiles, WritesOnlyInTheFolderAllowed)
{
    WatchedModule& module = watchedModule();
    std::string inside = (folder / "allowed" / "report.txt").string();
    // The same folder, named with the other separator and in capitals.
    std::string otherSpelling = inside;
    for (char& c : otherSpelling) {
        c = c == '\\' ? '/' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(module.writeStream(inside.c_str(), "report\n"));
    EXPECT_TRUE(module.writeStream(otherSpelling.c_str(), "report\n"));
    EXPECT_TRUE(module.createFileA(inside.c_str()));
    EXPECT_TRUE(module.deleteFile(inside.c_str()));
    EXPECT_EQ(takeRefusedWrite(), "");

    std::filesystem::path outside = folder / "outside.txt";
    std::ofstream(folder / "existing.txt") << "kept";
    struct Case {
        const char* call;
        bool (*write)(WatchedModule&, const std::filesystem::path&);
    };
    const Case cases[] = {
        {"fopen", [](WatchedModule& m,
                      const std::filesystem::path& p) { return m.writeStream(p.string().c_str(), "report\n"); }},
        {"_wfopen",
            [](WatchedModule& m, const std::filesystem::path& p) { return m.writeWideStream(p.wstring().c_str()); }},
        {"_open",
            [](WatchedModule& m, const std::filesystem::path& p) { return m.writeDescriptor(p.string().c_str()); }},
        {"CreateFileA",
            [](WatchedModule& m, const std::filesystem::path& p) { return m.createFileA(p.string().c_str()); }},
        {"CreateFileW",
            [](WatchedModule& m, const std::filesystem::path& p) { return m.createFileW(p.wstring().c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        for (const std::filesystem::path& path : {outside, folder / "allowed" / ".." / "outside.txt"}) {
            EXPECT_FALSE(c.write(module, path));
            std::string refusal = takeRefusedWrite();
            EXPECT_EQ(refusal.rfind(std::string(c.call) + " of \"", 0), 0u) << refusal;
            EXPECT_NE(refusal.find("outside " + (folder / "allowed").string()), std::string::npos) << refusal;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(module.deleteFile((folder / "existing.txt").string().c_str()));
    EXPECT_TRUE(std::filesystem::exists(folder / "existing.txt"));
    EXPECT_EQ(takeRefusedWrite().rfind("DeleteFileA of \"", 0), 0u);
    EXPECT_TRUE(module.readFile((folder / "existing.txt").string().c_str())) << "reading is not writing";
    EXPECT_EQ(takeRefusedWrite(), "");
}

// The checked, shared, copying, moving, folder-making and profile calls,
// and CreateFileA looked up by name, are refused outside as well and leave
// nothing there; a profile named bare is one in the Windows folder.
TEST_F(PluginWatchWindowsFiles, WritesOutsideByEveryCallAreRefused)
{
    WatchedModule& module = watchedModule();
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder / "allowed");
    std::string outside = (folder / "outside.txt").string();
    // A file outside that no call may empty.
    std::ofstream(folder / "kept.txt") << "kept";
    struct Case {
        const char* call;
        std::string path;
    };
    const Case cases[] = {
        {"fopen_s", outside},
        {"_fsopen", outside},
        {"CopyFileA", outside},
        {"MoveFileExA", outside},
        {"CreateDirectoryA", (folder / "outside-folder").string()},
        {"WritePrivateProfileStringA", outside},
        {"WritePrivateProfileStringA", "validator-watch-outside.ini"},
        {"GetProcAddress CreateFileA", outside},
        {"CreateFileA CREATE_NEW", outside},
        {"CreateFileA OPEN_ALWAYS", outside},
        {"CreateFileA TRUNCATE_EXISTING", (folder / "kept.txt").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.path);
        EXPECT_FALSE(module.writeBy(c.call, c.path.c_str()));
        std::string refusal = takeRefusedWrite();
        std::string named = std::strncmp(c.call, "GetProcAddress ", 15) == 0 ? c.call + 15
                            : std::strncmp(c.call, "CreateFileA ", 12) == 0  ? "CreateFileA"
                                                                             : c.call;
        EXPECT_EQ(refusal.rfind(named + " of \"", 0), 0u) << refusal;
        EXPECT_NE(refusal.find("outside " + (folder / "allowed").string()), std::string::npos) << refusal;
    }
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_EQ(std::filesystem::file_size(folder / "kept.txt"), 4u);
    EXPECT_FALSE(std::filesystem::exists(folder / "outside-folder"));
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(windows) / "validator-watch-outside.ini"));
}

} // namespace
} // namespace talvenor
