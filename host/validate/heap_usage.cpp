#include "host/validate/heap_usage.h"

#include <cstddef>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TALVENOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVENOR_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(TALVENOR_ADDRESS_SANITIZER)
// The sanitizer runtime's count of the bytes its allocator has handed out and
// not yet taken back (declared here: not every compiler ships the header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace talvenor {

const char* const privateMeasureName = "private bytes";

#if defined(_WIN32) || defined(TALVENOR_ADDRESS_SANITIZER)

int64_t heapFootprint(const void*, size_t size)
{
    return static_cast<int64_t>(size);
}

void primeHeapCaches()
{
}

int64_t privateBytesInUse()
{
    return -1;
}

#else

// mallinfo2 counts whole chunks: the usable bytes and the size word before
// them.
int64_t heapFootprint(const void* block, size_t)
{
    return static_cast<int64_t>(malloc_usable_size(const_cast<void*>(block)) + sizeof(size_t));
}

// Every size the cache keeps (up to 1032 bytes), more blocks of each than
// it holds: what it cannot hold goes back to the heap.
void primeHeapCaches()
{
    constexpr size_t largestCached = 1032;
    constexpr size_t blocksEach = 32;
    static void* blocks[largestCached / 16 + 1][blocksEach];
    for (size_t size = 8, row = 0; size <= largestCached; size += 16, ++row) {
        for (void*& block : blocks[row]) {
            block = std::malloc(size);
        }
    }
    for (auto& row : blocks) {
        for (void*& block : row) {
            std::free(block);
            block = nullptr;
        }
    }
}

// Read with plain system calls into a fixed buffer: nothing allocated, so
// the measure moves no heap of its own.
int64_t privateBytesInUse()
{
    int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    char text[128];
    ssize_t length = read(file, text, sizeof text - 1);
    close(file);
    if (length <= 0) {
        return -1;
    }
    text[length] = '\0';
    // size resident shared text lib data dt, in pages.
    int64_t fields[3] = {0, 0, 0};
    const char* at = text;
    for (int64_t& field : fields) {
        while (*at == ' ') {
            ++at;
        }
        if (*at < '0' || *at > '9') {
            return -1;
        }
        for (; *at >= '0' && *at <= '9'; ++at) {
            field = field * 10 + (*at - '0');
        }
    }
    return (fields[1] - fields[2]) * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

#endif

#if defined(_WIN32)

const char* const heapMeasureName = "private bytes";

// The committed private pages of the process's address space, region by
// region: what the system counts as its private bytes. (Wine answers 0 for
// the private bytes of GetProcessMemoryInfo, so they are summed here.)
int64_t heapBytesInUse()
{
    int64_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* address = nullptr;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += static_cast<int64_t>(region.RegionSize);
        }
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) {
            break;
        }
        address = next;
    }
    return total;
}

#elif defined(TALVENOR_ADDRESS_SANITIZER)

const char* const heapMeasureName = "allocated bytes (AddressSanitizer)";

int64_t heapBytesInUse()
{
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
}

#else

const char* const heapMeasureName = "heap bytes in use (mallinfo2)";

int64_t heapBytesInUse()
{
    struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

#endif

} // namespace talvenor
