// Checks for the MSVC-ABI test programs, which have no test framework (there
// is no C++ library for their target). A failed check prints where it is and
// what differs; the program's exit code is 1 when any check failed.
#ifndef CHROMIRA_TESTS_WIN32_MSVC_HOST_CHECKS_H
#define CHROMIRA_TESTS_WIN32_MSVC_HOST_CHECKS_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace checks {

inline int& failures()
{
    static int count = 0;
    return count;
}

inline const char*& section()
{
    static const char* name = "";
    return name;
}

// Names the group of checks that follows, in the output and in failures.
inline void begin(const char* name)
{
    section() = name;
    printf("[ %s ]\n", name);
}

inline bool that(bool condition, const char* what, const char* file, int line)
{
    if (!condition) {
        ++failures();
        printf("%s:%d: FAILED in \"%s\": %s\n", file, line, section(), what);
    }
    return condition;
}

inline bool text(const char* actual, const char* expected, const char* what, const char* file, int line)
{
    bool same = actual != nullptr && expected != nullptr && strcmp(actual, expected) == 0;
    if (!same) {
        ++failures();
        printf("%s:%d: FAILED in \"%s\": %s\n  actual:   \"%s\"\n  expected: \"%s\"\n", file, line, section(), what,
            actual != nullptr ? actual : "(null)", expected != nullptr ? expected : "(null)");
    }
    return same;
}

inline bool number(long long actual, long long expected, const char* what, const char* file, int line)
{
    if (actual != expected) {
        ++failures();
        printf("%s:%d: FAILED in \"%s\": %s is %lld, expected %lld\n", file, line, section(), what, actual, expected);
    }
    return actual == expected;
}

// Prints the outcome and ends the process with it (exit flushes stdio).
[[noreturn]] inline void finish(const char* program)
{
    if (failures() == 0) {
        printf("%s: every check passed\n", program);
    } else {
        printf("%s: %d check(s) failed\n", program, failures());
    }
    exit(failures() == 0 ? 0 : 1);
}

} // namespace checks

#define CHECK(condition) checks::that((condition), #condition, __FILE__, __LINE__)
#define CHECK_TEXT(actual, expected) checks::text((actual), (expected), #actual, __FILE__, __LINE__)
#define CHECK_NUMBER(actual, expected) \
    checks::number(static_cast<long long>(actual), static_cast<long long>(expected), #actual, __FILE__, __LINE__)

#endif
