// Blocks that end at a no-access page: the usable bytes lie right before it,
// and an address in the guard page is named with its distance past the end.
// (That touching the guard page faults is shown by child_process_test.)
#include <gtest/gtest.h>

#include <cstring>

#include "host/validate/guard_block.h"

namespace talvenor {
namespace {

TEST(GuardBlock, EndsAtTheGuardPageAndNamesHitsInIt)
{
    for (size_t size : {size_t {0}, size_t {1}, size_t {4}, size_t {4095}, size_t {4096}, size_t {20001}}) {
        SCOPED_TRACE(size);
        GuardBlock block;
        ASSERT_TRUE(allocateGuardBlock(size, "the colour array", block));
        uintptr_t end = reinterpret_cast<uintptr_t>(block.data + size);
        EXPECT_EQ(end % 4096, 0u) << "the block ends at a page boundary";
        std::memset(block.data, 0x5A, size);
        GuardHit hit = findGuardHit(end);
        EXPECT_STREQ(hit.name, "the colour array");
        EXPECT_EQ(hit.bytesPastEnd, 0u);
        EXPECT_EQ(findGuardHit(end + 100).bytesPastEnd, 100u);
        if (size > 0) {
            EXPECT_EQ(findGuardHit(end - 1).name, nullptr) << "the block's last byte is no hit";
        }
        releaseGuardBlock(block);
        EXPECT_EQ(findGuardHit(end).name, nullptr) << "a released block is forgotten";
        EXPECT_EQ(block.data, nullptr);
    }
}

TEST(GuardBlock, BlocksAliveTogetherAreToldApart)
{
    GuardBlock colors;
    GuardBlock name;
    ASSERT_TRUE(allocateGuardBlock(400, "the colour array", colors));
    ASSERT_TRUE(allocateGuardBlock(12, "the surface's file name", name));
    EXPECT_STREQ(findGuardHit(reinterpret_cast<uintptr_t>(colors.data + 400)).name, "the colour array");
    EXPECT_STREQ(findGuardHit(reinterpret_cast<uintptr_t>(name.data + 13)).name, "the surface's file name");
    releaseGuardBlock(colors);
    EXPECT_STREQ(findGuardHit(reinterpret_cast<uintptr_t>(name.data + 12)).name, "the surface's file name");
    releaseGuardBlock(name);
    releaseGuardBlock(name); // twice is harmless
}

} // namespace
} // namespace talvenor
