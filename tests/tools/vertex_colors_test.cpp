/*
 * Checks the tool's two vertex colour functions, 1 for painting a range and 3 for printing one,
 * against a scripted fake host. Each test loads the host with a surface and queued answers, runs
 * the tool through fakeHostBind, then compares the full ordered list of host calls with an
 * expected one. The painting tests mostly compare the host's colour array as well. The fake host
 * is shared state that outlives a run, so loops reset it before scripting a case, and the helpers
 * build the expected call lists from common pieces.
 */
#include "tools/vertex_colors.h"

#include <cstdint>
#include <string>
#include <vector>

#include "support/tool_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using tooltest::afterMenu;
using tooltest::logLine;
using tooltest::originalColors;
using tooltest::scriptSurface;

// Expected calls are compared as whole strings, so a change in the tool's wording, default text or
// argument order fails the tests that use this line.
const std::string textPrompt =
    "tvGetTextInput(\"Please enter the color in hexadecimals (without 0x)\", \"FFFFFF\", buffer)";
const std::string savePrompt = "tvYesNoMessageBox(\"Would you like to save the changes in a SRF file?\")";
const std::string noVertexColors = logLine("The current surface has no vertex colors.");

// `highest` is the last valid vertex number, not the count: a surface of 100 vertices gives 99.
std::string firstPrompt(int highest)
{
    return "tvGetIntegerInput(\"Please enter the first vertex number of the range\", 0, 0, " + std::to_string(highest) +
           ")";
}

std::string lastPrompt(int highest)
{
    return "tvGetIntegerInput(\"Please enter the last vertex number of the range (inclusive)\", 0, 0, " +
           std::to_string(highest) + ")";
}

// `path` is the text the tool read back from tvGetTalvenorPath, which is why that call comes just
// before this one in the expected lists.
std::string saveDialog(const std::string& path)
{
    return "tvGetSaveFileName(\"Please enter the new SRF file name\", " + fakeHostQuote(path.c_str()) +
           ", \"Surface files (*.srf)\", buffer)";
}

// Function 1 on scriptSurface(100) up to its range prompts.
std::vector<std::string> paintingUntilRange()
{
    // The tool asks for both numbers before it judges either, so this prefix also fits runs that
    // are then refused for a bad range.
    return {
        logLine("Number of vertices: 100"),
        logLine("Current convex components: R: 0.500000, G: 0.250000, B: 0.125000"),
        logLine("Current concave components: R: -0.500000, G: 0.750000, B: 1.000000"),
        "tvMessageBox(\"Please specify the range of vertices that should get a new color (number of vertices: "
        "100)...\")",
        firstPrompt(99),
        lastPrompt(99),
    };
}

// paintingUntilRange(), the colour dialog for `code`, the redraw, the save
// question, then `rest`.
std::vector<std::string> painting(const std::string& code, int32_t value, const std::vector<std::string>& rest)
{
    // `value` is the colour as a signed 32-bit number, so code FFFFFFFF is expected to log -1.
    // `rest` is empty when the save question is answered with no.
    std::vector<std::string> lines = paintingUntilRange();
    lines.insert(lines.end(), {textPrompt, logLine("The color entered in hexadecimal format is: " + code),
                                  logLine("The corresponding decimal value is: " + std::to_string(value)),
                                  "tvUpdateActiveWindow()", savePrompt});
    lines.insert(lines.end(), rest.begin(), rest.end());
    return afterMenu(lines);
}

class VertexColorsTest : public tooltest::FakeHostTest {
protected:
    // Scripts a run of function `choice` on a surface of 100 vertices over
    // the range first..last.
    static void scriptRange(int choice, int first, int last)
    {
        // The integer answers are used up in order: the menu choice first, then the two range
        // prompts.
        scriptSurface(100);
        fakeHost().integerAnswers = {choice, first, last};
    }

    // Leaves the save question unscripted. Tests that don't set yesNoAnswers expect no calls after
    // it, so that counts as a no.
    static void scriptPainting(int first, int last, const std::string& code)
    {
        scriptRange(1, first, last);
        fakeHost().textAnswers = {FakeBufferAnswer::entered(code)};
    }

    // The range is inclusive, and a `last` below `first` returns the original colours untouched.
    // Numbers index the vector directly, so callers must keep a non-empty range within 0 to 99.
    static std::vector<int32_t> paintedColors(int first, int last, int32_t value)
    {
        std::vector<int32_t> colors = originalColors(100);
        for (int v = first; v <= last; ++v) {
            colors[static_cast<size_t>(v)] = value;
        }
        return colors;
    }
};

TEST_F(VertexColorsTest, PaintingFollowsItsCallOrderForEachSaveAnswer)
{
    struct Case {
        const char* name;
        // Zero means no; other values, negative ones included, mean yes.
        int yes;
        std::deque<FakeBufferAnswer> saveNames;
        std::vector<std::string> rest;
    };
    const Case cases[] = {
        {"saved", 1, {FakeBufferAnswer::entered("/data/painted.srf")},
            {"tvGetTalvenorPath(buffer)", saveDialog("/opt/talvenor/"), "tvSaveCurrentSRF(\"/data/painted.srf\")"}},
        {"file dialog cancelled",
            -3, // any non-zero answer is a yes
            {FakeBufferAnswer::cancelled(-1)}, {"tvGetTalvenorPath(buffer)", saveDialog("/opt/talvenor/")}},
        {"not saved", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the scripting: recorded calls and painted colours would otherwise carry
        // over from the previous case.
        fakeHost().reset();
        scriptPainting(0, 2, "FFFFFF");
        fakeHost().yesNoAnswers = {c.yes};
        fakeHost().saveNames = c.saveNames;
        EXPECT_TRUE(runTool(fakeHostBind));
        EXPECT_THAT(calls(), ElementsAreArray(painting("FFFFFF", 16777215, c.rest)));
        // The colours stay changed in the host's surface whatever was saved.
        EXPECT_THAT(fakeHost().colors, ElementsAreArray(paintedColors(0, 2, 0x3FFFFFFF)));
    }
}

TEST_F(VertexColorsTest, StoredValuesAreTheBasePlusTheColourNumber)
{
    // The stored value is 0x3F000000 plus the entered number, modulo 2^32. For example, 0x3F000000
    // + 0xFFFFFF = 0x3FFFFFFF, while adding 0xFFFFFFFF gives 0x3EFFFFFF, one below the base.
    struct Case {
        const char* code;
        int32_t value;
        uint32_t stored;
    };
    const Case cases[] = {
        {"FFFFFF", 16777215, 0x3FFFFFFFu}, {"000000", 0, 0x3F000000u},
        {"1000000", 0x1000000, 0x40000000u},    // carries into the top byte
        {"FFFFFFFF", -1, 0x3EFFFFFFu},          // wraps around 32 bits
        {"C1000000", -1056964608, 0x00000000u}, // sums to exactly 2^32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        fakeHost().reset();
        // A range in the middle of the surface leaves unpainted neighbours on both sides, so
        // painting one vertex too many at either end would show.
        scriptPainting(10, 12, c.code);
        EXPECT_TRUE(runTool(fakeHostBind));
        EXPECT_THAT(calls(), ElementsAreArray(painting(c.code, c.value, {})));
        EXPECT_THAT(fakeHost().colors, ElementsAreArray(paintedColors(10, 12, static_cast<int32_t>(c.stored))));
    }
}

TEST_F(VertexColorsTest, RangesInsideTheSurface)
{
    struct Case {
        int first;
        int last;
    };
    // The whole surface, the last vertex alone, the first alone, one in the middle, and a reversed
    // range.
    const Case cases[] = {{0, 99}, {99, 99}, {0, 0}, {42, 42}, {50, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        // Function 1 paints exactly the range; a last number below the first
        // paints nothing but still redraws and asks to save.
        fakeHost().reset();
        scriptPainting(c.first, c.last, "FFFFFF");
        EXPECT_TRUE(runTool(fakeHostBind));
        EXPECT_THAT(calls(), ElementsAreArray(painting("FFFFFF", 16777215, {})));
        EXPECT_THAT(fakeHost().colors, ElementsAreArray(paintedColors(c.first, c.last, 0x3FFFFFFF)));

        // Function 3 logs exactly the range.
        fakeHost().reset();
        scriptRange(3, c.first, c.last);
        EXPECT_TRUE(runTool(fakeHostBind));
        std::vector<std::string> expected = {firstPrompt(99), lastPrompt(99)};
        for (int v = c.first; v <= c.last; ++v) {
            // An unpainted vertex v holds 1000 + v, so each printed line shows which vertex its
            // value was read from. For the reversed range 50..10 the loop adds nothing and only
            // the prompts are expected.
            expected.push_back(logLine("Vertex: " + std::to_string(v) + ", value: " + std::to_string(1000 + v)));
        }
        EXPECT_THAT(calls(), ElementsAreArray(afterMenu(expected)));
    }
}

TEST_F(VertexColorsTest, PrintingShowsWhatPaintingStored)
{
    scriptPainting(0, 2, "FFFFFF");
    EXPECT_TRUE(runTool(fakeHostBind));
    // Clears only the recorded calls. A full reset would also drop the painted colours that the
    // second run has to print: 0x3FFFFFFF, which is 1073741823 in decimal.
    fakeHost().calls.clear();
    fakeHost().integerAnswers = {3, 0, 2};
    EXPECT_TRUE(runTool(fakeHostBind));
    EXPECT_THAT(
        calls(), ElementsAreArray(afterMenu({firstPrompt(99), lastPrompt(99), logLine("Vertex: 0, value: 1073741823"),
                     logLine("Vertex: 1, value: 1073741823"), logLine("Vertex: 2, value: 1073741823")})));
}

TEST_F(VertexColorsTest, PrintingShowsStoredValuesAsSignedNumbers)
{
    scriptRange(3, 4, 5);
    // Set after scriptRange, which puts the surface in place. Printed as unsigned, these two would
    // read 4294967295 and 2147483648.
    fakeHost().colors[4] = -1;
    fakeHost().colors[5] = INT32_MIN;
    EXPECT_TRUE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu({firstPrompt(99), lastPrompt(99), logLine("Vertex: 4, value: -1"),
                             logLine("Vertex: 5, value: -2147483648")})));
}

TEST_F(VertexColorsTest, ACancelledColourDialogPaintsNothingAndStillRedrawsAndOffersToSave)
{
    struct Case {
        const char* name;
        int cancelResult; // what the host returns for the cancelled dialog
        int yes;
        std::deque<FakeBufferAnswer> saveNames;
        std::vector<std::string> rest;
    };
    const Case cases[] = {
        {"saved", 0, 1, {FakeBufferAnswer::entered("/data/unchanged.srf")},
            {"tvGetTalvenorPath(buffer)", saveDialog("/opt/talvenor/"), "tvSaveCurrentSRF(\"/data/unchanged.srf\")"}},
        {"file dialog cancelled", -1, 1, {FakeBufferAnswer::cancelled()},
            {"tvGetTalvenorPath(buffer)", saveDialog("/opt/talvenor/")}},
        {"not saved", 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeHost().reset();
        // Covers all 100 vertices, so a colour written anywhere despite the cancel would show up
        // in the comparison.
        scriptRange(1, 0, 99);
        // Both 0 and -1 count as a cancel, so the tool must not take a non-zero result here for an
        // entered colour.
        fakeHost().textAnswers = {FakeBufferAnswer::cancelled(c.cancelResult)};
        fakeHost().yesNoAnswers = {c.yes};
        fakeHost().saveNames = c.saveNames;
        EXPECT_TRUE(runTool(fakeHostBind));
        // Nothing logged for the cancel itself.
        std::vector<std::string> expected = paintingUntilRange();
        expected.insert(expected.end(), {textPrompt, "tvUpdateActiveWindow()", savePrompt});
        expected.insert(expected.end(), c.rest.begin(), c.rest.end());
        EXPECT_THAT(calls(), ElementsAreArray(afterMenu(expected)));
        EXPECT_THAT(fakeHost().colors, ElementsAreArray(originalColors(100)));
    }
}

TEST_F(VertexColorsTest, VertexNumbersOutsideTheSurfaceChangeAndPrintNothing)
{
    struct Case {
        int first;
        int last;
        // The number the message names. The first number is checked before the last, so -5..200
        // names -5, while 0..100 names 100 because only its last number is out of range.
        int named;
    };
    const Case cases[] = {
        {120, 5, 120},
        {5, 120, 120},
        {-1, 3, -1},
        {3, -1, -1},
        {100, 100, 100},
        {-5, 200, -5},
        {0, 100, 100},
        {INT32_MIN, INT32_MAX, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        const std::string outside =
            "Vertex number " + std::to_string(c.named) + " is outside the range 0 to 99; nothing ";

        // Both numbers are asked for; then no colour, no redraw, no save.
        fakeHost().reset();
        // A colour is scripted although it should not be asked for: if the check let a bad range
        // through, the colour prompt would appear among the calls.
        scriptPainting(c.first, c.last, "FFFFFF");
        EXPECT_TRUE(runTool(fakeHostBind));
        std::vector<std::string> expected = paintingUntilRange();
        expected.push_back(logLine(outside + "changed."));
        EXPECT_THAT(calls(), ElementsAreArray(afterMenu(expected)));
        EXPECT_THAT(fakeHost().colors, ElementsAreArray(originalColors(100)));

        fakeHost().reset();
        scriptRange(3, c.first, c.last);
        EXPECT_TRUE(runTool(fakeHostBind));
        EXPECT_THAT(
            calls(), ElementsAreArray(afterMenu({firstPrompt(99), lastPrompt(99), logLine(outside + "printed.")})));
    }
}

TEST_F(VertexColorsTest, ACancelledRangePromptChangesNothing)
{
    // This host answers a cancelled prompt with -1.
    scriptSurface(100);
    // Only the menu choice is queued, so both range prompts fall back to integerWhenEmpty. The
    // tool has no separate cancel path here: -1 is refused as an ordinary number outside the
    // surface.
    fakeHost().integerAnswers = {1};
    fakeHost().integerWhenEmpty = -1;
    EXPECT_TRUE(runTool(fakeHostBind));
    std::vector<std::string> expected = paintingUntilRange();
    expected.push_back(logLine("Vertex number -1 is outside the range 0 to 99; nothing changed."));
    EXPECT_THAT(calls(), ElementsAreArray(afterMenu(expected)));
}

TEST_F(VertexColorsTest, ASurfaceWithoutColoursEndsBothFunctionsAtOnce)
{
    struct Case {
        const char* name;
        int32_t numVertices;
        bool nullColors;
    };
    const Case cases[] = {
        {"no vertices", 0, false},
        {"negative count", -5, false},
        {"null colour array", 100, true},
    };
    for (const Case& c : cases) {
        for (int choice : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", function " + std::to_string(choice));
            fakeHost().reset();
            scriptRange(choice, 0, 0);
            // Overrides the count of 100 that scriptRange has just set, so it has to follow that
            // call. The null array case keeps 100, which shows that a positive count alone is not
            // enough.
            fakeHost().header.numVertices = c.numVertices;
            fakeHost().nullColorArray = c.nullColors;
            EXPECT_TRUE(runTool(fakeHostBind));
            EXPECT_THAT(calls(), ElementsAreArray(afterMenu({noVertexColors})));
        }
    }
}

TEST_F(VertexColorsTest, HostFilledBuffersEndInsideThemselves)
{
    // Path and name filled to the last byte without a terminator: both are
    // read as their first 255 bytes.
    scriptPainting(0, 0, "FFFFFF");
    // A yes is needed to get as far as the path and file name buffers, which this test is about.
    fakeHost().yesNoAnswers = {1};
    fakeHost().talvenorPath = FakeBufferAnswer::unterminated('p');
    fakeHost().saveNames = {FakeBufferAnswer::unterminated('n')};
    EXPECT_TRUE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAreArray(painting("FFFFFF", 16777215,
                             {"tvGetTalvenorPath(buffer)", saveDialog(std::string(255, 'p')),
                                 "tvSaveCurrentSRF(\"" + std::string(255, 'n') + "\")"})));
}

TEST_F(VertexColorsTest, HostBuffersLeftUnwrittenReadAsEmpty)
{
    scriptPainting(0, 0, "FFFFFF");
    fakeHost().yesNoAnswers = {1};
    fakeHost().talvenorPath = FakeBufferAnswer::silent();
    // The save goes ahead with whatever the buffer holds, so leftover bytes in it would appear in
    // the tvSaveCurrentSRF call.
    fakeHost().saveNames = {FakeBufferAnswer::silent(1)};
    EXPECT_TRUE(runTool(fakeHostBind));
    EXPECT_THAT(calls(), ElementsAreArray(painting("FFFFFF", 16777215,
                             {"tvGetTalvenorPath(buffer)", saveDialog(""), "tvSaveCurrentSRF(\"\")"})));
}

} // namespace
