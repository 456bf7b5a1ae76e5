// The hex colour parser against an independent model of its arithmetic.
//
// The model reasons in 128-bit integers: the running sum s is a 32-bit value
// and a digit's weight w = d * 2^(4k) is exact, so s + w is exact in 128 bits
// whenever w < 2^64; it is then rounded to the nearest double by hand (53
// significant bits, ties to even). A weight of 2^64 or more always gives a
// sum of 2^63 or more, and so 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/hex_color.h"

namespace {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

int digitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The nearest value with at most 53 significant bits, ties to even.
Int128 roundToDouble(Int128 value)
{
    bool negative = value < 0;
    UInt128 magnitude = negative ? -static_cast<UInt128>(value) : static_cast<UInt128>(value);
    int bits = 0;
    for (UInt128 m = magnitude; m != 0; m >>= 1) {
        ++bits;
    }
    if (bits <= 53) {
        return value;
    }
    int drop = bits - 53;
    UInt128 unit = static_cast<UInt128>(1) << drop;
    UInt128 kept = magnitude >> drop;
    UInt128 rest = magnitude & (unit - 1);
    UInt128 half = unit >> 1;
    if (rest > half || (rest == half && (kept & 1) != 0)) {
        ++kept;
    }
    UInt128 rounded = kept << drop;
    return negative ? -static_cast<Int128>(rounded) : static_cast<Int128>(rounded);
}

int32_t modelParse(const std::string& text)
{
    int32_t sum = 0;
    const size_t length = text.size();
    for (size_t k = 0; k < length; ++k) {
        int d = digitValue(text[length - 1 - k]);
        if (d <= 0) {
            continue; // no digit, or a zero weight: the sum stays
        }
        if (4 * k + 4 > 64) {
            sum = 0; // weight >= 2^64: the double sum is past 2^63
            continue;
        }
        Int128 exact = static_cast<Int128>(sum) + (static_cast<Int128>(d) << (4 * k));
        Int128 rounded = roundToDouble(exact);
        if (rounded >= (static_cast<Int128>(1) << 63)) {
            sum = 0;
            continue;
        }
        sum = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(rounded))));
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The dialog's buffer holds at most 255 characters and a terminator.
    std::string text(reinterpret_cast<const char*>(data), size > 255 ? 255 : size);
    text = text.c_str(); // as far as the first NUL, as the buffer would read
    if (parseHexColor(text.c_str()) != modelParse(text)) {
        abort();
    }
    return 0;
}
