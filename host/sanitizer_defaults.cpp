// The sanitizer settings of an AddressSanitizer build of the program, built
// in: run by hand it needs no ASAN_OPTIONS or LSAN_OPTIONS, and behaves as
// under the tests. Only such a build compiles this file.
//
// The leak suppressions are tests/lsan.supp, which the build copies in
// (TALVENOR_LSAN_SUPPRESSIONS): the blocks a plug-in keeps by design are not
// leaks of a session.
#include "host/lsan_suppressions.h"

extern "C" {

// A request the allocator cannot meet gives null (operator new throws
// std::bad_alloc), which the host reports, instead of ending the program.
const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

// The suppressed blocks are expected: no table of them.
const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

const char* __lsan_default_suppressions()
{
    return talvenorLsanSuppressions;
}

} // extern "C"
