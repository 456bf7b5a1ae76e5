// Reading 32 bits as a two's-complement signed number, without relying on
// how the compiler converts an unsigned value outside the signed range.
#ifndef CHROMIRA_TOOLS_SIGNED_BITS_H
#define CHROMIRA_TOOLS_SIGNED_BITS_H

#include <stdint.h>

// The signed 32-bit number whose two's-complement bits are `bits`.
inline int32_t signedFromBits(uint32_t bits)
{
    if (bits <= static_cast<uint32_t>(INT32_MAX)) {
        return static_cast<int32_t>(bits);
    }
    return static_cast<int32_t>(bits - 0x80000000u) + INT32_MIN;
}

#endif
