// The plug-in watch, on a module of its own, on both legs: only the
// module's calls pass through it, and a block the module allocates in a run
// is a leak unless it is freed or handed over. Its watch of file writes is
// tested on each leg with that system's calls (plugin_watch_posix_test.cpp,
// tests/win32/plugin_watch_windows_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/validate/plugin_watch.h"
#include "tests/host/validate/watched_module.h"

namespace talvenor {
namespace {

TEST(PluginWatch, SeesTheModulesCallsOnly)
{
    WatchedModule& module = watchedModule();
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
    WatchedModule& module = watchedModule();
    void* fromBefore = module.malloc_(64);
    struct Case {
        const char* name;
        void (*run)(WatchedModule&, Kept&);
        size_t blocks;
        size_t bytes;
    };
    const Case cases[] = {
        {"malloc kept", [](WatchedModule& m, Kept& k) { k.heap.push_back(m.malloc_(100)); }, 1, 100},
        {"malloc freed", [](WatchedModule& m, Kept&) { m.free_(m.malloc_(100)); }, 0, 0},
        {"malloc handed over",
            [](WatchedModule& m, Kept& k) {
                k.heap.push_back(m.malloc_(100));
                noteHandedOver(k.heap.back());
            },
            0, 0},
        {"a pointer into the block handed over",
            [](WatchedModule& m, Kept& k) {
                k.heap.push_back(m.malloc_(100));
                noteHandedOver(static_cast<char*>(k.heap.back()) + 99);
            },
            0, 0},
        {"a pointer just past the block is not the block",
            [](WatchedModule& m, Kept& k) {
                k.heap.push_back(m.malloc_(100));
                noteHandedOver(static_cast<char*>(k.heap.back()) + 100);
            },
            1, 100},
        {"calloc kept", [](WatchedModule& m, Kept& k) { k.heap.push_back(m.calloc_(3, 7)); }, 1, 21},
        {"realloc moves the block",
            [](WatchedModule& m, Kept& k) { k.heap.push_back(m.realloc_(m.malloc_(10), 5000)); }, 1, 5000},
        {"realloc of a handed block",
            [](WatchedModule& m, Kept& k) {
                void* block = m.malloc_(10);
                noteHandedOver(block);
                k.heap.push_back(m.realloc_(block, 20));
            },
            0, 0},
        {"realloc then free", [](WatchedModule& m, Kept&) { m.free_(m.realloc_(m.malloc_(10), 5000)); }, 0, 0},
        // The C library frees the block and gives back none.
        {"realloc to no size frees the block",
            [](WatchedModule& m, Kept& k) {
                void* left = m.realloc_(m.malloc_(10), 0);
                if (left != nullptr) {
                    k.heap.push_back(left);
                }
            },
            0, 0},
        {"three kept",
            [](WatchedModule& m, Kept& k) {
                for (size_t size : {1, 2, 3}) {
                    k.heap.push_back(m.malloc_(size));
                }
            },
            3, 6},
#if !defined(_WIN32)
        {"strdup kept", [](WatchedModule& m, Kept& k) { k.heap.push_back(m.strdup_("four")); }, 1, 5},
        {"operator new kept", [](WatchedModule& m, Kept& k) { k.objects.push_back(m.new_(48)); }, 1, 48},
        {"operator new deleted", [](WatchedModule& m, Kept&) { m.delete_(m.new_(48)); }, 0, 0},
#endif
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
#if !defined(_WIN32)
        for (void* object : kept.objects) {
            module.delete_(object);
        }
#endif
    }
    // Blocks from before the run are none of its business, freed or not.
    beginWatchedRun();
    module.free_(fromBefore);
    EXPECT_EQ(endWatchedRun().leakedBlocks, 0u);
}

// Printing hands the block to nobody: printed and kept, it is a leak.
TEST(PluginWatch, APrintedBlockKeptIsALeak)
{
    WatchedModule& module = watchedModule();
    beginWatchedRun();
    char* block = static_cast<char*>(module.malloc_(2));
    block[0] = '\n';
    block[1] = '\0';
    module.print(block);
    RunWatch watch = endWatchedRun();
    EXPECT_EQ(watch.leakedBlocks, 1u);
    module.free_(block);
}

} // namespace
} // namespace talvenor
