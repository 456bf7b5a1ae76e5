/*
 * Sits between the program and the real heap: an allocation wrapper first decides whether to
 * refuse, then calls the real function and hands the outcome to two independent recorders. One is
 * the fixed-size watch, which counts, fails and logs calls; the other is the list of noted blocks,
 * which tracks what is still live. Each has its own switch, so either can run without the other.
 */
#include "support/run_allocations.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// The linker's wrap option binds these names to the real heap functions. The wrappers must call
// these, as a plain malloc here would come back into the wrapper.
extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);
extern "C" void __real_free(void* block);

namespace {

// Plain storage only: the wrappers must not allocate while they record.
struct Watch {
    bool on = false;
    bool trace = false;
    size_t failAt = 0;
    size_t allocations = 0;
    bool failed = false;
    size_t callCount = 0;
    HeapCall calls[heapCallCapacity];
};

Watch watch;

const char* functionName(HeapCall::Function function)
{
    switch (function) {
    case HeapCall::Malloc:
        return "malloc";
    case HeapCall::Calloc:
        return "calloc";
    case HeapCall::Realloc:
        return "realloc";
    case HeapCall::Free:
        break;
    }
    return "free";
}

void traceLine(HeapCall::Function function, size_t size, bool refused)
{
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "%s(%zu)%s\n", functionName(function), size, refused ? " refused" : "");
    // Written straight to the descriptor, so no stdio buffer can hold the line back if the process
    // dies.
    if (length > 0 && write(STDERR_FILENO, line, static_cast<size_t>(length)) < 0) {
        // Nothing to do: the death test's pattern shows the missing line.
    }
}

// True when this allocation is the one to fail.
bool allocationFails(HeapCall::Function function, size_t size)
{
    if (!watch.on) {
        return false;
    }
    ++watch.allocations;
    // The count is already at least 1 here, so a failAt of 0 never matches. With 3, the third
    // allocation is refused and the fourth succeeds again.
    const bool fails = watch.allocations == watch.failAt;
    if (fails) {
        watch.failed = true;
    }
    if (watch.trace) {
        traceLine(function, size, fails);
    }
    return fails;
}

void recordCall(HeapCall::Function function, size_t size, void* block, void* result)
{
    if (!watch.on) {
        return;
    }
    // The 65th call raises callCount to 65 but is not stored, so readers must stop at
    // heapCallCapacity.
    if (watch.callCount < heapCallCapacity) {
        watch.calls[watch.callCount] = HeapCall {function, size, block, result};
    }
    ++watch.callCount;
}

// The blocks a run keeps, noted between beginRunAllocations and
// releaseRunAllocations.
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
                // Cleared, so that releaseRunAllocations does not free it twice.
                noted = nullptr;
            }
        }
    }
}

} // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    void* block = allocationFails(HeapCall::Malloc, size) ? nullptr : __real_malloc(size);
    recordCall(HeapCall::Malloc, size, nullptr, block);
    note(block);
    return block;
}

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    // The product serves only the records; the real calloc gets both factors and does its own
    // overflow check.
    void* block = allocationFails(HeapCall::Calloc, count * size) ? nullptr : __real_calloc(count, size);
    recordCall(HeapCall::Calloc, count * size, nullptr, block);
    note(block);
    return block;
}

extern "C" void* __wrap_realloc(void* block, size_t size)
{
    void* moved = allocationFails(HeapCall::Realloc, size) ? nullptr : __real_realloc(block, size);
    recordCall(HeapCall::Realloc, size, block, moved);
    // After a failed realloc the old block is still live and stays noted. On success, forget must
    // precede note: a block resized in place keeps its address, and the other order would erase
    // the new entry.
    if (moved != nullptr) {
        forget(block);
        note(moved);
    }
    return moved;
}

extern "C" void __wrap_free(void* block)
{
    recordCall(HeapCall::Free, 0, block, nullptr);
    forget(block);
    __real_free(block);
}

void watchRunAllocations(size_t failAt)
{
    const bool trace = watch.trace;
    watch.on = false;
    watch.failAt = failAt;
    watch.allocations = 0;
    watch.failed = false;
    // Old entries stay in the array, but resetting the count makes them meaningless.
    watch.callCount = 0;
    watch.trace = trace;
    watch.on = true;
}

void stopWatchingRunAllocations()
{
    watch.on = false;
}

size_t runAllocationCount()
{
    return watch.allocations;
}

bool runAllocationFailed()
{
    return watch.failed;
}

const HeapCall* runHeapCalls()
{
    return watch.calls;
}

size_t runHeapCallCount()
{
    return watch.callCount;
}

void traceRunAllocations(bool on)
{
    watch.trace = on;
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
            // Freed directly, so the release is not recorded as a call of the run. If a run
            // allocated three blocks and freed one, two are freed here and 2 is returned; pointers
            // to them are dead afterwards.
            __real_free(block);
            ++live;
        }
    }
    notedBlocks().clear();
    return live;
}
