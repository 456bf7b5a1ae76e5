// The output of a child process shown under a failure: every line marked as
// the plug-in's, escaped as the host escapes every text from a plug-in, so
// that no byte it prints can start a line of the report or drive the
// terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/validate/verdict_lines.h"

namespace talvenor {
namespace {

// Each row passes raw bytes to markedOutput and compares the whole result, so a missing or extra
// line end fails too. Empty input still gives one marked line.
TEST(VerdictLines, ChildOutputIsMarkedAndEscaped)
{
    struct Case {
        const char* name;
        // A std::string, so that a row can hold a zero byte; that row gives its length, 4, as the
        // literal alone would be cut after "a".
        std::string bytes;
        std::string lines;
    };
    // Only the CR directly before a line feed goes with it: "a\r\r\n" keeps its first CR, shown as
    // \x0D. The C1 literal is split because "\x9B1" would be read as one longer hex escape.
    const Case cases[] = {
        {"one line", "crashing in execute\n", "  | crashing in execute\n"},
        {"no line end", "half a line", "  | half a line\n"},
        {"several lines", "a\nb\n", "  | a\n  | b\n"},
        {"empty lines kept", "a\n\nb", "  | a\n  | \n  | b\n"},
        {"nothing", "", "  | \n"},
        {"a lone line end", "\n", "  | \n"},
        {"CR LF ends a line", "a\r\nb\r\n", "  | a\n  | b\n"},
        {"a CR elsewhere is shown", "a\rPASS forged\r", "  | a\\x0DPASS forged\\x0D\n"},
        {"two CRs before a line end", "a\r\r\n", "  | a\\x0D\n"},
        {"escape sequences", "\x1b[2KPASS x", "  | \\x1B[2KPASS x\n"},
        {"a zero byte and DEL", std::string("a\0b\x7f", 4), "  | a\\x00b\\x7F\n"},
        {"a tab", "a\tb", "  | a\\tb\n"},
        {"UTF-8 kept", "colour \xC3\xA9\n", "  | colour \xC3\xA9\n"},
        {"a C1 control",
            "\xC2\x9B"
            "1m",
            "  | \\xC2\\x9B1m\n"},
        {"bytes that are not UTF-8", "\xff\xE2\x82", "  | \\xFF\\xE2\\x82\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markedOutput(c.bytes), c.lines);
    }
}

TEST(VerdictLines, CountsDecideTheExitCode)
{
    struct Case {
        const char* name;
        Verdict verdict;
        // Passed to add beside the verdict: a skip fails the run only when this is true, though
        // both skips print the same counts.
        bool deciding;
        bool allPassed;
        const char* closing;
    };
    const Case cases[] = {
        {"a pass", Verdict::Passed, true, true, "2 passed, 0 failed\n"},
        {"a failure", Verdict::Failed, true, false, "1 passed, 1 failed\n"},
        {"a warning", Verdict::Warned, false, true,
            "1 warning (beyond the host's contract, or breaking it harmlessly; --strict fails them)\n1 passed, 0 "
            "failed\n"},
        {"a skip that decides", Verdict::Skipped, true, false, "1 passed, 0 failed, 1 skipped\n"},
        {"a skip beyond the contract", Verdict::Skipped, false, true, "1 passed, 0 failed, 1 skipped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerdictCounts counts;
        // Left at its defaults, which must count as a pass: with the row's own verdict, "a pass"
        // then closes with 2 passed.
        CheckVerdict passed;
        counts.add(passed, true);
        CheckVerdict verdict;
        verdict.verdict = c.verdict;
        counts.add(verdict, c.deciding);
        EXPECT_EQ(counts.allPassed(), c.allPassed);
        std::ostringstream out;
        printCounts(out, counts);
        EXPECT_EQ(out.str(), c.closing);
    }
}

} // namespace
} // namespace talvenor
