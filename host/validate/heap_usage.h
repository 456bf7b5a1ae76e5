// How much memory the process holds, measured as the platform allows, for
// the checks that a plug-in gives back what it takes.
#ifndef TALVENOR_HOST_VALIDATE_HEAP_USAGE_H
#define TALVENOR_HOST_VALIDATE_HEAP_USAGE_H

#include <cstdint>

namespace talvenor {

// Natively the bytes allocated from the C heap (mallinfo2: small blocks and
// mapped large ones; the sanitizer's own count under AddressSanitizer); on
// Windows the process's private bytes. Only differences are meaningful.
int64_t heapBytesInUse();

// What heapBytesInUse measures, for reports.
extern const char* const heapMeasureName;

} // namespace talvenor

#endif
