// Allocation failures inside a run, forced through the wrapped heap functions
// (this binary links with --wrap=malloc, --wrap=calloc and --wrap=realloc, so
// only the calls made from the plug-in's and the tests' own objects pass
// through the wrappers below; the C++ library's allocations do not).
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tool_test_support.h"
#include "tools/header_report.h"

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);

namespace {

// One wrapped heap function: how often it was called since the last reset,
// and which call from now on fails (0: none).
struct WrappedCall {
    size_t calls = 0;
    size_t failAt = 0;

    bool nextFails()
    {
        ++calls;
        return failAt != 0 && calls == failAt;
    }
};

WrappedCall mallocCalls;
WrappedCall callocCalls;
WrappedCall reallocCalls;

void resetWrappers()
{
    mallocCalls = WrappedCall();
    callocCalls = WrappedCall();
    reallocCalls = WrappedCall();
}

} // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    return mallocCalls.nextFails() ? nullptr : __real_malloc(size);
}

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    return callocCalls.nextFails() ? nullptr : __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, size_t size)
{
    return reallocCalls.nextFails() ? nullptr : __real_realloc(block, size);
}

namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using tooltest::afterMenu;
using tooltest::logLine;
using tooltest::scriptSurface;

class ToolAllocationFailureTest : public tooltest::FakeHostTest {
protected:
    void SetUp() override
    {
        FakeHostTest::SetUp();
        scriptSurface(100);
        resetWrappers();
    }
    void TearDown() override
    {
        resetWrappers();
        FakeHostTest::TearDown();
    }
};

TEST_F(ToolAllocationFailureTest, ARunWhoseRecordsCannotBeAllocatedEndsWithFalse)
{
    const std::vector<std::string> untilVmr = {
        "tvShowLogTab()", logLine("\nChromira> Started..."), "tvGetCurrentVMR(ptr, ptr, ptr)"};
    struct Case {
        const char* what;
        WrappedCall* function;
        size_t failAt;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"scene record", &callocCalls, 1, untilVmr},
        {"surface record", &callocCalls, 2, untilVmr},
        {"menu text", &mallocCalls, 1,
            {"tvShowLogTab()", logLine("\nChromira> Started..."), "tvGetCurrentVMR(ptr, ptr, ptr)", "tvGetScene(ptr)",
                "tvGetCurrentSRF(ptr)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakeHost().reset();
        scriptSurface(100);
        fakeHost().integerAnswers = {2};
        resetWrappers();
        c.function->failAt = c.failAt;
        EXPECT_FALSE(runTool(fakeHostBind));
        resetWrappers();
        EXPECT_THAT(calls(), ElementsAreArray(c.calls));
    }
}

TEST_F(ToolAllocationFailureTest, AReportWithoutItsBufferIsTheEmptyText)
{
    ASSERT_TRUE(fakeHostBind());
    SrfHeader record {};
    callocCalls.failAt = 1;
    const char* report = headerReportText(&record);
    resetWrappers();
    EXPECT_STREQ(report, "");
    EXPECT_THAT(calls(), ElementsAre(logLine("Error while printing current SRF header data to ascii")));

    // Function 2 then logs the empty text; the scene and surface records
    // take the first two zero-filled blocks.
    fakeHost().calls.clear();
    fakeHost().integerAnswers = {2};
    callocCalls.failAt = 3;
    EXPECT_TRUE(runTool(fakeHostBind));
    resetWrappers();
    EXPECT_THAT(calls(),
        ElementsAreArray(afterMenu({logLine("Error while printing current SRF header data to ascii"), logLine("")})));
}

TEST_F(ToolAllocationFailureTest, AReportThatCannotBeShrunkIsWholeAndUnshrunk)
{
    fakeHost().integerAnswers = {2};
    reallocCalls.failAt = 1;
    EXPECT_TRUE(runTool(fakeHostBind));
    resetWrappers();
    ASSERT_EQ(fakeHost().logTexts.size(), 3u);
    const std::string& report = fakeHost().logTexts[2];
    EXPECT_EQ(report.rfind("\nSRF filename: \n/data/left.srf\n", 0), 0u);
    EXPECT_NE(report.find("Render mode: 2\n"), std::string::npos);
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu(
                             {logLine("Error while printing current SRF header data to ascii"), logLine(report)})));
}

TEST_F(ToolAllocationFailureTest, AReportFileWithoutANameIsReported)
{
    const fs::path folder = fs::temp_directory_path() / ("chromira-alloc-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string surface = (folder / "left.srf").string();
    // The menu takes the first malloc; the file name is built by two more:
    // the base, then the base with the extension.
    for (size_t failAt : {2, 3}) {
        SCOPED_TRACE(failAt);
        fakeHost().reset();
        scriptSurface(100, surface.c_str());
        fakeHost().integerAnswers = {5};
        mallocCalls.failAt = failAt;
        EXPECT_TRUE(runTool(fakeHostBind));
        resetWrappers();
        EXPECT_THAT(calls(), ElementsAreArray(afterMenu(
                                 {logLine("Could not write the header information to a text file: out of memory.")})));
        EXPECT_FALSE(fs::exists(folder / "left.txt"));
    }
    fs::remove_all(folder);
}

TEST_F(ToolAllocationFailureTest, PaintingWithoutAnAnswerBufferPaintsNothing)
{
    // The third zero-filled block of the run is the colour dialog's answer.
    fakeHost().integerAnswers = {1, 0, 99};
    fakeHost().textAnswers = {FakeBufferAnswer::entered("FFFFFF")};
    callocCalls.failAt = 3;
    EXPECT_TRUE(runTool(fakeHostBind));
    resetWrappers();
    ASSERT_GE(calls().size(), 2u);
    EXPECT_EQ(calls()[calls().size() - 2], logLine("Not enough memory to ask for a color."));
    EXPECT_EQ(calls().back(), logLine("Process cancelled."));
    EXPECT_THAT(fakeHost().colors, ElementsAreArray(tooltest::originalColors(100)));
}

TEST_F(ToolAllocationFailureTest, PrintingAMillionVerticesAllocatesNothingPerLine)
{
    const int32_t count = 1000000;
    scriptSurface(count);
    fakeHost().integerAnswers = {3, 0, count - 1};
    fakeHost().transcriptLimit = 16;
    resetWrappers();
    EXPECT_TRUE(runTool(fakeHostBind));
    const size_t allocations = mallocCalls.calls + callocCalls.calls + reallocCalls.calls;
    resetWrappers();
    // The scene record, the surface record and the menu: nothing per line.
    EXPECT_EQ(allocations, 3u);
    EXPECT_EQ(fakeHost().callCount, 6u + 2u + static_cast<size_t>(count));
    EXPECT_EQ(fakeHost().lastCall, logLine("Vertex: 999999, value: 1000999"));
}

} // namespace
