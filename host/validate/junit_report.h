// The validation's verdicts as a JUnit XML file, the format CI systems
// read: one testsuite a group of checks, one testcase a check; a failure
// holds the lines the terminal showed for it and the command that replays
// it.
#ifndef TALVENOR_HOST_VALIDATE_JUNIT_REPORT_H
#define TALVENOR_HOST_VALIDATE_JUNIT_REPORT_H

#include <string>
#include <utility>
#include <vector>

namespace talvenor {

enum class Verdict { Passed, Failed, Skipped, Warned };

struct CheckVerdict {
    std::string name;  // "runs.guard-pages"
    std::string group; // "runs"
    Verdict verdict = Verdict::Passed;
    std::string detail;  // what was seen (failed, skipped or warned)
    std::string replay;  // the command that replays it (failed or warned)
    std::string printed; // every line the validation printed for it
};

struct GroupTime {
    std::string group;
    double seconds = 0;
};

struct ValidationReport {
    // Name and value pairs: the plug-in, the seed, the options.
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<GroupTime> groups; // the groups that ran, in order
    std::vector<CheckVerdict> checks;
    double seconds = 0;
};

// The whole XML document.
std::string junitXml(const ValidationReport& report);

// `text` as XML 1.0 character data or attribute value: markup characters
// as entities; bytes XML cannot hold (control characters, bytes that are no
// UTF-8) written as "\xNN".
std::string xmlText(const std::string& text);

} // namespace talvenor

#endif
