/*
 * Checks how a hexadecimal text becomes a 32-bit colour number, first in the parser alone and then
 * through the input dialog and menu function 4. The parser sums digit values times powers of 16 in
 * double arithmetic and keeps the low 32 bits as a signed number, so the tables probe both the
 * digit set and the rounding and range limits of that sum. The dialog tests script what the host
 * puts in the text buffer and compare the lines logged afterwards.
 */
#include "tools/hex_color.h"

#include <cstdint>
#include <string>

#include "support/tool_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using tooltest::afterMenu;
using tooltest::logLine;
using tooltest::scriptSurface;

const std::string textPrompt =
    "tvGetTextInput(\"Please enter the color in hexadecimals (without 0x)\", \"FFFFFF\", buffer)";

std::string enteredLine(const std::string& text)
{
    return logLine("The color entered in hexadecimal format is: " + text);
}

// Takes a signed value, so the text FFFFFFFF is logged as -1.
std::string decimalLine(int32_t value)
{
    return logLine("The corresponding decimal value is: " + std::to_string(value));
}

class HexColorTest : public tooltest::FakeHostTest {
protected:
    void SetUp() override
    {
        FakeHostTest::SetUp();
        // Tests that call the dialog directly do not pass through runTool, which does its own
        // binding, so the host functions must be bound here.
        ASSERT_TRUE(fakeHostBind());
    }
};

struct HexCase {
    std::string text;
    int32_t value;
};

// A character that is no digit counts as zero but keeps its place: "1 A" is 1*256 + 0*16 + 10 =
// 266, and "Fa" is 15*16 + 0 = 240 because small letters are no digits. In "0x1A" the x adds
// nothing, which leaves 26. "100000000" is 2^32, whose low 32 bits are 0.
const HexCase workedExamples[] = {
    {"FFFFFF", 16777215}, {"ff", 0}, {"1A", 26}, {"Fa", 240}, {"1 A", 266}, {"#FF0000", 16711680}, {"0x1A", 26},
    {"7FFFFFFF", 2147483647}, {"80000000", INT32_MIN}, {"FFFFFFFF", -1}, {"100000000", 0}, {"", 0},
    {"20000000000001", 0}, // 2^53 + 1 rounds to 2^53
};

TEST_F(HexColorTest, FunctionFourConvertsTheWorkedExamples)
{
    for (const HexCase& c : workedExamples) {
        SCOPED_TRACE("\"" + c.text + "\"");
        // Tests the parser without the host first, so a failure shows whether the arithmetic or
        // the path through the menu is at fault.
        EXPECT_EQ(parseHexColor(c.text.c_str()), c.value);

        fakeHost().reset();
        scriptSurface(100);
        fakeHost().integerAnswers = {4};
        fakeHost().textAnswers = {FakeBufferAnswer::entered(c.text)};
        EXPECT_TRUE(runTool(fakeHostBind));
        EXPECT_THAT(calls(), ElementsAreArray(afterMenu({textPrompt, enteredLine(c.text), decimalLine(c.value)})));
    }
}

// Every digit's value, and the edges of the two digit runs: '/' and ':'
// around 0-9, '@' and 'G' around A-F (and the small letters, no digits).
TEST_F(HexColorTest, EveryDigitAndTheEdgesOfTheDigitRuns)
{
    // The two-character cases show that a character just outside a run still holds its place: "9/"
    // is 9*16 = 144, while "@A" is 10.
    const HexCase cases[] = {
        {"0", 0},
        {"1", 1},
        {"2", 2},
        {"3", 3},
        {"4", 4},
        {"5", 5},
        {"6", 6},
        {"7", 7},
        {"8", 8},
        {"9", 9},
        {"A", 10},
        {"B", 11},
        {"C", 12},
        {"D", 13},
        {"E", 14},
        {"F", 15},
        {"99", 153},
        {"9A", 154},
        {"A9", 169},
        {"90", 144},
        {"09", 9},
        {"AF", 175},
        {"FA", 250},
        {"F0", 240},
        // 16 characters: adding the 1's weight 2^56 rounds the low bits to a
        // multiple of 8, so ...CDEF reads as ...CDF0.
        {"0123456789ABCDEF", static_cast<int32_t>(0x89ABCDF0u)},
        {"123456789ABCD", static_cast<int32_t>(0x6789ABCDu)},
        {"01234567", 0x01234567},
        {"89ABCDEF", static_cast<int32_t>(0x89ABCDEFu)},
        {"FEDCBA98", static_cast<int32_t>(0xFEDCBA98u)},
        {"76543210", 0x76543210},
        {"/", 0},
        {":", 0},
        {"@", 0},
        {"G", 0},
        {"`", 0},
        {"a", 0},
        {"f", 0},
        {"g", 0},
        {"9/", 144},
        {"9:", 144},
        {"@A", 10},
        {"GF", 15},
        {"A@", 160},
        {"FG", 240},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(parseHexColor(c.text.c_str()), c.value);
    }
}

TEST_F(HexColorTest, LongTextsFollowTheDoubleArithmetic)
{
    // A sum of 2^63 or more gives 0; below that the low 32 bits count, so 2^63 - 1024 ends in
    // FFFFFC00, which is -1024. The case with 300 leading zeros guards the infinite weights: zero
    // times infinity would be NaN and spoil the sum, so the result has to stay 26.
    const HexCase cases[] = {
        {"FFFFFFFFFFFFF", -1},              // 13 characters: still exact
        {"20000000000003", 4},              // 2^53 + 3 rounds to 2^53 + 4 (ties to even)
        {"7FFFFFFFFFFFFC00", -1024},        // just below 2^63
        {"8" + std::string(15, '0'), 0},    // 2^63 exactly
        {"FFFFFFFFFFFFFFFF", 0},            // above 2^63
        {"1" + std::string(255, '0'), 0},   // 16^255, the largest finite weight
        {"1" + std::string(299, '0'), 0},   // beyond: an infinite weight
        {std::string(300, '0') + "1A", 26}, // zeros at every position add nothing
        {std::string(255, 'F'), 0},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHexColor(c.text.c_str()), c.value);
    }
}

TEST_F(HexColorTest, ConfirmingTheDefaultLogsBothLinesAndReturnsTheValue)
{
    fakeHost().textAnswers = {FakeBufferAnswer::entered("FFFFFF")};
    EXPECT_EQ(hexColorDialog(), 16777215);
    EXPECT_THAT(calls(), ElementsAre(textPrompt, enteredLine("FFFFFF"), decimalLine(16777215)));
}

// hexColorDialog returns 0 on cancel, the same as for an entered black. A caller that must tell
// them apart uses askHexColor, which returns false.
TEST_F(HexColorTest, CancellingLogsNothing)
{
    for (int result : {0, -1}) {
        SCOPED_TRACE(result);
        fakeHost().reset();
        fakeHost().textAnswers = {FakeBufferAnswer::cancelled(result)};
        EXPECT_EQ(hexColorDialog(), 0);
        EXPECT_THAT(calls(), ElementsAre(textPrompt));

        // The shared dialog tells its callers that nothing was entered.
        fakeHost().reset();
        fakeHost().textAnswers = {FakeBufferAnswer::cancelled(result)};
        // An arbitrary starting value that shows the output is left untouched on cancel.
        int32_t color = 1234;
        EXPECT_FALSE(askHexColor(&color));
        EXPECT_EQ(color, 1234);
        EXPECT_THAT(calls(), ElementsAre(textPrompt));
    }
}

TEST_F(HexColorTest, AnEnteredValueIsStored)
{
    fakeHost().textAnswers = {FakeBufferAnswer::entered("1A")};
    int32_t color = 1234;
    EXPECT_TRUE(askHexColor(&color));
    EXPECT_EQ(color, 26);
}

TEST_F(HexColorTest, TheAnswerEndsInsideItsBuffer)
{
    // A host that fills all 256 bytes without a terminator: the text read
    // is the first 255 of them (whose sum passes 2^63, hence 0).
    fakeHost().textAnswers = {FakeBufferAnswer::unterminated('1')};
    EXPECT_EQ(hexColorDialog(), 0);
    EXPECT_THAT(calls(), ElementsAre(textPrompt, enteredLine(std::string(255, '1')), decimalLine(0)));
}

// Both lines are still logged, so this counts as an entered text and not as a cancel. The buffer
// must hold an empty text before the host is asked, or leftover bytes would be read as the answer.
TEST_F(HexColorTest, AnAnswerTheHostLeftUnwrittenReadsAsEmpty)
{
    fakeHost().textAnswers = {FakeBufferAnswer::silent()};
    EXPECT_EQ(hexColorDialog(), 0);
    EXPECT_THAT(calls(), ElementsAre(textPrompt, enteredLine(""), decimalLine(0)));
}

} // namespace
