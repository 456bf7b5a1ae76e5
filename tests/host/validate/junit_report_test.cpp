// The JUnit XML file of a validation: every check a testcase in its group's
// testsuite with the right counts; a failure holds its lines and replay
// command; whatever bytes a failure line carries (a plug-in's own output
// among them), the document stays well-formed XML.
#include <gtest/gtest.h>

#include <string>

#include "host/validate/junit_report.h"

namespace talvenor {
namespace {

// Feeds fixed inputs to the JUnit writer and compares the text it returns, so no plug-in and no
// file on disk is involved. The first test pins xmlText alone, byte for byte, with one table row
// per kind of input. The second builds a small report by hand, passes it through junitXml and
// looks for the expected fragments in document order, which also shows that the escaping reaches
// attributes and element text.
TEST(JunitReport, TextIsMadeSafeForXml)
{
    struct Case {
        const char* name;
        std::string text;
        std::string xml;
    };
    // Bytes that cannot stand are written out one by one as \xNN, so a sequence cut after E2 82
    // gives two escapes. A carriage return becomes a character reference because an XML parser
    // would turn a literal \r\n into \n. The zero byte needs the explicit length 3, or the string
    // would end after "a".
    const Case cases[] = {
        {"plain", "run 9: wrote past the end", "run 9: wrote past the end"},
        {"markup", "<b>&\"'</b>", "&lt;b&gt;&amp;&quot;&apos;&lt;/b&gt;"},
        {"tab and line end", "a\tb\nc", "a\tb\nc"},
        {"carriage return", "a\r\n", "a&#13;\n"},
        {"control characters", std::string("\x01\x1b[1m\x7f", 6), "\\x01\\x1B[1m\\x7F"},
        {"a zero byte", std::string("a\0b", 3), "a\\x00b"},
        {"UTF-8", "colour \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA8", "colour \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA8"},
        {"a lone continuation byte", "a\x80z", "a\\x80z"},
        {"a cut sequence", "a\xE2\x82", "a\\xE2\\x82"},
        {"an overlong form", "\xC0\xAF", "\\xC0\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"U+FFFE", "\xEF\xBF\xBE", "\\xEF\\xBF\\xBE"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a C1 control", "\xC2\x85", "\\xC2\\x85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmlText(c.text), c.xml);
    }
}

TEST(JunitReport, HoldsEveryCheckWithItsVerdict)
{
    ValidationReport report;
    report.properties = {{"plugin", "/tmp/a&b.so"}, {"seed", "42"}};
    report.groups = {{"module", 0.25}, {"runs", 1.5}};
    report.seconds = 1.75;
    // One check per verdict: the four give tests="4", failures="1" and skipped="1", as the warning
    // counts as neither failed nor skipped.
    report.checks = {
        {"module.exports", "module", Verdict::Passed, "", "", "PASS module.exports\n"},
        {"runs.guard-pages", "runs", Verdict::Failed, "run 9: wrote past <the end>",
            "Talvenor.exe --validate --seed 42", "FAIL runs.guard-pages: run 9: wrote past <the end>\n"},
        {"runs.cancel", "runs", Verdict::Skipped, "group stopped: a hang", "", "SKIP runs.cancel\n"},
        {"runs.heap", "runs", Verdict::Warned, "outside the contract", "Talvenor.exe --validate --strict",
            "WARN runs.heap: outside the contract\n"},
    };
    const std::string xml = junitXml(report);
    const char* expected[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
        "<testsuites name=\"Talvenor plug-in validation\" tests=\"4\" failures=\"1\" errors=\"0\" skipped=\"1\" "
        "time=\"1.750\">",
        "<testsuite name=\"module\" tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"0\" time=\"0.250\">",
        "<property name=\"plugin\" value=\"/tmp/a&amp;b.so\"/>",
        "<testcase name=\"module.exports\" classname=\"module\"/>",
        "<testsuite name=\"runs\" tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\" time=\"1.500\">",
        "<failure type=\"FAIL\" message=\"run 9: wrote past &lt;the end&gt;\">FAIL runs.guard-pages: run 9: wrote "
        "past &lt;the end&gt;\nreplay: Talvenor.exe --validate --seed 42\n</failure>",
        "<skipped message=\"group stopped: a hang\"/>",
        "<system-out>WARN runs.heap: outside the contract\nreplay: Talvenor.exe --validate --strict\n</system-out>",
        "</testsuites>\n",
    };
    // Each search starts where the last match began, so the fragments must come in this order,
    // though other text may lie between them.
    size_t at = 0;
    for (const char* part : expected) {
        SCOPED_TRACE(part);
        size_t found = xml.find(part, at);
        ASSERT_NE(found, std::string::npos) << xml;
        at = found;
    }
    // The name also appears in the failure's text, so the last search includes the classname
    // attribute; a second testcase would move that match past the first mention.
    EXPECT_EQ(xml.find("runs.guard-pages"), xml.rfind("runs.guard-pages\" classname")) << "each check once";
}

} // namespace
} // namespace talvenor
