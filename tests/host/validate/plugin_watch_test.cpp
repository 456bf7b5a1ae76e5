// The plug-in watch, on a module of its own: only the module's calls pass
// through it; a block the module allocates in a run is a leak unless it is
// freed or handed over; the module writes files only in the folder allowed,
// and its other writes are refused and named.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/validate/plugin_watch.h"

namespace talvenor {
namespace {

struct Module {
    void* handle = nullptr;
    void* (*malloc_)(size_t) = nullptr;
    void* (*calloc_)(size_t, size_t) = nullptr;
    void* (*realloc_)(void*, size_t) = nullptr;
    void (*free_)(void*) = nullptr;
    char* (*strdup_)(const char*) = nullptr;
    void* (*new_)(size_t) = nullptr;
    void (*delete_)(void*) = nullptr;
    bool (*writeStream)(const char*, const char*) = nullptr;
    bool (*readStream)(const char*) = nullptr;
    bool (*writeDescriptor)(const char*) = nullptr;
    void* (*allocateBy)(const char*, size_t) = nullptr;
    void (*unmap)(void*, size_t) = nullptr;
    void (*growAndFree)(const char*) = nullptr;
    void (*print)(const char*) = nullptr;
    bool (*writeBy)(const char*, const char*) = nullptr;
};

template <typename Function> void find(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    ASSERT_NE(function, nullptr) << name;
}

// The module, loaded and watched once for all the tests.
Module& watchedModule()
{
    static Module module;
    if (module.handle == nullptr) {
        module.handle = dlopen(WATCHED_MODULE, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module.handle, nullptr) << dlerror();
        find(module.handle, "moduleMalloc", module.malloc_);
        find(module.handle, "moduleCalloc", module.calloc_);
        find(module.handle, "moduleRealloc", module.realloc_);
        find(module.handle, "moduleFree", module.free_);
        find(module.handle, "moduleStrdup", module.strdup_);
        find(module.handle, "moduleNew", module.new_);
        find(module.handle, "moduleDelete", module.delete_);
        find(module.handle, "moduleWriteStream", module.writeStream);
        find(module.handle, "moduleReadStream", module.readStream);
        find(module.handle, "moduleWriteDescriptor", module.writeDescriptor);
        find(module.handle, "moduleAllocateBy", module.allocateBy);
        find(module.handle, "moduleUnmap", module.unmap);
        find(module.handle, "moduleGrowAndFree", module.growAndFree);
        find(module.handle, "modulePrint", module.print);
        find(module.handle, "moduleWriteBy", module.writeBy);
        std::string error;
        EXPECT_TRUE(watchPlugin(module.handle, error)) << error;
    }
    return module;
}

TEST(PluginWatch, SeesTheModulesCallsOnly)
{
    Module& module = watchedModule();
    size_t before = watchedCalls();
    void* own = std::malloc(10);
    std::free(own);
    EXPECT_EQ(watchedCalls(), before) << "the test's own calls pass by";
    module.free_(module.malloc_(10));
    EXPECT_EQ(watchedCalls(), before + 2);
}

// The blocks a case keeps, given back after it.
struct Kept {
    std::vector<void*> heap;
    std::vector<void*> objects; // from operator new
};

TEST(PluginWatch, ABlockOfTheRunNeitherFreedNorHandedOverIsALeak)
{
    Module& module = watchedModule();
    void* fromBefore = module.malloc_(64);
    struct Case {
        const char* name;
        void (*run)(Module&, Kept&);
        size_t blocks;
        size_t bytes;
    };
    const Case cases[] = {
        {"malloc kept", [](Module& m, Kept& k) { k.heap.push_back(m.malloc_(100)); }, 1, 100},
        {"malloc freed", [](Module& m, Kept&) { m.free_(m.malloc_(100)); }, 0, 0},
        {"malloc handed over",
            [](Module& m, Kept& k) {
                k.heap.push_back(m.malloc_(100));
                noteHandedOver(k.heap.back());
            },
            0, 0},
        {"a pointer into the block handed over",
            [](Module& m, Kept& k) {
                k.heap.push_back(m.malloc_(100));
                noteHandedOver(static_cast<char*>(k.heap.back()) + 99);
            },
            0, 0},
        {"a pointer just past the block is not the block",
            [](Module& m, Kept& k) {
                k.heap.push_back(m.malloc_(100));
                noteHandedOver(static_cast<char*>(k.heap.back()) + 100);
            },
            1, 100},
        {"calloc kept", [](Module& m, Kept& k) { k.heap.push_back(m.calloc_(3, 7)); }, 1, 21},
        {"realloc moves the block", [](Module& m, Kept& k) { k.heap.push_back(m.realloc_(m.malloc_(10), 5000)); }, 1,
            5000},
        {"realloc of a handed block",
            [](Module& m, Kept& k) {
                void* block = m.malloc_(10);
                noteHandedOver(block);
                k.heap.push_back(m.realloc_(block, 20));
            },
            0, 0},
        {"realloc then free", [](Module& m, Kept&) { m.free_(m.realloc_(m.malloc_(10), 5000)); }, 0, 0},
        {"strdup kept", [](Module& m, Kept& k) { k.heap.push_back(m.strdup_("four")); }, 1, 5},
        {"operator new kept", [](Module& m, Kept& k) { k.objects.push_back(m.new_(48)); }, 1, 48},
        {"operator new deleted", [](Module& m, Kept&) { m.delete_(m.new_(48)); }, 0, 0},
        {"three kept",
            [](Module& m, Kept& k) {
                for (size_t size : {1, 2, 3}) {
                    k.heap.push_back(m.malloc_(size));
                }
            },
            3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kept kept;
        beginWatchedRun();
        c.run(module, kept);
        RunWatch watch = endWatchedRun();
        EXPECT_EQ(watch.leakedBlocks, c.blocks);
        EXPECT_EQ(watch.leakedBytes, c.bytes);
        for (void* block : kept.heap) {
            module.free_(block);
        }
        for (void* object : kept.objects) {
            module.delete_(object);
        }
    }
    // Blocks from before the run are none of its business, freed or not.
    beginWatchedRun();
    module.free_(fromBefore);
    EXPECT_EQ(endWatchedRun().leakedBlocks, 0u);
}

// Every allocating call of the C library and the system, and a look-up of
// malloc by name, is followed: its block kept is a leak of its size.
TEST(PluginWatch, EveryAllocatingCallIsFollowed)
{
    Module& module = watchedModule();
    struct Case {
        const char* call;
        size_t size;
        size_t bytes; // 0: the C library chooses the size
    };
    const Case cases[] = {
        {"posix_memalign", 100, 100},
        {"aligned_alloc", 128, 128},
        {"memalign", 100, 100},
        {"valloc", 100, 100},
        {"reallocarray", 100, 100},
        {"strndup", 100, 100},
        {"asprintf", 100, 100},
        {"getline", 100, 0},
        {"wcsdup", 0, 5 * sizeof(wchar_t)},
        {"dlsym malloc", 100, 100},
        {"mmap", 8192, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        beginWatchedRun();
        void* block = module.allocateBy(c.call, c.size);
        RunWatch watch = endWatchedRun();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(watch.leakedBlocks, 1u);
        if (c.bytes != 0) {
            EXPECT_EQ(watch.leakedBytes, c.bytes);
        } else {
            EXPECT_GE(watch.leakedBytes, c.size);
        }
        if (std::string(c.call) == "mmap") {
            beginWatchedRun();
            module.unmap(block, c.size);
            EXPECT_EQ(endWatchedRun().leakedBlocks, 0u);
        } else {
            module.free_(block);
        }
    }
    // Unmapped in the run: no leak.
    beginWatchedRun();
    module.unmap(module.allocateBy("mmap", 8192), 8192);
    EXPECT_EQ(endWatchedRun().leakedBlocks, 0u);
}

// A block grown inside the C library (which moves it) and then freed is
// gone, not a leak of the size it had before.
TEST(PluginWatch, ABlockGrownInsideTheCLibraryAndFreedIsNoLeak)
{
    Module& module = watchedModule();
    for (const char* call : {"reallocarray", "getline"}) {
        SCOPED_TRACE(call);
        beginWatchedRun();
        module.growAndFree(call);
        RunWatch watch = endWatchedRun();
        EXPECT_EQ(watch.leakedBlocks, 0u);
        EXPECT_GE(watch.allocations, 1u);
    }
}

// Printing hands the block to nobody: printed and kept, it is a leak.
TEST(PluginWatch, APrintedBlockKeptIsALeak)
{
    Module& module = watchedModule();
    beginWatchedRun();
    char* block = static_cast<char*>(module.malloc_(2));
    block[0] = '\n';
    block[1] = '\0';
    module.print(block);
    RunWatch watch = endWatchedRun();
    EXPECT_EQ(watch.leakedBlocks, 1u);
    module.free_(block);
}

class PluginWatchFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("plugin-watch-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "allowed" / "sub");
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

TEST_F(PluginWatchFiles, WritesOnlyInTheFolderAllowed)
{
    Module& module = watchedModule();
    EXPECT_TRUE(module.writeStream((folder / "allowed/report.txt").c_str(), "report"));
    EXPECT_TRUE(module.writeStream((folder / "allowed/sub/../again.txt").c_str(), "report"));
    EXPECT_EQ(takeRefusedWrite(), "");

    struct Case {
        std::filesystem::path path;
        bool descriptor;
    };
    const Case refused[] = {
        {folder / "outside.txt", false},
        {folder / "allowed/../outside.txt", false},
        {folder / "allowed/sub/deeper.txt", false},
        {folder / "outside-by-open.txt", true},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path.string());
        errno = 0;
        EXPECT_FALSE(c.descriptor ? module.writeDescriptor(c.path.c_str()) : module.writeStream(c.path.c_str(), "x"));
        EXPECT_EQ(errno, EACCES);
        std::string refusal = takeRefusedWrite();
        EXPECT_NE(refusal.find(c.descriptor ? "open of \"" : "fopen of \""), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(c.path.string()), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("outside " + (folder / "allowed").string()), std::string::npos) << refusal;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "outside.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "outside-by-open.txt"));

    // Reading is not writing.
    std::ofstream(folder / "readable.txt") << "x";
    EXPECT_TRUE(module.readStream((folder / "readable.txt").c_str()));
    EXPECT_EQ(takeRefusedWrite(), "");
}

// Writes by the calls below the streams, a look-up of fopen by name, a
// system call made through syscall() and a link beside the allowed files
// are refused and named as well, and leave nothing outside.
TEST_F(PluginWatchFiles, WritesOutsideByEveryCallAreRefused)
{
    Module& module = watchedModule();
    std::filesystem::path outside = folder / "outside.txt";
    std::filesystem::create_symlink(outside, folder / "allowed" / "link.txt");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder / "allowed");
    struct Case {
        const char* call;
        std::filesystem::path path;
        const char* named;
    };
    const Case cases[] = {
        {"mkstemp", folder / "outside-XXXXXX", "mkstemp of \""},
        {"syscall openat", outside, "syscall(SYS_openat) of \""},
        {"dlsym fopen", outside, "fopen of \""},
        {"renameat", outside, "renameat of \""},
        {"mkdirat", folder / "outside-folder", "mkdirat of \""},
        {"fopen through a link", folder / "allowed" / "link.txt", "fopen of \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        errno = 0;
        bool written = std::string(c.call) == "fopen through a link" ? module.writeStream(c.path.c_str(), "x")
                                                                     : module.writeBy(c.call, c.path.c_str());
        EXPECT_FALSE(written);
        EXPECT_EQ(errno, EACCES);
        std::string refusal = takeRefusedWrite();
        EXPECT_NE(refusal.find(c.named), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("outside " + (folder / "allowed").string()), std::string::npos) << refusal;
    }
    std::filesystem::current_path(previous);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() != "allowed") {
            left.push_back(entry.path().filename().string());
        }
    }
    EXPECT_TRUE(left.empty()) << left.front();
    // Inside, the same calls write.
    std::filesystem::current_path(folder / "allowed");
    EXPECT_TRUE(module.writeBy("syscall openat", (folder / "allowed" / "made.txt").c_str()));
    EXPECT_TRUE(module.writeBy("renameat", (folder / "allowed" / "moved.txt").c_str()));
    EXPECT_EQ(takeRefusedWrite(), "");
    std::filesystem::current_path(previous);
}

TEST(PluginWatchFolder, AFileDirectlyInTheFolderOnly)
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    struct Case {
        std::filesystem::path file;
        bool inside;
    };
    const Case cases[] = {
        {base / "x.txt", true},
        {base / "." / "x.txt", true},
        {base / "a" / ".." / "x.txt", true},
        {base / ".." / "x.txt", false},
        {base / "a" / "x.txt", false},
        {base, false},
        {base / "..", false},
        {"/elsewhere/x.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        EXPECT_EQ(fileInFolder(c.file, base), c.inside);
    }
    EXPECT_FALSE(fileInFolder(base / "x.txt", {})) << "no folder allows nothing";
}

} // namespace
} // namespace talvenor
