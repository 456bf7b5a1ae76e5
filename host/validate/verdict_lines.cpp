/*
 * Turns what a group left in its channel into the text the user reads. checkVerdict maps one slot
 * to a verdict and gathers its lines in a stream: the result, then for a warning or failure the
 * replay command and the child's output, then the measurements for the heap and leak checks. The
 * text goes into verdict.printed, and the caller does the printing. VerdictCounts sums the
 * verdicts and decides whether the validation passed, and printCounts writes the closing lines.
 */
#include "host/validate/verdict_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "host/terminal/visible_text.h"
#include "host/validate/heap_usage.h"

namespace talvenor {

namespace {

// The most of a failure's output shown under it.
constexpr size_t shownOutputBytes = 2048;

// `word` as one word of a command line to paste: as it is when it holds
// only characters no shell treats specially, quoted otherwise.
std::string commandWord(const std::string& word)
{
    // An empty word is not plain: it has to be quoted, or it would vanish from the command and
    // shift the arguments after it.
    bool plain = !word.empty();
    for (char c : word) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold for bytes above 127.
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-+=.,/:@%\\", c) != nullptr);
    }
    if (plain) {
        return word;
    }
#if defined(_WIN32)
    return "\"" + word + "\"";
#else
    // Inside single quotes a shell treats nothing specially, so only the quote itself needs care:
    // it closes the string, adds an escaped quote and opens the string again. The word it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
#endif
}

// The whole command that runs exactly this check again, as it ran: the
// program, the plug-in and every option that changes a verdict.
std::string replayCommand(const ValidateOptions& options, const std::string& pluginFile, const char* check)
{
    // Values are written out even where they equal the defaults, so the command does not depend on
    // them. The caller passes the plug-in's absolute path, which holds from any folder.
    return commandWord(options.program) + " --validate --plugin " + commandWord(pluginFile) + " --seed " +
           std::to_string(options.seed) + " --validate-runs " + std::to_string(options.runs) + " --validate-timeout " +
           std::to_string(options.timeoutSeconds) + " --validate-heap-bound " + std::to_string(options.runHeapBound) +
           (options.strict ? " --strict" : "") + " --only " + check;
}

// What the child processes printed during a failure, shown under it: cut to
// its last shownOutputBytes, its lines marked.
void printOutput(std::ostream& out, const ChildOutput& output, const CheckSlot& slot)
{
    // The two offsets bound a range whose end is not included, so equal offsets mean that nothing
    // was printed.
    if (slot.outputTo <= slot.outputFrom) {
        return;
    }
    int64_t total = slot.outputTo - slot.outputFrom;
    // For offsets 1000 to 5000 the total is 4000 bytes and the start moves up to 5000 - 2048 =
    // 2952; a shorter output is shown from its own start.
    int64_t from = std::max(slot.outputFrom, slot.outputTo - static_cast<int64_t>(shownOutputBytes));
    std::string bytes = readChildOutput(output, from, slot.outputTo);
    out << "  output of the child process during this failure (" << total << " bytes"
        << (from > slot.outputFrom ? ", the last " + std::to_string(bytes.size()) + " shown" : std::string()) << "):\n"
        << markedOutput(bytes);
}

} // namespace

std::string markedOutput(const std::string& bytes)
{
    std::string lines;
    // The test for 0 gives empty input one marked, empty line. A newline at the very end adds no
    // further line: "a\r\nb\n" gives the lines a and b, and then at is 5, the size, and the loop
    // ends.
    for (size_t at = 0; at == 0 || at < bytes.size();) {
        size_t end = std::min(bytes.find('\n', at), bytes.size());
        // A carriage return is dropped only directly before a newline; elsewhere it stays in the
        // text given to visibleText.
        size_t cut = end < bytes.size() && end > at && bytes[end - 1] == '\r' ? end - 1 : end;
        lines += "  | " + visibleText(bytes.substr(at, cut - at)) + '\n';
        at = end + 1;
    }
    return lines;
}

CheckVerdict checkVerdict(const ValidateOptions& options, const std::string& pluginFile, const ChildChannel& channel,
    const ChildOutput& output, CheckId check)
{
    const CheckInfo& info = checkInfo(check);
    const CheckSlot& slot = channel.slots[checkIndex(check)];
    CheckVerdict verdict;
    verdict.name = info.name;
    verdict.group = groupName(info.group);
    std::ostringstream lines;
    // The verdict field is not set here, so a pass rests on the value a new CheckVerdict starts
    // with.
    if (slot.state == CheckState::Passed) {
        lines << "PASS " << info.name << '\n';
    } else if (slot.state == CheckState::Skipped) {
        verdict.verdict = Verdict::Skipped;
        verdict.detail = std::string("group stopped: ") + slot.detail;
        lines << "SKIP " << info.name << " (" << verdict.detail << ")\n";
    } else {
        // A fault only worlds beyond the host's contract show is a warning,
        // unless --strict.
        bool warning = !checkFailsWithinContract(check) && !options.strict;
        verdict.verdict = warning ? Verdict::Warned : Verdict::Failed;
        // A slot that is neither passed, skipped nor failed was left without a result. It lands in
        // this branch too, so an unfinished check cannot count as a pass.
        verdict.detail = slot.state == CheckState::Failed ? slot.detail : "not run";
        verdict.replay = replayCommand(options, pluginFile, info.name);
        lines << (warning ? "WARN " : "FAIL ") << info.name << ": " << verdict.detail << " (seed " << options.seed
              << "; replay: " << verdict.replay << ")\n";
        printOutput(lines, output, slot);
    }
    // Shown for a passed check as well as a failed one. The test for measured runs also guards the
    // division that gives the mean.
    if (check == CheckId::RunsHeap && slot.state != CheckState::Skipped && channel.heapRunsMeasured > 0) {
        lines << "  heap growth a run (" << heapMeasureName << "): largest " << channel.heapLargestGrowth
              << " bytes (run " << channel.heapLargestRun << "), mean "
              << channel.heapTotalGrowth / channel.heapRunsMeasured << " bytes over " << channel.heapRunsMeasured
              << " runs\n";
        if (channel.heapSlopeJudged != 0) {
            lines << "  steady growth over runs " << channel.heapSlopeFrom << " to " << channel.heapSlopeTo << ": "
                  << channel.heapSlope << " bytes a run (least squares; the blocks the watch saw kept left out)\n";
        }
        if (channel.privateRunsMeasured > 0) {
            lines << "  " << privateMeasureName << " growth a run: largest " << channel.privateLargestGrowth
                  << " bytes (run " << channel.privateLargestRun << ")\n";
        }
    }
    if (check == CheckId::RunsLeaks && slot.state != CheckState::Skipped && channel.heapRunsMeasured > 0) {
        lines << "  blocks the plug-in allocated in a run and kept without handing them to the host: "
              << channel.leakBlocks << " (" << channel.leakBytes << " bytes) in " << channel.leakRuns << " of "
              << channel.heapRunsMeasured << " runs\n";
    }
    verdict.printed = lines.str();
    return verdict;
}

std::string groupSummary(const ChildChannel& channel, bool runs, int stepCount)
{
    // Counts the runs begun, which can include one that did not finish.
    int count = runs ? channel.runsBegun : stepCount;
    return std::to_string(count) + (runs ? " run" : " check") + (count == 1 ? "" : "s");
}

std::string abnormalEndsNote(int abnormalEnds)
{
    if (abnormalEnds == 0) {
        return std::string();
    }
    return std::to_string(abnormalEnds) + (abnormalEnds == 1 ? " child process" : " child processes") +
           " ended abnormally";
}

void VerdictCounts::add(const CheckVerdict& verdict, bool deciding)
{
    passed += verdict.verdict == Verdict::Passed ? 1 : 0;
    failed += verdict.verdict == Verdict::Failed ? 1 : 0;
    warnings += verdict.verdict == Verdict::Warned ? 1 : 0;
    skipped += verdict.verdict == Verdict::Skipped ? 1 : 0;
    // A subset of skipped, so such a check is counted in both. The caller's flag has no effect on
    // other verdicts.
    skippedDeciding += verdict.verdict == Verdict::Skipped && deciding ? 1 : 0;
}

bool VerdictCounts::allPassed() const
{
    // Also true when nothing was counted at all.
    return failed == 0 && skippedDeciding == 0;
}

void printCounts(std::ostream& out, const VerdictCounts& counts)
{
    if (counts.warnings > 0) {
        out << counts.warnings << (counts.warnings == 1 ? " warning" : " warnings")
            << " (beyond the host's contract, or breaking it harmlessly; --strict fails them)\n";
    }
    out << counts.passed << " passed, " << counts.failed << " failed"
        << (counts.skipped > 0 ? ", " + std::to_string(counts.skipped) + " skipped" : std::string()) << '\n'
        << std::flush;
}

} // namespace talvenor
