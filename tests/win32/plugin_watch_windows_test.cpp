// The plug-in watch on Windows, on a DLL of its own: the import address
// table's slots lead the DLL's heap calls to the watch (and only the DLL's),
// a block kept past a run is a leak unless handed over, and every way of
// opening a file for writing outside the folder allowed is refused and
// named, with nothing written.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/validate/plugin_watch.h"

namespace talvenor {
namespace {

struct Module {
    HMODULE handle = nullptr;
    void* (*malloc_)(size_t) = nullptr;
    void* (*calloc_)(size_t, size_t) = nullptr;
    void* (*realloc_)(void*, size_t) = nullptr;
    void (*free_)(void*) = nullptr;
    bool (*writeStream)(const char*) = nullptr;
    bool (*writeWideStream)(const wchar_t*) = nullptr;
    bool (*writeDescriptor)(const char*) = nullptr;
    bool (*createFileA)(const char*) = nullptr;
    bool (*createFileW)(const wchar_t*) = nullptr;
    bool (*readFile)(const char*) = nullptr;
    bool (*deleteFile)(const char*) = nullptr;
    void* (*allocateBy)(const char*, size_t) = nullptr;
    void (*releaseBy)(const char*, void*) = nullptr;
    void (*growAndFree)() = nullptr;
    bool (*writeBy)(const char*, const char*) = nullptr;
};

template <typename Function> void find(HMODULE handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    ASSERT_NE(function, nullptr) << name;
}

Module& watchedModule()
{
    static Module module;
    if (module.handle == nullptr) {
        module.handle = LoadLibraryA("validator_watched_module.dll");
        EXPECT_NE(module.handle, nullptr);
        find(module.handle, "moduleMalloc", module.malloc_);
        find(module.handle, "moduleCalloc", module.calloc_);
        find(module.handle, "moduleRealloc", module.realloc_);
        find(module.handle, "moduleFree", module.free_);
        find(module.handle, "moduleWriteStream", module.writeStream);
        find(module.handle, "moduleWriteWideStream", module.writeWideStream);
        find(module.handle, "moduleWriteDescriptor", module.writeDescriptor);
        find(module.handle, "moduleCreateFileA", module.createFileA);
        find(module.handle, "moduleCreateFileW", module.createFileW);
        find(module.handle, "moduleReadFile", module.readFile);
        find(module.handle, "moduleDeleteFile", module.deleteFile);
        find(module.handle, "moduleAllocateBy", module.allocateBy);
        find(module.handle, "moduleReleaseBy", module.releaseBy);
        find(module.handle, "moduleGrowAndFree", module.growAndFree);
        find(module.handle, "moduleWriteBy", module.writeBy);
        std::string error;
        EXPECT_TRUE(watchPlugin(module.handle, error)) << error;
    }
    return module;
}

TEST(PluginWatchWindows, SeesTheDllsHeapCallsAndCountsItsLeaks)
{
    Module& module = watchedModule();
    size_t before = watchedCalls();
    void* own = std::malloc(10);
    std::free(own);
    EXPECT_EQ(watchedCalls(), before) << "the test's own calls pass by";

    struct Case {
        const char* name;
        void (*run)(Module&);
        size_t blocks;
        size_t bytes;
    };
    const Case cases[] = {
        {"malloc kept", [](Module& m) { m.malloc_(100); }, 1, 100},
        {"malloc freed", [](Module& m) { m.free_(m.malloc_(100)); }, 0, 0},
        {"malloc handed over", [](Module& m) { noteHandedOver(m.malloc_(100)); }, 0, 0},
        {"calloc kept", [](Module& m) { m.calloc_(3, 7); }, 1, 21},
        {"realloc moves the block", [](Module& m) { m.realloc_(m.malloc_(10), 5000); }, 1, 5000},
        {"realloc then free", [](Module& m) { m.free_(m.realloc_(m.malloc_(10), 5000)); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginWatchedRun();
        c.run(module);
        RunWatch watch = endWatchedRun();
        EXPECT_EQ(watch.leakedBlocks, c.blocks);
        EXPECT_EQ(watch.leakedBytes, c.bytes);
    }
    EXPECT_GT(watchedCalls(), before);
}

// Every allocating call of the C runtime and kernel32, and a look-up of
// malloc by name, is followed: its block kept is a leak of its size, given
// back it is none; a block grown by _aligned_realloc and freed is no leak
// (_recalloc's growth is the grown_and_freed fixture's).
TEST(PluginWatchWindows, EveryAllocatingCallIsFollowed)
{
    Module& module = watchedModule();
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
        module.releaseBy(c.call, module.allocateBy(c.call, c.size));
        EXPECT_EQ(endWatchedRun().leakedBlocks, 0u) << "given back in the run";
        module.releaseBy(c.call, block);
    }
    beginWatchedRun();
    module.growAndFree();
    EXPECT_EQ(endWatchedRun().leakedBlocks, 0u) << "grown by _aligned_realloc and freed";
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
    Module& module = watchedModule();
    std::string inside = (folder / "allowed" / "report.txt").string();
    // The same folder, named with the other separator and in capitals.
    std::string otherSpelling = inside;
    for (char& c : otherSpelling) {
        c = c == '\\' ? '/' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(module.writeStream(inside.c_str()));
    EXPECT_TRUE(module.writeStream(otherSpelling.c_str()));
    EXPECT_TRUE(module.createFileA(inside.c_str()));
    EXPECT_TRUE(module.deleteFile(inside.c_str()));
    EXPECT_EQ(takeRefusedWrite(), "");

    std::filesystem::path outside = folder / "outside.txt";
    std::ofstream(folder / "existing.txt") << "kept";
    struct Case {
        const char* call;
        bool (*write)(Module&, const std::filesystem::path&);
    };
    const Case cases[] = {
        {"fopen", [](Module& m, const std::filesystem::path& p) { return m.writeStream(p.string().c_str()); }},
        {"_wfopen", [](Module& m, const std::filesystem::path& p) { return m.writeWideStream(p.wstring().c_str()); }},
        {"_open", [](Module& m, const std::filesystem::path& p) { return m.writeDescriptor(p.string().c_str()); }},
        {"CreateFileA", [](Module& m, const std::filesystem::path& p) { return m.createFileA(p.string().c_str()); }},
        {"CreateFileW", [](Module& m, const std::filesystem::path& p) { return m.createFileW(p.wstring().c_str()); }},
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
    Module& module = watchedModule();
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder / "allowed");
    std::string outside = (folder / "outside.txt").string();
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.path);
        EXPECT_FALSE(module.writeBy(c.call, c.path.c_str()));
        std::string refusal = takeRefusedWrite();
        std::string named = std::strncmp(c.call, "GetProcAddress ", 15) == 0 ? c.call + 15 : c.call;
        EXPECT_EQ(refusal.rfind(named + " of \"", 0), 0u) << refusal;
        EXPECT_NE(refusal.find("outside " + (folder / "allowed").string()), std::string::npos) << refusal;
    }
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(folder / "outside-folder"));
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(windows) / "validator-watch-outside.ini"));
}

} // namespace
} // namespace talvenor
