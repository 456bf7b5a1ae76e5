// The fuzzers' checks beyond the sanitizers: a check that fails aborts, which
// libFuzzer reports as a crash and keeps the input that caused it.
#ifndef CHROMIRA_FUZZ_FUZZ_REQUIRE_H
#define CHROMIRA_FUZZ_FUZZ_REQUIRE_H

#include <cstdlib>

inline void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

#endif
