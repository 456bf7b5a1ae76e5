// The plug-in's boundary and the heap: allocation failures forced through a
// wrapped malloc, and what ending a tool gives back, seen through a wrapped
// free (this binary links with --wrap=malloc,--wrap=free).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "plugin/chromira.h"
#include "plugin/exports.h"
#include "plugin/function_catalogue.h"

extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* block);

namespace {
// Fail the next `failuresLeft` requests; record the last size asked for.
int failuresLeft = 0;
size_t lastRequest = 0;
} // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    lastRequest = size;
    if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    return __real_malloc(size);
}

namespace {
// The blocks given back through free, in order.
std::vector<void*> freed;
} // namespace

extern "C" void __wrap_free(void* block)
{
    freed.push_back(block);
    __real_free(block);
}

namespace {

TEST(AllocationFailure, CreatePluginYieldsNull)
{
    failuresLeft = 1;
    TalvenorPluginInterface* tool = createPlugin();
    failuresLeft = 0;
    EXPECT_EQ(tool, nullptr);
    EXPECT_GT(lastRequest, 0u);
}

TEST(AllocationFailure, BuildFunctionListYieldsNullWithoutWriting)
{
    failuresLeft = 1;
    char* block = buildFunctionList("header", functionIds, functionCount, true, "");
    failuresLeft = 0;
    EXPECT_EQ(block, nullptr);
}

TEST(AllocationFailure, ListBlockIsAlwaysFullSize)
{
    char* block = buildFunctionList("", functionIds, 0, false, "");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(lastRequest, functionListBlockSize);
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
    freed.clear();
    tableEntry(tool, 2)(tool);
    EXPECT_TRUE(freed.empty());
    // The storage is still the caller's: a new tool can be made in it.
    Chromira* again = ::new (static_cast<void*>(tool)) Chromira;
    EXPECT_TRUE(again->isAvailable());
    tableEntry(again, 3)(again);
    EXPECT_EQ(freed, std::vector<void*> {again});
}

TEST(EndingATool, DeletingDestructorGivesTheStorageToTheLibrarysAllocator)
{
    TalvenorPluginInterface* first = createPlugin();
    TalvenorPluginInterface* second = createPlugin();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    freed.clear();
    tableEntry(first, 3)(first);
    EXPECT_EQ(freed, std::vector<void*> {first});
    EXPECT_TRUE(second->isAvailable()) << "ending one tool leaves the other usable";
    delete static_cast<Chromira*>(second);
    EXPECT_EQ(freed, (std::vector<void*> {first, second}));
}

} // namespace
