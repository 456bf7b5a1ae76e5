// Blocks the validating host hands to a plug-in, each between two no-access
// pages and touching one of them, so that the first byte read or written
// past the touching edge faults at once; the bytes between the block and the
// other guard page hold a pattern, so that a write over that edge shows when
// the run ends. A block whose run has ended is retired: its pages stay
// reserved and no-access, so that a late access faults and is named as such
// instead of landing in whatever the next run maps there.
#ifndef TALVENOR_HOST_VALIDATE_GUARD_BLOCK_H
#define TALVENOR_HOST_VALIDATE_GUARD_BLOCK_H

#include <cstddef>
#include <cstdint>

namespace talvenor {

// Which guard page a block touches.
enum class BlockPlacement { AtEnd, AtStart };

struct GuardBlock {
    unsigned char* data = nullptr; // `size` usable bytes
    size_t size = 0;
    void* mapping = nullptr; // what the system handed out: guard page, data pages, guard page
    size_t mappingSize = 0;
    const char* name = nullptr; // what the block holds, for reports ("the colour array")
    BlockPlacement placement = BlockPlacement::AtEnd;
};

// Maps a block of `size` bytes (0 allowed: `data` is then the guard page
// itself) between two no-access pages, touching the one `placement` names,
// fills the rest of its pages with a pattern and registers it so that a
// fault in its guard pages can be named. False when the system refuses.
bool allocateGuardBlock(size_t size, const char* name, BlockPlacement placement, GuardBlock& block);
inline bool allocateGuardBlock(size_t size, const char* name, GuardBlock& block)
{
    return allocateGuardBlock(size, name, BlockPlacement::AtEnd, block);
}

// Makes the whole block no-access and keeps its pages reserved, registered
// as the block of run `run`; the oldest retired blocks are unmapped once
// more than retiredBlockLimit are kept. `block` is emptied.
constexpr size_t retiredBlockLimit = 64;
void retireGuardBlock(GuardBlock& block, int run);

// Unmaps the block and forgets it; a block never allocated is left alone.
void releaseGuardBlock(GuardBlock& block);

// Unmaps every retired block.
void releaseRetiredGuardBlocks();

enum class GuardEdge {
    None,     // no guard block's
    Before,   // before the block's first byte: `offset` bytes before it (1 is the byte just before)
    PastEnd,  // past its last byte: `offset` bytes after the end (0 is the first byte after it)
    AfterRun, // a retired block: `offset` from its first byte (negative: before it)
};

// What an access at `address` hit.
struct GuardHit {
    const char* name = nullptr;
    GuardEdge edge = GuardEdge::None;
    int64_t offset = 0;
    int run = -1; // the run a retired block belonged to
};

// A fault at `address`: a guard page of a registered block or a retired
// block, or nothing. Safe to call from a fault handler: reads a fixed table,
// allocates nothing.
GuardHit findGuardHit(uintptr_t address);

// A write over the edge the block does not touch: the first changed byte of
// the pattern between the block and its other guard page (Before or
// PastEnd), or an empty hit.
GuardHit findSlackWrite(const GuardBlock& block);

} // namespace talvenor

#endif
