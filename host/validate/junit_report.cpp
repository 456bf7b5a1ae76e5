/*
 * Turns a validation report into JUnit XML by appending to one string. The document function
 * writes the totals, then a suite for each group that ran, and picks that group's checks out of
 * the full list by name. Counts are taken from the checks each time, so the attributes agree with
 * the verdicts. Text from the report passes through the escaping function before it enters the
 * document, which keeps the XML well formed whatever bytes a check printed.
 */
#include "host/validate/junit_report.h"

#include <cstdint>
#include <cstdio>

namespace talvenor {

namespace {

// Length of the UTF-8 sequence at `text[at]` that XML may hold (a code
// point of its shortest form, no surrogate, no U+FFFE or U+FFFF); 0 when
// there is none.
size_t xmlCharacterLength(const std::string& text, size_t at)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    // The lead byte's high bits give the length; a stray continuation byte such as 0x85 matches no
    // pattern and gives 0. A sequence cut off by the end of the text is refused below.
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // For C3 A9 that is 3, then 3 * 64 + 0x29 = 0xE9.
    uint32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (next & 0x3Fu);
    }
    // Indexed by length, the smallest code point that needs that many bytes. C1 81 decodes to
    // 0x41, below 0x80, so this overlong form of "A" is refused.
    const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The range 0x7F to 0x9F is left out too, so those control characters are escaped like the
    // lower ones.
    bool allowed = point == 0x9 || point == 0xA || point == 0xD || (point >= 0x20 && point < 0x7F) ||
                   (point > 0x9F && point < 0xD800) || (point > 0xDFFF && point < 0xFFFE) ||
                   (point >= 0x10000 && point <= 0x10FFFF);
    return allowed && point >= shortest[length] ? length : 0;
}

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

struct Counts {
    int tests = 0;
    int failures = 0;
    int skipped = 0;
};

// A null `group` counts the checks of the whole report.
Counts count(const ValidationReport& report, const std::string* group)
{
    Counts counts;
    for (const CheckVerdict& check : report.checks) {
        if (group != nullptr && check.group != *group) {
            continue;
        }
        ++counts.tests;
        // Passed and warned checks appear in the total alone.
        counts.failures += check.verdict == Verdict::Failed ? 1 : 0;
        counts.skipped += check.verdict == Verdict::Skipped ? 1 : 0;
    }
    return counts;
}

std::string countAttributes(const Counts& counts)
{
    return " tests=\"" + std::to_string(counts.tests) + "\" failures=\"" + std::to_string(counts.failures) +
           "\" errors=\"0\" skipped=\"" + std::to_string(counts.skipped) + "\"";
}

// A passed check becomes an empty element. Of the others, a skipped one carries only its detail,
// while a failed or warned one also carries the printed lines and the replay command.
void writeCase(std::string& xml, const CheckVerdict& check)
{
    xml += "    <testcase name=\"" + xmlText(check.name) + "\" classname=\"" + xmlText(check.group) + "\"";
    if (check.verdict == Verdict::Passed) {
        xml += "/>\n";
        return;
    }
    xml += ">\n";
    std::string body = check.printed;
    if (!check.replay.empty()) {
        // The replay command gets a line of its own, so a line end is added only when the printed
        // text lacks one.
        body += (body.empty() || body.back() == '\n' ? "" : "\n") + std::string("replay: ") + check.replay + "\n";
    }
    switch (check.verdict) {
    case Verdict::Failed:
        xml +=
            "      <failure type=\"FAIL\" message=\"" + xmlText(check.detail) + "\">" + xmlText(body) + "</failure>\n";
        break;
    case Verdict::Skipped:
        xml += "      <skipped message=\"" + xmlText(check.detail) + "\"/>\n";
        break;
    default:
        // A warning fails nothing (unless the validation is strict, when it
        // is a failure): its lines go with the test's output.
        xml += "      <system-out>" + xmlText(body) + "</system-out>\n";
        break;
    }
    xml += "    </testcase>\n";
}

} // namespace

std::string xmlText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char c = text[at];
        size_t length = xmlCharacterLength(text, at);
        // Only one byte is consumed here, so reading resumes at the next one: C2 85 becomes
        // "\xC2\x85", and a valid character after a broken lead byte is kept.
        if (length == 0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
            ++at;
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\r': // a parser would read it as a line end
            out += "&#13;";
            break;
        // Multi-byte characters also arrive here, as their lead byte equals none of the cases, and
        // are copied whole.
        default:
            out.append(text, at, length);
            break;
        }
        at += length;
    }
    return out;
}

std::string junitXml(const ValidationReport& report)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The totals cover every check, including one whose group is not among the groups written
    // below.
    xml += "<testsuites name=\"Talvenor plug-in validation\"" + countAttributes(count(report, nullptr)) + " time=\"" +
           seconds(report.seconds) + "\">\n";
    for (const GroupTime& group : report.groups) {
        xml += "  <testsuite name=\"" + xmlText(group.group) + "\"" + countAttributes(count(report, &group.group)) +
               " time=\"" + seconds(group.seconds) + "\">\n";
        xml += "    <properties>\n";
        for (const auto& property : report.properties) {
            xml += "      <property name=\"" + xmlText(property.first) + "\" value=\"" + xmlText(property.second) +
                   "\"/>\n";
        }
        xml += "    </properties>\n";
        for (const CheckVerdict& check : report.checks) {
            if (check.group == group.group) {
                writeCase(xml, check);
            }
        }
        xml += "  </testsuite>\n";
    }
    xml += "</testsuites>\n";
    return xml;
}

} // namespace talvenor
