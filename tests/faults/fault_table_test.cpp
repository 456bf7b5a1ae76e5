// One table of the host's faults: each function the tool calls missing in
// turn, each dialog cancelled in turn, and each buffer the host fills left
// without a terminator. Every row gives the whole transcript of the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/tool_run.h"
#include "support/tool_test_support.h"

namespace {

using tooltest::afterMenu;
using tooltest::logLine;
using tooltest::originalColors;
using tooltest::scriptSurface;

// The expected lines below spell this count out as "vertices: 4" and as the highest vertex number
// 3, so changing it means changing those texts too.
constexpr int32_t vertexCount = 4;

// One row: `script` prepares the host after the surface is set up, and the other fields are what
// the run must leave behind.
struct FaultCase {
    std::string name;
    std::function<void(FakeHost&)> script;
    std::vector<std::string> transcript;
    // False only in the rows where a host function is missing; a cancelled dialog still gives
    // true.
    bool result;
    std::vector<int32_t> colors; // the host's colours after the run
};

std::string quoted(const std::string& text)
{
    return fakeHostQuote(text.c_str());
}

// Lowest and offered value are both 0 and the highest is 3, the last index of four vertices.
const std::string firstPrompt = "tvGetIntegerInput(\"Please enter the first vertex number of the range\", 0, 0, 3)";
const std::string lastPrompt =
    "tvGetIntegerInput(\"Please enter the last vertex number of the range (inclusive)\", 0, 0, 3)";
const std::string colorPrompt =
    "tvGetTextInput(\"Please enter the color in hexadecimals (without 0x)\", \"FFFFFF\", buffer)";
const std::string saveQuestion = "tvYesNoMessageBox(\"Would you like to save the changes in a SRF file?\")";

// The folder varies by row because the dialog starts in whatever tvGetTalvenorPath wrote.
std::string saveDialog(const std::string& path)
{
    return "tvGetSaveFileName(\"Please enter the new SRF file name\", " + quoted(path) +
           ", \"Surface files (*.srf)\", buffer)";
}

// Function 1 up to and including its range prompts.
std::vector<std::string> paintUntilRange(std::vector<std::string> rest)
{
    std::vector<std::string> lines = afterMenu({
        logLine("Number of vertices: 4"),
        logLine("Current convex components: R: 0.500000, G: 0.250000, B: 0.125000"),
        logLine("Current concave components: R: -0.500000, G: 0.750000, B: 1.000000"),
        "tvMessageBox(\"Please specify the range of vertices that should get a new color (number of "
        "vertices: 4)...\")",
        firstPrompt,
        lastPrompt,
    });
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// Function 1 with vertices 1 to 2 and the colour text `color` entered.
std::vector<std::string> paintUntilColor(
    const std::string& color, const std::string& value, std::vector<std::string> rest)
{
    // `value` is the number logged for `color`: FF0000 gives 255 * 65536 = 16711680. A cancelled
    // colour dialog logs neither line, so its row uses paintUntilRange directly.
    std::vector<std::string> head = {
        colorPrompt,
        logLine("The color entered in hexadecimal format is: " + color),
        logLine("The corresponding decimal value is: " + value),
        "tvUpdateActiveWindow()",
    };
    head.insert(head.end(), rest.begin(), rest.end());
    return paintUntilRange(head);
}

// The range 1 to 2 is inclusive, so vertices 0 and 3 keep their original colours.
std::vector<int32_t> paintedMiddle(int32_t value)
{
    std::vector<int32_t> colors = originalColors(vertexCount);
    colors[1] = value;
    colors[2] = value;
    return colors;
}

std::vector<FaultCase> faultCases()
{
    std::vector<FaultCase> cases;
    const std::vector<int32_t> unchanged = originalColors(vertexCount);
    // FF0000 with 0x3F000000 added, as the painted vertices hold it; the log shows the value
    // without that top byte.
    const int32_t red = 0x3FFF0000;

    // Each function the tool calls, missing in turn: the run names it (when
    // it can log at all) and calls nothing else.
#define FAULT_MISSING_CASE(name, FunctionType)                                                          \
    cases.push_back({"missing " #name, [](FakeHost& host) { host.missing = {#name}; },                  \
        std::string(#name) == "tvLogText"                                                               \
            ? std::vector<std::string> {}                                                               \
            : std::vector<std::string> {logLine("The host lacks functions this plugin needs: " #name)}, \
        false, unchanged});
#define FAULT_NOT_CALLED(name)
    // The rows come from the list itself, so a function added there as called gets its row without
    // a change here; one listed as not called expands to nothing.
    TALVENOR_HOST_FUNCTIONS(FAULT_MISSING_CASE, FAULT_NOT_CALLED)
#undef FAULT_MISSING_CASE
#undef FAULT_NOT_CALLED

    // Each dialog cancelled in turn. The stand-in host answers a cancelled
    // number prompt with the lowest value minus one.
    cases.push_back({"menu cancelled", [](FakeHost& host) { host.integerAnswers = {0}; },
        afterMenu({logLine("Process cancelled.")}), true, unchanged});
    // The numbers answer the menu, the first and the last vertex prompt, in that order. The last
    // prompt still appears after the first gave -1, since the range is judged once both are in.
    cases.push_back({"first vertex prompt cancelled (function 1)",
        [](FakeHost& host) {
            host.integerAnswers = {1, -1, 2};
        },
        paintUntilRange({logLine("Vertex number -1 is outside the range 0 to 3; nothing changed.")}), true, unchanged});
    cases.push_back({"last vertex prompt cancelled (function 1)",
        [](FakeHost& host) {
            host.integerAnswers = {1, 1, -1};
        },
        paintUntilRange({logLine("Vertex number -1 is outside the range 0 to 3; nothing changed.")}), true, unchanged});
    // Function 3 asks for the same range but shows no message box before the prompts, and its
    // refusal ends with "nothing printed".
    cases.push_back({"first vertex prompt cancelled (function 3)",
        [](FakeHost& host) {
            host.integerAnswers = {3, -1, 2};
        },
        afterMenu({firstPrompt, lastPrompt, logLine("Vertex number -1 is outside the range 0 to 3; nothing printed.")}),
        true, unchanged});
    // Cancelling the colour skips the painting and its two log lines, yet the run goes on to
    // redraw, offer saving and save the unchanged surface.
    cases.push_back({"colour dialog cancelled (function 1)",
        [](FakeHost& host) {
            host.integerAnswers = {1, 1, 2};
            host.textAnswers = {FakeBufferAnswer::cancelled()};
            host.yesNoAnswers = {1};
            host.saveNames = {FakeBufferAnswer::entered("/data/unchanged.srf")};
        },
        paintUntilRange({colorPrompt, "tvUpdateActiveWindow()", saveQuestion, "tvGetTalvenorPath(buffer)",
            saveDialog("/opt/talvenor/"), "tvSaveCurrentSRF(\"/data/unchanged.srf\")"}),
        true, unchanged});
    // In function 4 nothing follows a cancelled colour dialog: no log line and no redraw.
    cases.push_back({"colour dialog cancelled (function 4)",
        [](FakeHost& host) {
            host.integerAnswers = {4};
            host.textAnswers = {FakeBufferAnswer::cancelled(-1)};
        },
        afterMenu({colorPrompt}), true, unchanged});
    // The vertices are painted before the question is asked, so answering no leaves the new
    // colours in the host's surface and only skips the file.
    cases.push_back({"save question answered no",
        [](FakeHost& host) {
            host.integerAnswers = {1, 1, 2};
            host.textAnswers = {FakeBufferAnswer::entered("FF0000")};
            host.yesNoAnswers = {0};
        },
        paintUntilColor("FF0000", "16711680", {saveQuestion}), true, paintedMiddle(red)});
    // The folder is fetched only after a yes, and without a chosen name tvSaveCurrentSRF is not
    // called.
    cases.push_back({"save dialog cancelled",
        [](FakeHost& host) {
            host.integerAnswers = {1, 1, 2};
            host.textAnswers = {FakeBufferAnswer::entered("FF0000")};
            host.yesNoAnswers = {1};
            host.saveNames = {FakeBufferAnswer::cancelled()};
        },
        paintUntilColor(
            "FF0000", "16711680", {saveQuestion, "tvGetTalvenorPath(buffer)", saveDialog("/opt/talvenor/")}),
        true, paintedMiddle(red)});

    // Each buffer the host fills, left without a terminator: the text ends
    // at the buffer's last byte.
    const std::string full(hostBufferSize - 1, 'F');
    // Of the 256 bytes the last is given up to the terminator, so 255 characters are logged. Their
    // value is logged as 0.
    cases.push_back({"colour answer unterminated (function 4)",
        [](FakeHost& host) {
            host.integerAnswers = {4};
            host.textAnswers = {FakeBufferAnswer::unterminated('F')};
        },
        afterMenu({colorPrompt, logLine("The color entered in hexadecimal format is: " + full),
            logLine("The corresponding decimal value is: 0")}),
        true, unchanged});
    // A value of 0 is still painted: vertices 1 and 2 get 0x3F000000, which is 0 with the same top
    // byte as `red`.
    cases.push_back({"colour answer unterminated (function 1)",
        [](FakeHost& host) {
            host.integerAnswers = {1, 1, 2};
            host.textAnswers = {FakeBufferAnswer::unterminated('F')};
            host.yesNoAnswers = {0};
        },
        paintUntilColor(full, "0", {saveQuestion}), true, paintedMiddle(0x3F000000)});
    // The save dialog has to receive 255 characters as its folder; cancelling it there keeps the
    // row to the path alone.
    const std::string path(hostBufferSize - 1, 'p');
    cases.push_back({"host path unterminated",
        [](FakeHost& host) {
            host.integerAnswers = {1, 1, 2};
            host.textAnswers = {FakeBufferAnswer::entered("FF0000")};
            host.yesNoAnswers = {1};
            host.talvenorPath = FakeBufferAnswer::unterminated('p');
            host.saveNames = {FakeBufferAnswer::cancelled()};
        },
        paintUntilColor("FF0000", "16711680", {saveQuestion, "tvGetTalvenorPath(buffer)", saveDialog(path)}), true,
        paintedMiddle(red)});
    const std::string name(hostBufferSize - 1, 'n');
    cases.push_back({"save name unterminated",
        [](FakeHost& host) {
            host.integerAnswers = {1, 1, 2};
            host.textAnswers = {FakeBufferAnswer::entered("FF0000")};
            host.yesNoAnswers = {1};
            host.saveNames = {FakeBufferAnswer::unterminated('n')};
        },
        paintUntilColor("FF0000", "16711680",
            {saveQuestion, "tvGetTalvenorPath(buffer)", saveDialog("/opt/talvenor/"),
                "tvSaveCurrentSRF(" + quoted(name) + ")"}),
        true, paintedMiddle(red)});
    return cases;
}

TEST(FaultTable, EveryFaultGivesItsTranscript)
{
    for (const FaultCase& c : faultCases()) {
        SCOPED_TRACE(c.name);
        FakeHost& host = fakeHost();
        // The fake host is shared by all rows, so what the last row left in it must go first. The
        // script runs after scriptSurface, which lets a row change what that set up.
        host.reset();
        scriptSurface(vertexCount);
        c.script(host);
        EXPECT_EQ(runTool(fakeHostBind), c.result);
        // Compares the order and number of the calls as well as their texts.
        EXPECT_THAT(host.calls, testing::ElementsAreArray(c.transcript));
        EXPECT_EQ(host.colors, c.colors);
    }
    // Leaves nothing of the last row behind for tests that run later in the same program.
    fakeHost().reset();
}

} // namespace
