// Arrays of 32-bit words turned between FreeSurfer's big-endian order and
// the machine's in one pass, the checks a reader needs made in the same
// pass. The loops work on blocks of a fixed number of words, which the
// compiler unrolls into one byte-swap instruction a word, and look at every
// word without branching; only when a block holds a word that fails its
// check is it looked at again for the first such word. (A form the compiler
// makes vector shifts, each word turned as two rotations over arrays, was
// slower here at -O3 and only a little faster at -O2: both run near the
// memory's speed.)
#ifndef TALVENOR_HOST_FREESURFER_WORD_ORDER_H
#define TALVENOR_HOST_FREESURFER_WORD_ORDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace talvenor {

// A big-endian word as the machine holds it, and back (the same swap).
inline uint32_t machineWordOfBigEndian(uint32_t word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return word;
#else
    return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
#endif
}

// Words a block: the fixed trip count of the inner loops.
constexpr size_t wordOrderBlock = 16;

// Swaps the `count` words at `bytes` in place and checks each (with
// `fails(word)`, in the machine's order): the index of the first that fails,
// or `count` when none does. Every word is swapped, the failing ones too.
template <class Fails> size_t swapWordsInPlace(unsigned char* bytes, size_t count, Fails fails)
{
    size_t i = 0;
    for (; i + wordOrderBlock <= count; i += wordOrderBlock) {
        unsigned char* block = bytes + 4 * i;
        uint32_t failed = 0;
        for (size_t k = 0; k < wordOrderBlock; ++k) {
            uint32_t word;
            memcpy(&word, block + 4 * k, 4);
            word = machineWordOfBigEndian(word);
            memcpy(block + 4 * k, &word, 4);
            failed |= fails(word) ? 1u : 0u;
        }
        if (failed != 0) {
            for (size_t k = 0; k < wordOrderBlock; ++k) {
                uint32_t word;
                memcpy(&word, block + 4 * k, 4);
                if (fails(word)) {
                    return i + k;
                }
            }
        }
    }
    for (; i < count; ++i) {
        uint32_t word;
        memcpy(&word, bytes + 4 * i, 4);
        word = machineWordOfBigEndian(word);
        memcpy(bytes + 4 * i, &word, 4);
        if (fails(word)) {
            return i;
        }
    }
    return count;
}

// Stores the `count` words at `from` big-endian at `to`.
inline void copyWordsBigEndian(const unsigned char* from, unsigned char* to, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t word;
        memcpy(&word, from + 4 * i, 4);
        word = machineWordOfBigEndian(word);
        memcpy(to + 4 * i, &word, 4);
    }
}

// The bits of a float that is infinite or not a number (all exponent bits set).
inline bool isNonFiniteFloatBits(uint32_t bits)
{
    return (bits & 0x7F800000u) == 0x7F800000u;
}

} // namespace talvenor

#endif
