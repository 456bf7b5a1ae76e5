// Allocation failures at the plug-in's boundary, forced through a wrapped
// malloc (this binary links with --wrap=malloc).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "plugin/exports.h"
#include "plugin/function_catalogue.h"

extern "C" void* __real_malloc(size_t size);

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

} // namespace
