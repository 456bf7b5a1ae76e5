// What the user sees when an allocation of a run fails. Each case fails the
// run's first allocation, then its second, and so on until the run makes no
// further allocation, and compares everything the host saw with what the
// user should see, in the order the run reaches each failure. Consecutive
// failures that look the same count once, so merging or splitting
// allocations that fail alike changes nothing here.
//
// The program links the heap wrapper (support/run_allocations.h): the
// allocations of the plug-in's objects pass through it, the C++ library's do
// not.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_allocations.h"
#include "support/tool_test_support.h"

namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAreArray;
using tooltest::afterMenu;
using tooltest::expectedReport;
using tooltest::logLine;
using tooltest::originalColors;
using tooltest::scriptSurface;
using tooltest::untilMenu;

constexpr int32_t vertexCount = 100;

// Everything a user can see of one run.
struct Seen {
    bool result = false;
    std::vector<std::string> calls;
    std::vector<int32_t> colors;           // the host's colours after the run
    std::optional<std::string> reportFile; // the report file, when one was written

    bool operator==(const Seen& other) const
    {
        return result == other.result && calls == other.calls && colors == other.colors &&
               reportFile == other.reportFile;
    }
};

void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << (seen.result ? "true" : "false") << ", calls:";
    for (const std::string& call : seen.calls) {
        *out << "\n    " << call;
    }
    *out << "\n  colours " << (seen.colors == originalColors(vertexCount) ? "unchanged" : "changed") << ", report file "
         << (seen.reportFile ? "\"" + *seen.reportFile + "\"" : "none") << "\n";
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // In one piece: a byte at a time is slow in an unoptimised build.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ToolAllocationFailureTest : public tooltest::FakeHostTest {
protected:
    void SetUp() override
    {
        FakeHostTest::SetUp();
        folder_ = fs::temp_directory_path() / ("chromira-alloc-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        surface_ = (folder_ / "left.srf").string();
    }
    void TearDown() override
    {
        stopWatchingRunAllocations();
        fs::remove_all(folder_);
        FakeHostTest::TearDown();
    }

    fs::path reportPath() const { return folder_ / "left.txt"; }

    // One run scripted by `script` on a fresh surface, with allocation
    // `failAt` failing (0: none).
    Seen run(const std::function<void(FakeHost&)>& script, size_t failAt, bool* failed = nullptr)
    {
        fakeHost().reset();
        scriptSurface(vertexCount, surface_.c_str());
        script(fakeHost());
        fs::remove(reportPath());
        watchRunAllocations(failAt);
        Seen seen;
        seen.result = runTool(fakeHostBind);
        stopWatchingRunAllocations();
        if (failed != nullptr) {
            *failed = runAllocationFailed();
        }
        seen.calls = fakeHost().calls;
        seen.colors = fakeHost().colors;
        if (fs::exists(reportPath())) {
            seen.reportFile = readFile(reportPath());
        }
        return seen;
    }

    // What the user sees when the first allocation fails, then the second,
    // ... up to the undisturbed run, which comes last.
    std::vector<Seen> eachFailure(const std::function<void(FakeHost&)>& script)
    {
        std::vector<Seen> outcomes;
        for (size_t failAt = 1;; ++failAt) {
            bool failed = false;
            Seen seen = run(script, failAt, &failed);
            if (outcomes.empty() || !(outcomes.back() == seen)) {
                outcomes.push_back(seen);
            }
            if (!failed) {
                return outcomes;
            }
        }
    }

    // A run as the user sees it.
    Seen seen(bool result, std::vector<std::string> calls, std::optional<std::string> reportFile = std::nullopt,
        std::vector<int32_t> colors = originalColors(vertexCount)) const
    {
        return Seen {result, std::move(calls), std::move(colors), std::move(reportFile)};
    }

    // The two ways a run ends before its menu: without its records (the run
    // stops after asking for the volume document), or without the menu text.
    std::vector<Seen> endingsBeforeTheMenu() const
    {
        std::vector<std::string> untilSurface = untilMenu();
        untilSurface.pop_back();
        return {seen(false, {untilSurface.begin(), untilSurface.begin() + 3}), seen(false, untilSurface)};
    }

    std::vector<Seen> thenTheMenu(std::vector<Seen> after) const
    {
        std::vector<Seen> all = endingsBeforeTheMenu();
        all.insert(all.end(), after.begin(), after.end());
        return all;
    }

    fs::path folder_;
    std::string surface_;
};

const std::string buildError = logLine("Error while printing current SRF header data to ascii");
const std::string textPrompt =
    "tvGetTextInput(\"Please enter the color in hexadecimals (without 0x)\", \"FFFFFF\", buffer)";
const std::string firstPrompt = "tvGetIntegerInput(\"Please enter the first vertex number of the range\", 0, 0, 99)";
const std::string lastPrompt =
    "tvGetIntegerInput(\"Please enter the last vertex number of the range (inclusive)\", 0, 0, 99)";

TEST_F(ToolAllocationFailureTest, PrintingTheHeader)
{
    const std::string report = expectedReport(surface_);
    EXPECT_THAT(eachFailure([](FakeHost& host) { host.integerAnswers = {2}; }),
        ElementsAreArray(thenTheMenu({
            // No buffer for the report: the error, then the empty text.
            seen(true, afterMenu({buildError, logLine("")})),
            // The whole report, still in its working buffer.
            seen(true, afterMenu({buildError, logLine(report)})),
            seen(true, afterMenu({logLine(report)})),
        })));
}

TEST_F(ToolAllocationFailureTest, WritingTheHeaderFile)
{
    const std::string report = expectedReport(surface_);
    const std::string saved =
        logLine("Header information of file saved to text.\nIt is located in the same folder as the surface file.");
    EXPECT_THAT(eachFailure([](FakeHost& host) { host.integerAnswers = {5}; }),
        ElementsAreArray(thenTheMenu({
            seen(true, afterMenu({buildError, saved}), ""),
            seen(true, afterMenu({buildError, saved}), report),
            // No room for the file's name: no file, and the reason.
            seen(true, afterMenu({logLine("Could not write the header information to a text file: out of memory.")})),
            seen(true, afterMenu({saved}), report),
        })));
}

TEST_F(ToolAllocationFailureTest, PrintingAColourRange)
{
    const std::vector<std::string> printed = {
        firstPrompt, lastPrompt, logLine("Vertex: 1, value: 1001"), logLine("Vertex: 2, value: 1002")};
    EXPECT_THAT(eachFailure([](FakeHost& host) {
        host.integerAnswers = {3, 1, 2};
    }),
        ElementsAreArray(thenTheMenu({seen(true, afterMenu(printed))})));
}

TEST_F(ToolAllocationFailureTest, ConvertingAHexColour)
{
    const std::string entered = logLine("The color entered in hexadecimal format is: 1A");
    const std::string decimal = logLine("The corresponding decimal value is: 26");
    EXPECT_THAT(eachFailure([](FakeHost& host) {
        host.integerAnswers = {4};
        host.textAnswers = {FakeBufferAnswer::entered("1A")};
    }),
        ElementsAreArray(thenTheMenu({
            // Never asked: no answer buffer.
            seen(true, afterMenu({logLine("Not enough memory to ask for a color.")})),
            // A line that cannot be printed is left out; the run goes on.
            seen(true, afterMenu({textPrompt, decimal})),
            seen(true, afterMenu({textPrompt, entered})),
            seen(true, afterMenu({textPrompt, entered, decimal})),
        })));
}

TEST_F(ToolAllocationFailureTest, PaintingAndSaving)
{
    const std::vector<std::string> intro = {
        logLine("Number of vertices: 100"),
        logLine("Current convex components: R: 0.500000, G: 0.250000, B: 0.125000"),
        logLine("Current concave components: R: -0.500000, G: 0.750000, B: 1.000000"),
    };
    const std::vector<std::string> range = {
        "tvMessageBox(\"Please specify the range of vertices that should get a new color (number of vertices: "
        "100)...\")",
        firstPrompt,
        lastPrompt,
    };
    const std::string entered = logLine("The color entered in hexadecimal format is: FF0000");
    const std::string decimal = logLine("The corresponding decimal value is: 16711680");
    const std::vector<std::string> redrawAndAsk = {
        "tvUpdateActiveWindow()", "tvYesNoMessageBox(\"Would you like to save the changes in a SRF file?\")"};
    const std::vector<std::string> save = {"tvGetTalvenorPath(buffer)",
        "tvGetSaveFileName(\"Please enter the new SRF file name\", \"/opt/talvenor/\", \"Surface files (*.srf)\", "
        "buffer)",
        "tvSaveCurrentSRF(\"/data/painted.srf\")"};
    std::vector<int32_t> painted = originalColors(vertexCount);
    for (size_t v = 10; v <= 12; ++v) {
        painted[v] = 0x3FFF0000;
    }
    auto concat = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const std::vector<std::string>& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return afterMenu(all);
    };
    auto introWithout = [&](size_t left_out) {
        std::vector<std::string> lines = intro;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(left_out));
        return lines;
    };
    const Seen whole =
        seen(true, concat({intro, range, {textPrompt, entered, decimal}, redrawAndAsk, save}), std::nullopt, painted);

    EXPECT_THAT(eachFailure([](FakeHost& host) {
        host.integerAnswers = {1, 10, 12};
        host.textAnswers = {FakeBufferAnswer::entered("FF0000")};
        host.yesNoAnswers = {1};
        host.saveNames = {FakeBufferAnswer::entered("/data/painted.srf")};
    }),
        ElementsAreArray(thenTheMenu({
            seen(true, concat({introWithout(0), range, {textPrompt, entered, decimal}, redrawAndAsk, save}),
                std::nullopt, painted),
            seen(true, concat({introWithout(1), range, {textPrompt, entered, decimal}, redrawAndAsk, save}),
                std::nullopt, painted),
            seen(true, concat({introWithout(2), range, {textPrompt, entered, decimal}, redrawAndAsk, save}),
                std::nullopt, painted),
            // The range message still shows, from the library's own buffer.
            whole,
            // No colour can be asked for: nothing is painted, and the run
            // goes on as after a cancelled colour dialog.
            seen(true, concat({intro, range, {logLine("Not enough memory to ask for a color.")}, redrawAndAsk, save})),
            seen(true, concat({intro, range, {textPrompt, decimal}, redrawAndAsk, save}), std::nullopt, painted),
            seen(true, concat({intro, range, {textPrompt, entered}, redrawAndAsk, save}), std::nullopt, painted),
            // Painted, but the save dialog cannot be shown.
            seen(true,
                concat({intro, range, {textPrompt, entered, decimal}, redrawAndAsk,
                    {logLine("Not enough memory to ask for a file name; the surface was not saved.")}}),
                std::nullopt, painted),
            whole,
        })));
}

TEST_F(ToolAllocationFailureTest, NamingTheMissingHostFunctions)
{
    EXPECT_THAT(eachFailure([](FakeHost& host) { host.missing = {"tvGetScene"}; }),
        ElementsAreArray({
            // The line is left out, and the run still stops.
            seen(false, {}),
            seen(false, {logLine("The host lacks functions this plugin needs: tvGetScene")}),
        }));
}

TEST_F(ToolAllocationFailureTest, PrintingAllocatesNothingPerLine)
{
    auto allocationsToPrint = [&](int32_t count) {
        fakeHost().reset();
        scriptSurface(count);
        fakeHost().integerAnswers = {3, 0, count - 1};
        fakeHost().transcriptLimit = 16;
        watchRunAllocations();
        EXPECT_TRUE(runTool(fakeHostBind));
        stopWatchingRunAllocations();
        return runAllocationCount();
    };
    const size_t forOne = allocationsToPrint(1);
    const int32_t million = 1000000;
    EXPECT_EQ(allocationsToPrint(million), forOne);
    EXPECT_EQ(fakeHost().callCount, untilMenu().size() + 2u + static_cast<size_t>(million));
    EXPECT_EQ(fakeHost().lastCall, logLine("Vertex: 999999, value: 1000999"));
}

// The blocks a run hands to no one are released: the surface record of a
// run without a surface, and the report that choice 5 writes (to a file, or
// nowhere when the file cannot be opened). What the host receives is kept.
TEST_F(ToolAllocationFailureTest, BlocksHandedToNoOneAreReleased)
{
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> script;
        size_t releases; // frees of blocks allocated in the run
    };
    const std::string unwritable = (folder_ / "missing" / "left.srf").string();
    const Case cases[] = {
        {"no surface", [](FakeHost& host) { host.surfaceCount = 0; }, 1},
        // The file name's two texts, then the report.
        {"report written", [](FakeHost& host) { host.integerAnswers = {5}; }, 3},
        {"report not written",
            [&](FakeHost& host) {
                scriptSurface(vertexCount, unwritable.c_str());
                host.integerAnswers = {5};
            },
            3},
        {"report logged", [](FakeHost& host) { host.integerAnswers = {2}; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeHost().reset();
        scriptSurface(vertexCount, surface_.c_str());
        c.script(fakeHost());
        watchRunAllocations();
        runTool(fakeHostBind);
        stopWatchingRunAllocations();
        ASSERT_LE(runHeapCallCount(), heapCallCapacity);
        std::vector<void*> allocated;
        size_t releases = 0;
        for (size_t i = 0; i < runHeapCallCount(); ++i) {
            const HeapCall& call = runHeapCalls()[i];
            if (call.function == HeapCall::Free) {
                releases += std::find(allocated.begin(), allocated.end(), call.block) != allocated.end() ? 1 : 0;
            } else if (call.result != nullptr) {
                allocated.push_back(call.result);
            }
        }
        EXPECT_EQ(releases, c.releases);
    }
}

} // namespace
