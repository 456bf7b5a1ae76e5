// The validator's one source of chance: a small 64-bit generator
// (SplitMix64) whose whole state is a number, so that a seed and a run
// number give the same answers on every platform and every replay.
#ifndef TALVENOR_HOST_VALIDATE_SEEDED_RANDOM_H
#define TALVENOR_HOST_VALIDATE_SEEDED_RANDOM_H

#include <cstdint>

namespace talvenor {

class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : state_(seed) { }

    // The generator for run `run` of the sequence `stream` under `seed`:
    // independent of every other run, so any run can be replayed alone.
    static SeededRandom forRun(uint64_t seed, uint32_t stream, uint32_t run)
    {
        SeededRandom mix(seed ^ (uint64_t {stream} << 40) ^ (uint64_t {run} * 0x9E3779B97F4A7C15u));
        return SeededRandom(mix.next());
    }

    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    // A number from 0 to count - 1 (count > 0).
    uint32_t below(uint32_t count) { return static_cast<uint32_t>(next() % count); }

    // A number from low to high, both included.
    int32_t between(int32_t low, int32_t high)
    {
        uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
        return static_cast<int32_t>(static_cast<int64_t>(low) + static_cast<int64_t>(next() % span));
    }

    // True with probability 1 in `count`.
    bool oneIn(uint32_t count) { return below(count) == 0; }

private:
    uint64_t state_;
};

} // namespace talvenor

#endif
