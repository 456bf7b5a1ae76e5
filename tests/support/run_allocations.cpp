#include "support/run_allocations.h"

#include <cstdlib>
#include <vector>

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);
extern "C" void __real_free(void* block);

namespace {

bool noting = false;

std::vector<void*>& notedBlocks()
{
    static std::vector<void*> blocks;
    return blocks;
}

void note(void* block)
{
    if (noting && block != nullptr) {
        noting = false; // the list's own growth is not the run's
        notedBlocks().push_back(block);
        noting = true;
    }
}

void forget(void* block)
{
    if (noting && block != nullptr) {
        for (void*& noted : notedBlocks()) {
            if (noted == block) {
                noted = nullptr;
            }
        }
    }
}

} // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    void* block = __real_malloc(size);
    note(block);
    return block;
}

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    void* block = __real_calloc(count, size);
    note(block);
    return block;
}

extern "C" void* __wrap_realloc(void* block, size_t size)
{
    void* moved = __real_realloc(block, size);
    if (moved != nullptr) {
        forget(block);
        note(moved);
    }
    return moved;
}

extern "C" void __wrap_free(void* block)
{
    forget(block);
    __real_free(block);
}

void beginRunAllocations()
{
    notedBlocks().clear();
    noting = true;
}

size_t releaseRunAllocations()
{
    noting = false;
    size_t live = 0;
    for (void* block : notedBlocks()) {
        if (block != nullptr) {
            __real_free(block);
            ++live;
        }
    }
    notedBlocks().clear();
    return live;
}
