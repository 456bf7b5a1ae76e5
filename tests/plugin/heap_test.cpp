// The plug-in's boundary and the heap: what a caller gets when an allocation
// fails, and what ending a tool gives back, seen through the wrapped heap
// (support/run_allocations.h).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "plugin/chromira.h"
#include "plugin/exports.h"
#include "plugin/function_catalogue.h"
#include "support/run_allocations.h"

namespace {

// The blocks given back through free while `body` ran.
std::vector<void*> freedBy(const std::function<void()>& body)
{
    watchRunAllocations();
    body();
    stopWatchingRunAllocations();
    std::vector<void*> freed;
    for (size_t i = 0; i < runHeapCallCount() && i < heapCallCapacity; ++i) {
        if (runHeapCalls()[i].function == HeapCall::Free) {
            freed.push_back(runHeapCalls()[i].block);
        }
    }
    return freed;
}

// Fails the first allocation `make` asks for, then the second, and so on
// until `make` asks for no further one; `check` sees each result and whether
// an allocation failed for it. Returns how many allocations `make` made.
template <typename T> size_t failEachAllocation(T* (*make)(), const std::function<void(T*, bool)>& check)
{
    for (size_t failAt = 1;; ++failAt) {
        SCOPED_TRACE(testing::Message() << "allocation " << failAt << " fails");
        watchRunAllocations(failAt);
        T* made = make();
        stopWatchingRunAllocations();
        const bool failed = runAllocationFailed();
        check(made, failed);
        if (!failed) {
            return failAt - 1;
        }
    }
}

TEST(AllocationFailure, CreatePluginYieldsNullWhenItsStorageCannotBeHad)
{
    const size_t allocations =
        failEachAllocation<TalvenorPluginInterface>(createPlugin, [](TalvenorPluginInterface* tool, bool failed) {
            if (failed) {
                EXPECT_EQ(tool, nullptr);
            } else {
                ASSERT_NE(tool, nullptr);
                EXPECT_TRUE(tool->isAvailable());
                delete static_cast<Chromira*>(tool);
            }
        });
    EXPECT_GE(allocations, 1u);
}

char* buildMenu()
{
    return buildFunctionList("header", functionIds, functionCount, true, "");
}

TEST(AllocationFailure, BuildFunctionListYieldsNullWithoutWriting)
{
    const size_t allocations = failEachAllocation<char>(buildMenu, [](char* block, bool failed) {
        if (failed) {
            EXPECT_EQ(block, nullptr);
        } else {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(std::string(block, 11), "header<P>1:");
            std::free(block);
        }
    });
    EXPECT_GE(allocations, 1u);
}

TEST(AllocationFailure, ListBlockIsAlwaysFullSize)
{
    watchRunAllocations();
    char* block = buildFunctionList("", functionIds, 0, false, "");
    stopWatchingRunAllocations();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(runHeapCallCount(), 1u);
    EXPECT_EQ(runHeapCalls()[0].size, functionListBlockSize);
    EXPECT_EQ(runHeapCalls()[0].result, block);
    std::free(block);
}

// Entries of a tool's table on the Itanium C++ ABI: execute, isAvailable,
// then the complete-object destructor (ends the object, keeps its storage)
// and the deleting destructor (ends it and gives the storage back).
using TableEntry = void (*)(void* self);

TableEntry tableEntry(void* tool, int index)
{
    TableEntry* table;
    std::memcpy(&table, tool, sizeof table);
    return table[index];
}

TEST(EndingATool, CompleteDestructorKeepsTheStorage)
{
    TalvenorPluginInterface* tool = createPlugin();
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(freedBy([&] { tableEntry(tool, 2)(tool); }).empty());
    // The storage is still the caller's: a new tool can be made in it.
    Chromira* again = ::new (static_cast<void*>(tool)) Chromira;
    EXPECT_TRUE(again->isAvailable());
    EXPECT_EQ(freedBy([&] { tableEntry(again, 3)(again); }), std::vector<void*> {again});
}

TEST(EndingATool, DeletingDestructorGivesTheStorageToTheLibrarysAllocator)
{
    TalvenorPluginInterface* first = createPlugin();
    TalvenorPluginInterface* second = createPlugin();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(freedBy([&] { tableEntry(first, 3)(first); }), std::vector<void*> {first});
    EXPECT_TRUE(second->isAvailable()) << "ending one tool leaves the other usable";
    EXPECT_EQ(freedBy([&] { delete static_cast<Chromira*>(second); }), std::vector<void*> {second});
}

} // namespace
