#include "host/validate/heap_usage.h"

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#else
#include <malloc.h>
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
