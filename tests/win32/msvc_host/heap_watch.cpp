#include "heap_watch.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace heap_watch {

namespace {

Counts state;

// The module's live blocks. A run keeps the few blocks it hands to the host,
// so this only fills up over very many runs.
constexpr int maxLive = 4096;
const void* live[maxLive];
int liveCount = 0;

void noteAllocated(const void* block)
{
    if (block == nullptr) {
        return;
    }
    ++state.allocations;
    if (liveCount < maxLive) {
        live[liveCount++] = block;
    }
}

// Removes `block` from the live blocks; false when it is not one of them.
bool noteReleased(const void* block)
{
    for (int i = 0; i < liveCount; ++i) {
        if (live[i] == block) {
            live[i] = live[--liveCount];
            return true;
        }
    }
    return false;
}

void* __cdecl watchedMalloc(size_t size)
{
    void* block = malloc(size);
    noteAllocated(block);
    return block;
}

void* __cdecl watchedCalloc(size_t count, size_t size)
{
    void* block = calloc(count, size);
    noteAllocated(block);
    return block;
}

void* __cdecl watchedRealloc(void* block, size_t size)
{
    if (block != nullptr && !noteReleased(block)) {
        ++state.foreignReallocations;
        // Never hand a block the module does not own to the heap.
        return nullptr;
    }
    void* moved = realloc(block, size);
    noteAllocated(moved != nullptr ? moved : block);
    return moved;
}

void __cdecl watchedFree(void* block)
{
    if (block == nullptr) {
        return;
    }
    if (!noteReleased(block)) {
        ++state.foreignReleases;
        return;
    }
    ++state.releases;
    state.lastReleased = block;
    free(block);
}

struct Replacement {
    const char* name;
    void* function;
    bool found;
};

uint32_t word(const unsigned char* image, uint32_t offset)
{
    uint32_t value;
    memcpy(&value, image + offset, sizeof value);
    return value;
}

} // namespace

bool watch(Win32Module* module)
{
    Replacement replacements[] = {
        {"malloc", reinterpret_cast<void*>(&watchedMalloc), false},
        {"calloc", reinterpret_cast<void*>(&watchedCalloc), false},
        {"realloc", reinterpret_cast<void*>(&watchedRealloc), false},
        {"free", reinterpret_cast<void*>(&watchedFree), false},
    };
    // A library loaded again starts with no blocks of its own.
    liveCount = 0;
    const unsigned char* image = reinterpret_cast<const unsigned char*>(module);
    if (image == nullptr || image[0] != 'M' || image[1] != 'Z') {
        return false;
    }
    // PE headers: signature, 20-byte file header, then the 32-bit optional
    // header, whose data directory 1 (at 104) is the import table.
    uint32_t pe = word(image, 0x3C);
    if (memcmp(image + pe, "PE\0\0", 4) != 0) {
        return false;
    }
    uint32_t optional = pe + 4 + 20;
    uint32_t imports = word(image, optional + 104);
    // Import descriptors of 20 bytes: names of the entries (0), module name
    // (12), slots (16); a zeroed one ends the table.
    for (uint32_t descriptor = imports; word(image, descriptor + 12) != 0; descriptor += 20) {
        const char* moduleName = reinterpret_cast<const char*>(image + word(image, descriptor + 12));
        if (_stricmp(moduleName, "ucrtbase.dll") != 0) {
            continue;
        }
        uint32_t names = word(image, descriptor);
        uint32_t slots = word(image, descriptor + 16);
        for (uint32_t i = 0;; ++i) {
            uint32_t entry = word(image, names + 4 * i);
            if (entry == 0) {
                break;
            }
            if ((entry & 0x80000000u) != 0) {
                continue; // by ordinal
            }
            const char* name = reinterpret_cast<const char*>(image + entry + 2);
            for (Replacement& r : replacements) {
                if (strcmp(name, r.name) != 0) {
                    continue;
                }
                void** slot = reinterpret_cast<void**>(const_cast<unsigned char*>(image) + slots + 4 * i);
                unsigned long old = 0;
                if (VirtualProtect(slot, sizeof *slot, win32PageReadWrite, &old) == 0) {
                    return false;
                }
                *slot = r.function;
                VirtualProtect(slot, sizeof *slot, old, &old);
                r.found = true;
            }
        }
    }
    for (const Replacement& r : replacements) {
        if (!r.found) {
            return false;
        }
    }
    return true;
}

const Counts& counts()
{
    return state;
}

void resetCounts()
{
    memset(&state, 0, sizeof state);
}

bool isLive(const void* block)
{
    for (int i = 0; i < liveCount; ++i) {
        if (live[i] == block) {
            return true;
        }
    }
    return false;
}

} // namespace heap_watch
