// Blocks the validating host hands to a plug-in, each ending exactly at a
// no-access page, so that the first byte read or written past a block's end
// faults at once instead of corrupting or leaking something unseen.
#ifndef TALVENOR_HOST_VALIDATE_GUARD_BLOCK_H
#define TALVENOR_HOST_VALIDATE_GUARD_BLOCK_H

#include <cstddef>
#include <cstdint>

namespace talvenor {

struct GuardBlock {
    unsigned char* data = nullptr; // `size` usable bytes; data + size is the guard page
    size_t size = 0;
    void* mapping = nullptr; // what the system handed out, pages rounded up, guard included
    size_t mappingSize = 0;
    const char* name = nullptr; // what the block holds, for reports ("the colour array")
};

// Maps a block of `size` bytes (0 allowed: `data` is then the guard page
// itself) followed by one no-access page, and registers it so that a fault
// in its guard page can be named. False when the system refuses.
bool allocateGuardBlock(size_t size, const char* name, GuardBlock& block);

// Unmaps the block and forgets it; a block never allocated is left alone.
void releaseGuardBlock(GuardBlock& block);

// What a fault at `address` hit: the guard page of a registered block
// (its name, and how many bytes past the block's end), or nothing.
struct GuardHit {
    const char* name = nullptr;
    uintptr_t bytesPastEnd = 0;
};
// Safe to call from a fault handler: reads a fixed table, allocates nothing.
GuardHit findGuardHit(uintptr_t address);

} // namespace talvenor

#endif
