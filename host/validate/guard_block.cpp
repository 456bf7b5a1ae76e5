#include "host/validate/guard_block.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace talvenor {

namespace {

// What the pages around a block hold until the plug-in writes there.
constexpr unsigned char slackPattern = 0xA5;

// The blocks alive at one time (the colour array and the file name, with
// room to spare) and the retired ones. A fixed table, so that a fault
// handler can read it.
constexpr size_t maxLiveBlocks = 8;
constexpr size_t maxRegisteredBlocks = maxLiveBlocks + retiredBlockLimit;
struct RegisteredBlock {
    uintptr_t mappingStart; // the front guard page
    uintptr_t mappingEnd;   // the first byte after the back guard page
    uintptr_t dataStart;
    uintptr_t dataEnd;
    const char* name; // null: the entry is free
    int run;          // -1 while the block is in use
    uint64_t retiredOrder;
};
RegisteredBlock registered[maxRegisteredBlocks];
uint64_t retiredCount = 0;

size_t pageSize()
{
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

void* mapPages(size_t size)
{
#if defined(_WIN32)
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
#endif
}

bool protectPages(void* pages, size_t size)
{
#if defined(_WIN32)
    DWORD previous = 0;
    return VirtualProtect(pages, size, PAGE_NOACCESS, &previous) != 0;
#else
    return mprotect(pages, size, PROT_NONE) == 0;
#endif
}

// Gives the pages' memory back and keeps their addresses reserved and
// no-access.
void decommitPages(void* pages, size_t size)
{
#if defined(_WIN32)
    VirtualFree(pages, size, MEM_DECOMMIT);
#else
    mmap(pages, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
#endif
}

void unmapPages(void* pages, size_t size)
{
#if defined(_WIN32)
    (void)size;
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, size);
#endif
}

RegisteredBlock* findEntry(uintptr_t mappingStart)
{
    for (RegisteredBlock& entry : registered) {
        if (entry.name != nullptr && entry.mappingStart == mappingStart) {
            return &entry;
        }
    }
    return nullptr;
}

void forget(RegisteredBlock& entry)
{
    unmapPages(reinterpret_cast<void*>(entry.mappingStart), entry.mappingEnd - entry.mappingStart);
    entry = RegisteredBlock {};
}

// Unmaps the oldest retired blocks until at most `keep` remain.
void trimRetired(size_t keep)
{
    for (;;) {
        size_t count = 0;
        RegisteredBlock* oldest = nullptr;
        for (RegisteredBlock& entry : registered) {
            if (entry.name != nullptr && entry.run >= 0) {
                ++count;
                if (oldest == nullptr || entry.retiredOrder < oldest->retiredOrder) {
                    oldest = &entry;
                }
            }
        }
        if (count <= keep || oldest == nullptr) {
            return;
        }
        forget(*oldest);
    }
}

} // namespace

bool allocateGuardBlock(size_t size, const char* name, BlockPlacement placement, GuardBlock& block)
{
    size_t page = pageSize();
    size_t dataPages = (size + page - 1) / page;
    size_t total = (dataPages + 2) * page;
    RegisteredBlock* entry = nullptr;
    size_t live = 0;
    for (RegisteredBlock& candidate : registered) {
        live += candidate.name != nullptr && candidate.run < 0 ? 1 : 0;
        if (candidate.name == nullptr && entry == nullptr) {
            entry = &candidate;
        }
    }
    if (entry == nullptr || live >= maxLiveBlocks) {
        return false;
    }
    unsigned char* pages = static_cast<unsigned char*>(mapPages(total));
    if (pages == nullptr) {
        return false;
    }
    unsigned char* front = pages;
    unsigned char* back = pages + (dataPages + 1) * page;
    if (!protectPages(front, page) || !protectPages(back, page)) {
        unmapPages(pages, total);
        return false;
    }
    for (unsigned char* byte = front + page; byte < back; ++byte) {
        *byte = slackPattern;
    }
    block.mapping = pages;
    block.mappingSize = total;
    block.data = placement == BlockPlacement::AtEnd ? back - size : front + page;
    block.size = size;
    block.name = name;
    block.placement = placement;
    *entry = RegisteredBlock {reinterpret_cast<uintptr_t>(pages), reinterpret_cast<uintptr_t>(pages) + total,
        reinterpret_cast<uintptr_t>(block.data), reinterpret_cast<uintptr_t>(block.data) + size, name, -1, 0};
    return true;
}

void retireGuardBlock(GuardBlock& block, int run)
{
    if (block.mapping == nullptr) {
        return;
    }
    RegisteredBlock* entry = findEntry(reinterpret_cast<uintptr_t>(block.mapping));
    if (entry == nullptr) {
        unmapPages(block.mapping, block.mappingSize);
        block = GuardBlock {};
        return;
    }
    decommitPages(block.mapping, block.mappingSize);
    entry->run = run;
    entry->retiredOrder = ++retiredCount;
    block = GuardBlock {};
    trimRetired(retiredBlockLimit);
}

void releaseGuardBlock(GuardBlock& block)
{
    if (block.mapping == nullptr) {
        return;
    }
    RegisteredBlock* entry = findEntry(reinterpret_cast<uintptr_t>(block.mapping));
    if (entry != nullptr) {
        forget(*entry);
    } else {
        unmapPages(block.mapping, block.mappingSize);
    }
    block = GuardBlock {};
}

void releaseRetiredGuardBlocks()
{
    trimRetired(0);
}

namespace {

// How far past a live block's guard pages a fault is still taken for an
// overrun of it.
constexpr uintptr_t nearestLiveBlockReach = 1u << 20;

// How far `address` lies from a live block's data: 0 within it.
uintptr_t distanceToData(const RegisteredBlock& entry, uintptr_t address)
{
    return address < entry.dataStart  ? entry.dataStart - address
           : address >= entry.dataEnd ? address - entry.dataEnd + 1
                                      : 0;
}

// A hit on a live block: before its start or past its end.
GuardHit liveHit(const RegisteredBlock& entry, uintptr_t address)
{
    GuardHit hit;
    hit.name = entry.name;
    if (address < entry.dataStart) {
        hit.edge = GuardEdge::Before;
        hit.offset = static_cast<int64_t>(entry.dataStart - address);
    } else {
        hit.edge = GuardEdge::PastEnd;
        hit.offset = static_cast<int64_t>(address - entry.dataEnd);
    }
    return hit;
}

GuardHit retiredHit(const RegisteredBlock& entry, uintptr_t address)
{
    GuardHit hit;
    hit.name = entry.name;
    hit.edge = GuardEdge::AfterRun;
    hit.offset = static_cast<int64_t>(address - entry.dataStart);
    hit.run = entry.run;
    return hit;
}

} // namespace

// The block a fault at `address` belongs to: a live block whose guard pages
// it hit; then a retired block whose own bytes it hit (a use after its run);
// then the live block nearest to it (an overrun that ran on past the guard
// page, into whatever lies beyond); and only then a retired block whose
// guard pages it hit.
GuardHit findGuardHit(uintptr_t address)
{
    for (const RegisteredBlock& entry : registered) {
        if (entry.name != nullptr && entry.run < 0 && address >= entry.mappingStart && address < entry.mappingEnd) {
            if (address >= entry.dataStart && address < entry.dataEnd) {
                return GuardHit {}; // the block's own bytes
            }
            return liveHit(entry, address);
        }
    }
    for (const RegisteredBlock& entry : registered) {
        if (entry.name != nullptr && entry.run >= 0 && address >= entry.dataStart && address < entry.dataEnd) {
            return retiredHit(entry, address);
        }
    }
    const RegisteredBlock* nearest = nullptr;
    for (const RegisteredBlock& entry : registered) {
        if (entry.name != nullptr && entry.run < 0 && distanceToData(entry, address) <= nearestLiveBlockReach &&
            (nearest == nullptr || distanceToData(entry, address) < distanceToData(*nearest, address))) {
            nearest = &entry;
        }
    }
    if (nearest != nullptr) {
        return liveHit(*nearest, address);
    }
    for (const RegisteredBlock& entry : registered) {
        if (entry.name != nullptr && entry.run >= 0 && address >= entry.mappingStart && address < entry.mappingEnd) {
            return retiredHit(entry, address);
        }
    }
    return GuardHit {};
}

GuardHit findSlackWrite(const GuardBlock& block)
{
    GuardHit hit;
    if (block.mapping == nullptr) {
        return hit;
    }
    size_t page = pageSize();
    unsigned char* firstDataPage = static_cast<unsigned char*>(block.mapping) + page;
    unsigned char* backGuard = static_cast<unsigned char*>(block.mapping) + block.mappingSize - page;
    // The changed byte nearest to the block: that is where an overrun of it
    // begins.
    for (unsigned char* byte = block.data; byte > firstDataPage; --byte) {
        if (byte[-1] != slackPattern) {
            hit.name = block.name;
            hit.edge = GuardEdge::Before;
            hit.offset = block.data - (byte - 1);
            return hit;
        }
    }
    for (unsigned char* byte = block.data + block.size; byte < backGuard; ++byte) {
        if (*byte != slackPattern) {
            hit.name = block.name;
            hit.edge = GuardEdge::PastEnd;
            hit.offset = byte - (block.data + block.size);
            return hit;
        }
    }
    return hit;
}

} // namespace talvenor
