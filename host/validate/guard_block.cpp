#include "host/validate/guard_block.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace talvenor {

namespace {

// The blocks alive at one time: the colour array and the file name, with
// room to spare. A fixed table, so that a fault handler can read it.
constexpr size_t maxRegisteredBlocks = 8;
struct RegisteredBlock {
    uintptr_t end;      // first byte of the guard page
    uintptr_t guardEnd; // first byte after it
    const char* name;
};
RegisteredBlock registered[maxRegisteredBlocks];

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

bool protectPage(void* page, size_t size)
{
#if defined(_WIN32)
    DWORD previous = 0;
    return VirtualProtect(page, size, PAGE_NOACCESS, &previous) != 0;
#else
    return mprotect(page, size, PROT_NONE) == 0;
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

} // namespace

bool allocateGuardBlock(size_t size, const char* name, GuardBlock& block)
{
    size_t page = pageSize();
    size_t dataPages = (size + page - 1) / page;
    size_t total = (dataPages + 1) * page;
    void* pages = mapPages(total);
    if (pages == nullptr) {
        return false;
    }
    unsigned char* guard = static_cast<unsigned char*>(pages) + dataPages * page;
    if (!protectPage(guard, page)) {
        unmapPages(pages, total);
        return false;
    }
    block.mapping = pages;
    block.mappingSize = total;
    block.data = guard - size;
    block.size = size;
    block.name = name;
    for (RegisteredBlock& entry : registered) {
        if (entry.name == nullptr) {
            entry.end = reinterpret_cast<uintptr_t>(guard);
            entry.guardEnd = entry.end + page;
            entry.name = name;
            break;
        }
    }
    return true;
}

void releaseGuardBlock(GuardBlock& block)
{
    if (block.mapping == nullptr) {
        return;
    }
    uintptr_t end = reinterpret_cast<uintptr_t>(block.data + block.size);
    for (RegisteredBlock& entry : registered) {
        if (entry.name != nullptr && entry.end == end) {
            entry = RegisteredBlock {};
        }
    }
    unmapPages(block.mapping, block.mappingSize);
    block = GuardBlock {};
}

GuardHit findGuardHit(uintptr_t address)
{
    GuardHit hit;
    for (const RegisteredBlock& entry : registered) {
        if (entry.name != nullptr && address >= entry.end && address < entry.guardEnd) {
            hit.name = entry.name;
            hit.bytesPastEnd = address - entry.end;
        }
    }
    return hit;
}

} // namespace talvenor
