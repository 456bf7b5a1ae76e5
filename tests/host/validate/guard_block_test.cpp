// Blocks between two no-access pages: the usable bytes touch one of them, an
// address in either is named with its edge and distance, a write over the
// edge the block does not touch shows in the pattern around it, and a
// retired block stays reserved and is named as its run's. (That touching a
// guard page faults is shown by child_process_test.)
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/validate/guard_block.h"

namespace talvenor {
namespace {

constexpr uintptr_t page = 4096;

TEST(GuardBlock, TouchesTheGuardPageItIsPlacedAtAndNamesHitsOnBothSides)
{
    for (BlockPlacement placement : {BlockPlacement::AtEnd, BlockPlacement::AtStart}) {
        for (size_t size : {size_t {0}, size_t {1}, size_t {4}, size_t {4095}, size_t {4096}, size_t {20001}}) {
            SCOPED_TRACE(std::to_string(size) + (placement == BlockPlacement::AtEnd ? " at the end" : " at the start"));
            GuardBlock block;
            ASSERT_TRUE(allocateGuardBlock(size, "the colour array", placement, block));
            uintptr_t start = reinterpret_cast<uintptr_t>(block.data);
            uintptr_t end = start + size;
            EXPECT_EQ((placement == BlockPlacement::AtEnd ? end : start) % page, 0u) << "the touching edge";
            std::memset(block.data, 0x5A, size);
            EXPECT_EQ(findSlackWrite(block).name, nullptr) << "writes inside the block are no slack write";
            uintptr_t frontGuardEnd = reinterpret_cast<uintptr_t>(block.mapping) + page;
            uintptr_t backGuard = reinterpret_cast<uintptr_t>(block.mapping) + block.mappingSize - page;
            GuardHit before = findGuardHit(frontGuardEnd - 1);
            EXPECT_STREQ(before.name, "the colour array");
            EXPECT_EQ(before.edge, GuardEdge::Before);
            EXPECT_EQ(before.offset, static_cast<int64_t>(start - (frontGuardEnd - 1)));
            GuardHit past = findGuardHit(backGuard + 100);
            EXPECT_STREQ(past.name, "the colour array");
            EXPECT_EQ(past.edge, GuardEdge::PastEnd);
            EXPECT_EQ(past.offset, static_cast<int64_t>(backGuard + 100 - end));
            if (size > 0) {
                EXPECT_EQ(findGuardHit(end - 1).name, nullptr) << "the block's last byte is no hit";
                EXPECT_EQ(findGuardHit(start).name, nullptr) << "the block's first byte is no hit";
            }
            releaseGuardBlock(block);
            EXPECT_EQ(findGuardHit(backGuard).name, nullptr) << "a released block is forgotten";
            EXPECT_EQ(block.data, nullptr);
        }
    }
}

// The edge a block does not touch has no guard page right there: a write
// over it lands in the pattern and is found when the run ends.
TEST(GuardBlock, AWriteOverTheEdgeAwayFromTheGuardPageShows)
{
    GuardBlock atEnd;
    ASSERT_TRUE(allocateGuardBlock(40, "the colour array", BlockPlacement::AtEnd, atEnd));
    atEnd.data[-4] = 1;
    atEnd.data[-9] = 1;
    GuardHit hit = findSlackWrite(atEnd);
    EXPECT_STREQ(hit.name, "the colour array");
    EXPECT_EQ(hit.edge, GuardEdge::Before);
    EXPECT_EQ(hit.offset, 4) << "the byte nearest the block";
    releaseGuardBlock(atEnd);

    GuardBlock atStart;
    ASSERT_TRUE(allocateGuardBlock(40, "the surface's file name", BlockPlacement::AtStart, atStart));
    atStart.data[40] = 0;
    hit = findSlackWrite(atStart);
    EXPECT_STREQ(hit.name, "the surface's file name");
    EXPECT_EQ(hit.edge, GuardEdge::PastEnd);
    EXPECT_EQ(hit.offset, 0);
    releaseGuardBlock(atStart);

    // The farthest bytes of the pattern count as well: the first byte of
    // the pages of a block at their end, the last one of a block at their
    // start.
    for (BlockPlacement placement : {BlockPlacement::AtEnd, BlockPlacement::AtStart}) {
        bool atTheEnd = placement == BlockPlacement::AtEnd;
        SCOPED_TRACE(atTheEnd ? "at the end" : "at the start");
        GuardBlock block;
        ASSERT_TRUE(allocateGuardBlock(40, "the colour array", placement, block));
        unsigned char* pages = static_cast<unsigned char*>(block.mapping) + page;
        unsigned char* farthest =
            atTheEnd ? pages : static_cast<unsigned char*>(block.mapping) + block.mappingSize - page - 1;
        *farthest ^= 0xFF;
        hit = findSlackWrite(block);
        EXPECT_STREQ(hit.name, "the colour array");
        EXPECT_EQ(hit.edge, atTheEnd ? GuardEdge::Before : GuardEdge::PastEnd);
        EXPECT_EQ(hit.offset, atTheEnd ? block.data - farthest : farthest - (block.data + block.size));
        releaseGuardBlock(block);
    }
}

TEST(GuardBlock, ARetiredBlockStaysReservedAndIsNamedAsItsRuns)
{
    GuardBlock block;
    ASSERT_TRUE(allocateGuardBlock(400, "the colour array", BlockPlacement::AtStart, block));
    uintptr_t start = reinterpret_cast<uintptr_t>(block.data);
    uintptr_t mappingStart = reinterpret_cast<uintptr_t>(block.mapping);
    uintptr_t mappingEnd = mappingStart + block.mappingSize;
    retireGuardBlock(block, 7);
    EXPECT_EQ(block.data, nullptr);
    GuardHit hit = findGuardHit(start + 12);
    EXPECT_STREQ(hit.name, "the colour array");
    EXPECT_EQ(hit.edge, GuardEdge::AfterRun);
    EXPECT_EQ(hit.run, 7);
    EXPECT_EQ(hit.offset, 12);
    // New blocks never take its addresses while it is kept.
    for (int i = 0; i < 8; ++i) {
        GuardBlock other;
        ASSERT_TRUE(allocateGuardBlock(400, "the surface's file name", BlockPlacement::AtEnd, other));
        uintptr_t otherStart = reinterpret_cast<uintptr_t>(other.mapping);
        EXPECT_TRUE(otherStart + other.mappingSize <= mappingStart || otherStart >= mappingEnd);
        releaseGuardBlock(other);
    }
    EXPECT_EQ(findGuardHit(start).run, 7);
    // Its pages cannot be read: a pointer kept from its run faults.
    EXPECT_DEATH(
        {
            volatile unsigned char kept = *reinterpret_cast<volatile unsigned char*>(start + 12);
            (void)kept;
        },
        "");
    releaseRetiredGuardBlocks();
    EXPECT_EQ(findGuardHit(start).name, nullptr);
}

// An overrun that runs on past a live block's guard page into the guard
// page of a retired block is named by the live block, by its distance; the
// retired block's own bytes are still its run's.
TEST(GuardBlock, AHitBeyondTheGuardPageIsTheNearestLiveBlocksFirst)
{
    // The two blocks must lie within the reach of the one's guard page. The
    // system usually maps a block next to the last, but may put one in a
    // hole of its own that an earlier mapping left: pairs are mapped (within
    // the live blocks the validator keeps at once) until a block of one and
    // a block of another lie so.
    constexpr uintptr_t near = 1u << 19;
    std::vector<GuardBlock> names;
    std::vector<GuardBlock> colours;
    size_t nameIndex = 0;
    size_t colourIndex = 0;
    bool found = false;
    for (int pair = 0; pair < 4 && !found; ++pair) {
        names.emplace_back();
        colours.emplace_back();
        ASSERT_TRUE(allocateGuardBlock(400, "the surface's file name", BlockPlacement::AtEnd, names.back()));
        ASSERT_TRUE(allocateGuardBlock(400, "the colour array", BlockPlacement::AtEnd, colours.back()));
        for (size_t n = 0; n < names.size() && !found; ++n) {
            for (size_t c = 0; c < colours.size() && !found; ++c) {
                uintptr_t guard = reinterpret_cast<uintptr_t>(names[n].mapping) + 16;
                uintptr_t data = reinterpret_cast<uintptr_t>(colours[c].data);
                found = (data > guard ? data - guard : guard - data) < near;
                nameIndex = n;
                colourIndex = c;
            }
        }
    }
    ASSERT_TRUE(found) << "no two blocks were mapped near each other";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i != nameIndex) {
            releaseGuardBlock(names[i]);
        }
        if (i != colourIndex) {
            releaseGuardBlock(colours[i]);
        }
    }
    GuardBlock& retired = names[nameIndex];
    GuardBlock& live = colours[colourIndex];
    uintptr_t retiredStart = reinterpret_cast<uintptr_t>(retired.data);
    uintptr_t retiredGuard = reinterpret_cast<uintptr_t>(retired.mapping);
    retireGuardBlock(retired, 0);
    uintptr_t liveStart = reinterpret_cast<uintptr_t>(live.data);
    uintptr_t liveEnd = liveStart + 400;

    GuardHit beyond = findGuardHit(retiredGuard + 16);
    EXPECT_STREQ(beyond.name, "the colour array");
    EXPECT_EQ(beyond.edge, retiredGuard + 16 >= liveEnd ? GuardEdge::PastEnd : GuardEdge::Before);
    EXPECT_EQ(beyond.offset, retiredGuard + 16 >= liveEnd ? static_cast<int64_t>(retiredGuard + 16 - liveEnd)
                                                          : static_cast<int64_t>(liveStart - retiredGuard - 16));
    GuardHit own = findGuardHit(retiredStart + 8);
    EXPECT_STREQ(own.name, "the surface's file name");
    EXPECT_EQ(own.edge, GuardEdge::AfterRun);
    EXPECT_EQ(own.offset, 8);
    GuardHit pastLive = findGuardHit(liveEnd + 4);
    EXPECT_STREQ(pastLive.name, "the colour array");
    EXPECT_EQ(pastLive.edge, GuardEdge::PastEnd);
    EXPECT_EQ(pastLive.offset, 4);

    releaseGuardBlock(live);
    EXPECT_EQ(findGuardHit(retiredGuard + 16).edge, GuardEdge::AfterRun) << "with no live block, the retired one's";
    releaseRetiredGuardBlocks();
}

TEST(GuardBlock, OnlyTheNewestRetiredBlocksAreKept)
{
    uintptr_t first = 0;
    uintptr_t last = 0;
    for (int run = 0; run < static_cast<int>(retiredBlockLimit) + 5; ++run) {
        GuardBlock block;
        ASSERT_TRUE(allocateGuardBlock(16, "the colour array", BlockPlacement::AtStart, block));
        (run == 0 ? first : last) = reinterpret_cast<uintptr_t>(block.data);
        retireGuardBlock(block, run);
    }
    EXPECT_NE(findGuardHit(first).run, 0) << "the oldest is given back";
    EXPECT_EQ(findGuardHit(last).run, static_cast<int>(retiredBlockLimit) + 4);
    releaseRetiredGuardBlocks();
}

TEST(GuardBlock, BlocksAliveTogetherAreToldApart)
{
    GuardBlock colors;
    GuardBlock name;
    ASSERT_TRUE(allocateGuardBlock(400, "the colour array", BlockPlacement::AtEnd, colors));
    ASSERT_TRUE(allocateGuardBlock(12, "the surface's file name", BlockPlacement::AtStart, name));
    EXPECT_STREQ(findGuardHit(reinterpret_cast<uintptr_t>(colors.data + 400)).name, "the colour array");
    EXPECT_STREQ(findGuardHit(reinterpret_cast<uintptr_t>(name.data) - 1).name, "the surface's file name");
    releaseGuardBlock(colors);
    EXPECT_STREQ(findGuardHit(reinterpret_cast<uintptr_t>(name.data) - 1).name, "the surface's file name");
    releaseGuardBlock(name);
    releaseGuardBlock(name); // twice is harmless
}

} // namespace
} // namespace talvenor
