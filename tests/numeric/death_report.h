// Helpers for death tests of the numeric arrays: the exact text of the fatal
// report, and leak tracking in the dying child.
#ifndef CHROMIRA_TESTS_NUMERIC_DEATH_REPORT_H
#define CHROMIRA_TESTS_NUMERIC_DEATH_REPORT_H

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define CHROMIRA_TEST_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHROMIRA_TEST_HAS_LSAN 1
#endif
#endif
#ifdef CHROMIRA_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace numeric_test {

// `text` as a POSIX extended regex that matches exactly that text.
inline std::string literalPattern(const std::string& text)
{
    std::string pattern;
    for (char ch : text) {
        if (std::string(".[]{}()\\*+?^$|").find(ch) != std::string::npos)
            pattern += '\\';
        pattern += ch;
    }
    return pattern;
}

// The three lines numeric_error writes for `message`.
inline std::string reportText(const std::string& message)
{
    return "Numeric array run-time error...\n" + message + "\n...now exiting to system...\n";
}

// Matches stderr that holds `before` and then the report of `message`, and
// nothing else.
inline std::string reportPattern(
    const std::string& message, const std::string& before = "", const std::string& after = "")
{
    return "^" + literalPattern(before + reportText(message) + after) + "$";
}

// A death-test child ends through exit(), which runs the leak checker. What a
// failed allocation leaves behind is given up on purpose, so the child stops
// tracking new allocations before it makes any.
inline void ignoreLeaksFromHere()
{
#ifdef CHROMIRA_TEST_HAS_LSAN
    __lsan_disable();
#endif
}

} // namespace numeric_test

#endif // CHROMIRA_TESTS_NUMERIC_DEATH_REPORT_H
