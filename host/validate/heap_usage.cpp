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

#if defined(_WIN32)
// From psapi.h, which is not included: kernel32 exports the function under
// this name since Windows 7, so no psapi import library is needed.
extern "C" {
struct TalvenorProcessMemoryCounters {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivateUsage;
};
__declspec(dllimport) BOOL WINAPI
    K32GetProcessMemoryInfo(HANDLE process, TalvenorProcessMemoryCounters* counters, DWORD size);
}
#endif

namespace talvenor {

#if defined(_WIN32)

const char* const heapMeasureName = "private bytes";

int64_t heapBytesInUse()
{
    TalvenorProcessMemoryCounters counters {};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    return static_cast<int64_t>(counters.PrivateUsage);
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
