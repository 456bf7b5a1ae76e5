/*
 * Checks a whole run of the tool against the fake host: binding, the search for missing functions,
 * the document and surface checks, the menu and the chosen function. Each stage can end the run,
 * and the tests compare the complete call list to show that nothing after that stage happened. The
 * return value separates the endings: false when binding fails, a needed function is missing or no
 * volume document is present, true when there is no surface, the menu is cancelled or a function
 * has run. Scripted integer answers are used up in order, the menu choice first.
 */
#include "tools/tool_run.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using tooltest::afterMenu;
using tooltest::logLine;
using tooltest::scriptSurface;
using tooltest::untilMenu;

namespace fs = std::filesystem;

const std::string textPrompt =
    "tvGetTextInput(\"Please enter the color in hexadecimals (without 0x)\", \"FFFFFF\", buffer)";

// Stands for a binding that fails outright, so the run has no host function it could call, not
// even the log.
bool failingBinder()
{
    return false;
}

// Binds nothing in advance: the binder is an argument of runTool, and the tests choose it.
class ToolRunTest : public tooltest::FakeHostTest { };

TEST_F(ToolRunTest, FailedBindingCallsNothing)
{
    EXPECT_FALSE(runTool(failingBinder));
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(ToolRunTest, HostWithoutVersionFunctionCallsNothing)
{
    fakeHost().missing = {"tvGetVersionOfTalvenor"};
    EXPECT_FALSE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), IsEmpty());
    // The version function is looked up first, and its absence ends the binding before another
    // name is tried.
    EXPECT_THAT(fakeHost().lookups, ElementsAre("tvGetVersionOfTalvenor"));
}

// Without a volume document the user gets a message box as well as a log line, and the surface is
// not looked for.
TEST_F(ToolRunTest, NoVolumeDocumentEndsTheRunWithFalse)
{
    fakeHost().currentVmrResult = 0;
    EXPECT_FALSE(runTool(fakeHostBind));
    EXPECT_THAT(
        calls(), ElementsAre("tvShowLogTab()", logLine("\nChromira> Started..."), "tvGetCurrentVMR(ptr, ptr, ptr)",
                     "tvMessageBox(\"This plugin requires that a VMR document is available and selected in "
                     "Talvenor.\")",
                     logLine("Chromira> No VMR present, action cancelled.")));
}

TEST_F(ToolRunTest, AnyNonZeroVolumeResultCountsAsADocument)
{
    // Negative results count too, so the check has to be against zero and not for a positive
    // value.
    for (int result : {1, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(result);
        fakeHost().reset();
        fakeHost().currentVmrResult = result;
        fakeHost().surfaceCount = 0;
        EXPECT_TRUE(runTool(fakeHostBind));
        EXPECT_THAT(
            calls(), ElementsAre("tvShowLogTab()", logLine("\nChromira> Started..."), "tvGetCurrentVMR(ptr, ptr, ptr)",
                         "tvGetScene(ptr)", logLine("No surface present. Functionality will not be available.")));
    }
}

// A missing surface is an ordinary end and returns true, unlike a missing volume document. The
// count is signed, and negative values are treated like zero.
TEST_F(ToolRunTest, NoSurfaceEndsTheRunWithTrueBeforeTheMenu)
{
    for (int32_t count : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        fakeHost().reset();
        fakeHost().surfaceCount = count;
        EXPECT_TRUE(runTool(fakeHostBind));
        EXPECT_THAT(
            calls(), ElementsAre("tvShowLogTab()", logLine("\nChromira> Started..."), "tvGetCurrentVMR(ptr, ptr, ptr)",
                         "tvGetScene(ptr)", logLine("No surface present. Functionality will not be available.")));
        // The run must stop before it asks the host for a surface record.
        EXPECT_THAT(fakeHost().surfaceRecords, IsEmpty());
    }
}

// Everything the host sees after the menu, for each choice and for values
// that cancel: the choice alone decides which function runs.
TEST_F(ToolRunTest, EveryChoiceIsFollowedByItsWholeTranscript)
{
    const fs::path folder = fs::temp_directory_path() / ("chromira-choices-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string surface = (folder / "left.srf").string();
    const std::string cancelled = logLine("Process cancelled.");
    struct Case {
        int choice;
        std::vector<int> laterAnswers; // integer answers after the choice
        std::vector<std::string> transcript;
    };
    // The surface has 100 vertices, so the range prompts allow 0 to 99. The later answers 1 and 2
    // choose an inclusive range of two vertices, which function 3 lists as two lines. 9A is 9*16 +
    // 10 = 154.
    const Case cases[] = {
        {1, {1, 2},
            {logLine("Number of vertices: 100"),
                logLine("Current convex components: R: 0.500000, G: 0.250000, B: 0.125000"),
                logLine("Current concave components: R: -0.500000, G: 0.750000, B: 1.000000"),
                "tvMessageBox(\"Please specify the range of vertices that should get a new color (number of "
                "vertices: 100)...\")",
                "tvGetIntegerInput(\"Please enter the first vertex number of the range\", 0, 0, 99)",
                "tvGetIntegerInput(\"Please enter the last vertex number of the range (inclusive)\", 0, 0, 99)",
                textPrompt, logLine("The color entered in hexadecimal format is: 9A"),
                logLine("The corresponding decimal value is: 154"), "tvUpdateActiveWindow()",
                "tvYesNoMessageBox(\"Would you like to save the changes in a SRF file?\")"}},
        {2, {}, {logLine(tooltest::expectedReport(surface))}},
        {3, {1, 2},
            {"tvGetIntegerInput(\"Please enter the first vertex number of the range\", 0, 0, 99)",
                "tvGetIntegerInput(\"Please enter the last vertex number of the range (inclusive)\", 0, 0, 99)",
                logLine("Vertex: 1, value: 1001"), logLine("Vertex: 2, value: 1002")}},
        {4, {},
            {textPrompt, logLine("The color entered in hexadecimal format is: 9A"),
                logLine("The corresponding decimal value is: 154")}},
        {5, {},
            {logLine("Header information of file saved to text.\nIt is located in the same folder as the surface "
                     "file.")}},
        {0, {}, {cancelled}},
        {6, {}, {cancelled}},
        {-1, {}, {cancelled}},
        {INT_MIN, {}, {cancelled}},
        {INT_MAX, {}, {cancelled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        fakeHost().reset();
        scriptSurface(100, surface.c_str());
        fakeHost().integerAnswers = {c.choice};
        fakeHost().integerAnswers.insert(fakeHost().integerAnswers.end(), c.laterAnswers.begin(), c.laterAnswers.end());
        // Set for every choice; functions that ask for no text leave it unused.
        fakeHost().textAnswers = {FakeBufferAnswer::entered("9A")};
        // Without this, the file written for choice 5 would still be there for the cancelling
        // choices after it and fail their check.
        fs::remove(folder / "left.txt");
        EXPECT_TRUE(runTool(fakeHostBind));
        EXPECT_THAT(calls(), ElementsAreArray(afterMenu(c.transcript)));
        // Only function 5 writes the report file, and only function 1 paints.
        EXPECT_EQ(fs::exists(folder / "left.txt"), c.choice == 5);
        // Starts from the untouched colours and changes just the painted ones, so a stray write to
        // another vertex is caught as well.
        std::vector<int32_t> colors = tooltest::originalColors(100);
        if (c.choice == 1) {
            // The entered 9A added to the base 3F000000. The range 1 to 2 includes its end, so
            // vertex 2 is painted too.
            colors[1] = colors[2] = 0x3F00009A;
        }
        EXPECT_THAT(fakeHost().colors, ElementsAreArray(colors));
    }
    fs::remove_all(folder);
}

TEST_F(ToolRunTest, TwoRunsInARowEachStartAfreshWithNewRecords)
{
    scriptSurface(100, "/data/first.srf");
    // The first run takes the 2. The second takes the 3 as its menu choice and 1, 1 as a range of
    // one vertex.
    fakeHost().integerAnswers = {2, 3, 1, 1};
    EXPECT_TRUE(runTool(fakeHostBind));
    // Between the runs the host's surface changes; the second run must not
    // use anything of the first.
    scriptSurface(3, "/data/second.srf");
    EXPECT_TRUE(runTool(fakeHostBind));

    const std::string firstReportStart = "\nSRF filename: \n/data/first.srf\nNumber of vertices: 100\n";
    // Two lines per run: the start line, then the report or the vertex line.
    ASSERT_EQ(fakeHost().logTexts.size(), 4u);
    // A search limited to position 0 makes this a test of how the text begins.
    EXPECT_EQ(fakeHost().logTexts[1].rfind(firstReportStart, 0), 0u);
    std::vector<std::string> expected = untilMenu();
    // The first run's report follows its six calls up to the menu. Its start was checked above, so
    // it is copied from the list to keep the comparison about the order of both runs.
    expected.push_back(calls()[6]);
    // The upper bound 2 comes from the new surface's three vertices; a count kept from the first
    // run would show 99.
    std::vector<std::string> second = afterMenu({
        "tvGetIntegerInput(\"Please enter the first vertex number of the range\", 0, 0, 2)",
        "tvGetIntegerInput(\"Please enter the last vertex number of the range (inclusive)\", 0, 0, 2)",
        logLine("Vertex: 1, value: 1001"),
    });
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_THAT(calls(), ElementsAreArray(expected));
    ASSERT_EQ(fakeHost().surfaceRecords.size(), 2u);
    // The second run must fetch into a record of its own and not reuse the first one's.
    EXPECT_NE(fakeHost().surfaceRecords[0], fakeHost().surfaceRecords[1]);
}

// The 13 functions the run may call: with any of them missing the run names
// it and stops before calling anything else; without the log, silently.
TEST_F(ToolRunTest, AMissingCalledFunctionStopsTheRunBeforeAnyCall)
{
    const char* const called[] = {
        "tvGetTalvenorPath",
        "tvShowLogTab",
        "tvLogText",
        "tvMessageBox",
        "tvYesNoMessageBox",
        "tvGetIntegerInput",
        "tvGetTextInput",
        "tvGetSaveFileName",
        "tvUpdateActiveWindow",
        "tvGetCurrentVMR",
        "tvGetScene",
        "tvGetCurrentSRF",
        "tvSaveCurrentSRF",
    };
    for (const char* name : called) {
        SCOPED_TRACE(name);
        fakeHost().reset();
        scriptSurface(100);
        fakeHost().missing = {name};
        EXPECT_FALSE(runTool(fakeHostBind));
        // The message itself needs the log function, so when that one is missing the return value
        // is the only sign.
        if (std::string(name) == "tvLogText") {
            EXPECT_THAT(calls(), IsEmpty());
        } else {
            EXPECT_THAT(calls(), ElementsAre(logLine(std::string("The host lacks functions this plugin "
                                                                 "needs: ") +
                                                     name)));
        }
    }
}

TEST_F(ToolRunTest, SeveralMissingFunctionsAreNamedInOneLine)
{
    // Given here in the opposite order to the message: the names come out in a fixed order that
    // does not depend on this list.
    fakeHost().missing = {"tvSaveCurrentSRF", "tvGetScene"};
    EXPECT_FALSE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAre(logLine("The host lacks functions this plugin needs: tvGetScene, "
                                             "tvSaveCurrentSRF")));

    // The next run binds afresh and finds everything again.
    fakeHost().reset();
    // No menu answer is scripted, and the run then ends as a cancelled one. Getting that far shows
    // that the earlier failure left nothing behind.
    EXPECT_TRUE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu({logLine("Process cancelled.")})));
}

// The check covers just the functions a run may call. Others may be absent, so a host without them
// can still use the plugin.
TEST_F(ToolRunTest, FunctionsNeverCalledMayBeMissing)
{
    fakeHost().missing = {"tvGetFloatInput", "tvGetOpenFileName", "tvSetCurrentSRF", "tvLaunchICADialog"};
    EXPECT_TRUE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu({logLine("Process cancelled.")})));
}

} // namespace
