#include "heap_watch.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "pe_imports.h"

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
    bool written;
};

void replaceSlot(const char* name, void** slot, void* context)
{
    for (Replacement* r = static_cast<Replacement*>(context); r->name != nullptr; ++r) {
        if (strcmp(name, r->name) != 0) {
            continue;
        }
        r->found = true;
        unsigned long old = 0;
        if (VirtualProtect(slot, sizeof *slot, win32PageReadWrite, &old) != 0) {
            *slot = r->function;
            VirtualProtect(slot, sizeof *slot, old, &old);
            r->written = true;
        }
    }
}

} // namespace

bool watch(WindowsModule* module)
{
    // A library loaded again starts with no blocks of its own.
    liveCount = 0;
    Replacement replacements[] = {
        {"malloc", reinterpret_cast<void*>(&watchedMalloc), false, false},
        {"calloc", reinterpret_cast<void*>(&watchedCalloc), false, false},
        {"realloc", reinterpret_cast<void*>(&watchedRealloc), false, false},
        {"free", reinterpret_cast<void*>(&watchedFree), false, false},
        {nullptr, nullptr, false, false},
    };
    if (!pe_imports::forEach(module, "ucrtbase.dll", replaceSlot, replacements)) {
        return false;
    }
    for (const Replacement* r = replacements; r->name != nullptr; ++r) {
        if (!r->found || !r->written) {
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
