// The lines a validation prints for its findings: each check's verdict with
// its replay command and the output that belongs to a failure, the line of
// each group, and the closing counts.
#ifndef TALVENOR_HOST_VALIDATE_VERDICT_LINES_H
#define TALVENOR_HOST_VALIDATE_VERDICT_LINES_H

#include <ostream>
#include <string>

#include "host/validate/child_process.h"
#include "host/validate/junit_report.h"
#include "host/validate/validate_options.h"

namespace talvenor {

// One check's line, and under a failure what belongs to it, as printed and
// as the report holds it.
CheckVerdict checkVerdict(const ValidateOptions& options, const std::string& pluginFile, const ChildChannel& channel,
    const ChildOutput& output, CheckId check);

// What a child process printed, as lines under a failure: each marked
// "  | " as the plug-in's output and escaped as every text from a plug-in
// is (visible_text.h), so that nothing it prints can pass for a line of the
// report; a line feed ends a line, as does a carriage return before one.
std::string markedOutput(const std::string& bytes);

// What the group line says the group did: "120 runs" (begun, by all its
// child processes together), "4 checks".
std::string groupSummary(const ChildChannel& channel, bool runs, int stepCount);

// "2 child processes ended abnormally", or empty when none did.
std::string abnormalEndsNote(int abnormalEnds);

// The verdicts printed so far, counted for the closing lines and the exit
// code.
struct VerdictCounts {
    int passed = 0;
    int failed = 0;
    int warnings = 0;
    int skipped = 0;
    int skippedDeciding = 0; // skipped checks that decide the exit code

    void add(const CheckVerdict& verdict, bool deciding);
    // Whether no check failed and none that decides was left unfinished.
    bool allPassed() const;
};

// The closing lines: the warnings, if any, then "N passed, N failed".
void printCounts(std::ostream& out, const VerdictCounts& counts);

} // namespace talvenor

#endif
