#include "tools/tool_run.h"

#include <climits>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using tooltest::afterMenu;
using tooltest::logLine;
using tooltest::scriptSurface;
using tooltest::untilMenu;

bool failingBinder()
{
    return false;
}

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
    EXPECT_THAT(fakeHost().lookups, ElementsAre("tvGetVersionOfTalvenor"));
}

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
        EXPECT_THAT(fakeHost().surfaceRecords, IsEmpty());
    }
}

TEST_F(ToolRunTest, ChoicesOutsideTheMenuCancel)
{
    for (int choice : {0, 6, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(choice);
        fakeHost().reset();
        scriptSurface(100);
        fakeHost().integerAnswers = {choice};
        EXPECT_TRUE(runTool(fakeHostBind));
        EXPECT_THAT(calls(), ElementsAreArray(afterMenu({logLine("Process cancelled.")})));
    }
}

TEST_F(ToolRunTest, EachChoiceRunsItsFunction)
{
    // The first call after the menu tells which function ran.
    struct Case {
        int choice;
        std::string firstCall;
    };
    const Case cases[] = {
        {1, logLine("Number of vertices: 100")},
        {2, logLine(tooltest::expectedReport("/data/left.srf"))},
        {3, "tvGetIntegerInput(\"Please enter the first vertex number of the range\", 0, 0, 99)"},
        {4, "tvGetTextInput(\"Please enter the color in hexadecimals (without 0x)\", \"FFFFFF\", buffer)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        fakeHost().reset();
        scriptSurface(100);
        fakeHost().integerAnswers = {c.choice};
        EXPECT_TRUE(runTool(fakeHostBind));
        ASSERT_GT(calls().size(), untilMenu().size());
        EXPECT_EQ(calls()[untilMenu().size()], c.firstCall);
    }
}

TEST_F(ToolRunTest, TwoRunsInARowEachStartAfreshWithNewRecords)
{
    scriptSurface(100, "/data/first.srf");
    fakeHost().integerAnswers = {2, 3, 1, 1};
    EXPECT_TRUE(runTool(fakeHostBind));
    // Between the runs the host's surface changes; the second run must not
    // use anything of the first.
    scriptSurface(3, "/data/second.srf");
    EXPECT_TRUE(runTool(fakeHostBind));

    const std::string firstReportStart = "\nSRF filename: \n/data/first.srf\nNumber of vertices: 100\n";
    ASSERT_EQ(fakeHost().logTexts.size(), 4u);
    EXPECT_EQ(fakeHost().logTexts[1].rfind(firstReportStart, 0), 0u);
    std::vector<std::string> expected = untilMenu();
    expected.push_back(calls()[6]);
    std::vector<std::string> second = afterMenu({
        "tvGetIntegerInput(\"Please enter the first vertex number of the range\", 0, 0, 2)",
        "tvGetIntegerInput(\"Please enter the last vertex number of the range (inclusive)\", 0, 0, 2)",
        logLine("Vertex: 1, value: 1001"),
    });
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_THAT(calls(), ElementsAreArray(expected));
    ASSERT_EQ(fakeHost().surfaceRecords.size(), 2u);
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
    fakeHost().missing = {"tvSaveCurrentSRF", "tvGetScene"};
    EXPECT_FALSE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAre(logLine("The host lacks functions this plugin needs: tvGetScene, "
                                             "tvSaveCurrentSRF")));

    // The next run binds afresh and finds everything again.
    fakeHost().reset();
    EXPECT_TRUE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu({logLine("Process cancelled.")})));
}

TEST_F(ToolRunTest, FunctionsNeverCalledMayBeMissing)
{
    fakeHost().missing = {"tvGetFloatInput", "tvGetOpenFileName", "tvSetCurrentSRF", "tvLaunchICADialog"};
    EXPECT_TRUE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu({logLine("Process cancelled.")})));
}

} // namespace
