/*
 * Runs the host's text dialogs on scripted answers and checks the number returned, the buffer
 * filled and the text printed. ScriptedDialogs joins an input and an output stream to one
 * DialogInput, from which the dialogs take their answers line by line. Several dialogs on one
 * object therefore share the answers in order, and a refused answer uses up its line before the
 * question is put again. When the lines run out, the dialog is cancelled.
 */
#include "host/dialogs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>

namespace {

using namespace talvenor;

// Dialogs answered from `answers`, as from a file: answers are echoed.
struct ScriptedDialogs {
    // DialogInput works on `in` and `out`, and members are built in the order they are declared,
    // so both streams have to stay above `input`.
    explicit ScriptedDialogs(const std::string& answers, bool echo = true) : in(answers), input(in, out, echo) { }
    std::istringstream in;
    std::ostringstream out;
    DialogInput input;
};

struct IntegerCase {
    const char* answers;
    int lowest;
    int highest;
    int result;
};

TEST(AskInteger, AsksAgainUntilANumberInRangeAndCancelsBelowTheRange)
{
    // In the sixth row 0 and 6 are out of range and "abc" and "2x" are no whole numbers, so the
    // fifth answer, 4, is returned. The twenty-digit number must be refused and not wrapped into
    // an int. A cancelled dialog gives lowest minus one, which is 0 for the range 1 to 5.
    const IntegerCase cases[] = {
        {"3\n", 1, 5, 3},
        {"1\n", 1, 5, 1},
        {"5\n", 1, 5, 5},
        {"  4 \r\n", 1, 5, 4},
        {"+2\n", 1, 5, 2},
        {"0\n6\nabc\n2x\n4\n", 1, 5, 4},
        {"99999999999999999999\n-1\n40961\n", 0, 40961, 40961},
        {"\n3\n", 1, 5, 0},   // an empty answer cancels
        {"   \n", 0, 99, -1}, // so does a blank one
        {"", 1, 5, 0},        // end of input
        {"7\n", 1, 5, 0},     // end of input after a refused answer
        {"0\n", 0, -1, -1},   // an empty range accepts nothing
        {"-5\n", -10, -1, -5},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.answers);
        ScriptedDialogs dialogs(c.answers);
        EXPECT_EQ(askInteger(dialogs.input, "Pick", c.lowest, c.lowest, c.highest), c.result);
    }
}

TEST(AskInteger, ShowsThePromptAsTextWithTheRangeAndEchoesTheAnswers)
{
    ScriptedDialogs dialogs("9\n2\n");
    EXPECT_EQ(askInteger(dialogs.input, "Choose:<P>1: one <BR>2: two <BR>", 1, 1, 2), 2);
    // <P> becomes an empty line and <BR> a line end, and the last <BR> adds no empty line of its
    // own. The refused 9 is reported before the question is put again.
    EXPECT_EQ(dialogs.out.str(), "+-- Input -------------------------------------------------------\n"
                                 "| Choose:\n"
                                 "|\n"
                                 "| 1: one\n"
                                 "| 2: two\n"
                                 "+-- Enter a whole number from 1 to 2 (an empty line cancels): 9\n"
                                 "|   \"9\" is not a whole number from 1 to 2.\n"
                                 "+-- Enter a whole number from 1 to 2 (an empty line cancels): 2\n");
}

TEST(AskInteger, DoesNotEchoWhatATerminalShowsItself)
{
    ScriptedDialogs dialogs("2\n", false);
    EXPECT_EQ(askInteger(dialogs.input, "p", 1, 1, 2), 2);
    // The range in the prompt contains a 2 as well, so the search includes the text just before
    // the answer.
    EXPECT_EQ(dialogs.out.str().find("cancels): 2"), std::string::npos);
}

TEST(CancelledInteger, IsBelowTheRangeWheneverOneCanBe)
{
    // Below INT_MIN there is no int, so the value moves to highest plus one: 5 gives 6. Over the
    // full int range no value is left outside, and the 0 cannot be told from an entered 0.
    EXPECT_EQ(cancelledInteger(1, 5), 0);
    EXPECT_EQ(cancelledInteger(0, 40961), -1);
    EXPECT_EQ(cancelledInteger(INT_MIN, 5), 6);
    EXPECT_EQ(cancelledInteger(INT_MIN, INT_MAX), 0);
}

TEST(Dialogs, OnceTheInputHasEndedEveryDialogCancels)
{
    ScriptedDialogs dialogs("4\n");
    EXPECT_EQ(askInteger(dialogs.input, "a", 1, 1, 5), 4);
    EXPECT_EQ(askInteger(dialogs.input, "b", 1, 1, 5), 0);
    // The marker text shows that a cancelled dialog writes nothing into the caller's buffer.
    char buffer[hostBufferSize] = "untouched";
    EXPECT_EQ(askText(dialogs.input, "c", "FFFFFF", buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(askYesNo(dialogs.input, "d"), 0);
    EXPECT_EQ(askSaveFileName(dialogs.input, "e", "/f", "*.srf", buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_NE(dialogs.out.str().find("(end of input)"), std::string::npos);
}

TEST(AskText, AnEmptyAnswerTakesTheOfferedTextAndOthersAreKeptExactly)
{
    struct TextCase {
        const char* answers;
        const char* result;
    };
    // Only the line end goes, a carriage return included; the spaces around "1 A" stay, whereas
    // askInteger ignores them.
    const TextCase cases[] = {
        {"\n", "FFFFFF"}, {"1A2B3C\n", "1A2B3C"}, {" 1 A \r\n", " 1 A "},
        {"#ff0000", "#ff0000"}, // the last line may lack its line end
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.answers);
        ScriptedDialogs dialogs(c.answers);
        char buffer[hostBufferSize];
        EXPECT_EQ(askText(dialogs.input, "Colour", "FFFFFF", buffer), 1);
        EXPECT_STREQ(buffer, c.result);
    }
}

TEST(AskText, NeverWritesMoreThanTheBufferHolds)
{
    // 255 characters and the terminator fill the buffer; 256 leave no room for it, so the first
    // answer is refused and the second taken.
    std::string longest(hostBufferSize - 1, 'A');
    std::string tooLong(hostBufferSize, 'B');
    ScriptedDialogs dialogs(tooLong + "\n" + longest + "\n");
    // The 16 extra bytes are filled with 'x', so a write just past the buffer's 256 would show at
    // index 256.
    char buffer[hostBufferSize + 16];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(askText(dialogs.input, "Colour", "FFFFFF", buffer), 1);
    EXPECT_EQ(std::string(buffer), longest);
    EXPECT_EQ(buffer[hostBufferSize], 'x');
    EXPECT_NE(dialogs.out.str().find("longer than 255 characters"), std::string::npos);

    // An offered text that is too long is cut, not overrun.
    ScriptedDialogs offered("\n");
    // Refilled so that the earlier answer and its terminator cannot pass for this result.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(askText(offered.input, "Colour", tooLong.c_str(), buffer), 1);
    EXPECT_EQ(strlen(buffer), hostBufferSize - 1);
    EXPECT_EQ(buffer[hostBufferSize], 'x');
}

TEST(AskYesNo, YesOnlyForYesAndAsksAgainOnNonsense)
{
    struct YesNoCase {
        const char* answers;
        int result;
    };
    // In the last row "sure" is refused and the empty line after it means no.
    const YesNoCase cases[] = {
        {"y\n", 1},
        {"Yes\n", 1},
        {" YES \n", 1},
        {"n\n", 0},
        {"no\n", 0},
        {"\n", 0},
        {"", 0},
        {"maybe\ny\n", 1},
        {"sure\n\n", 0},
    };
    for (const YesNoCase& c : cases) {
        SCOPED_TRACE(c.answers);
        ScriptedDialogs dialogs(c.answers);
        EXPECT_EQ(askYesNo(dialogs.input, "Save?"), c.result);
    }
    ScriptedDialogs shown("y\n");
    askYesNo(shown.input, "Run again?");
    EXPECT_EQ(shown.out.str(), "+-- Run again? [y/N]: y\n");
}

TEST(AskSaveFileName, ShowsFolderFilterAndFormatAndTakesARelativeNameFromTheFolderShown)
{
    ScriptedDialogs dialogs("  out/painted.ply \n");
    char buffer[hostBufferSize];
    EXPECT_EQ(askSaveFileName(dialogs.input, "Please enter the new SRF file name", "/opt/talvenor",
                  "Surface files (*.srf)", buffer),
        1);
    EXPECT_STREQ(buffer, "/opt/talvenor/out/painted.ply");
    EXPECT_NE(dialogs.out.str().find("| Folder: /opt/talvenor\n| Files: Surface files (*.srf)\n"
                                     "| The file is written as binary PLY, whatever its extension.\n"
                                     "| A name without a folder, or with a relative one, is saved in that folder.\n"),
        std::string::npos)
        << dialogs.out.str();

    struct Named {
        const char* folder;
        const char* typed;
        const char* chosen;
    };
    // The folder gets a separator only where it lacks one, ".." is kept as typed, an absolute name
    // ignores the folder, and an empty folder adds nothing.
    const Named names[] = {
        {"/opt/talvenor/", "painted.ply", "/opt/talvenor/painted.ply"},
        {"/opt/talvenor", "../painted.ply", "/opt/talvenor/../painted.ply"},
        {"/opt/talvenor", "/home/me/painted.ply", "/home/me/painted.ply"},
        {"", "painted.ply", "painted.ply"},
    };
    for (const Named& n : names) {
        SCOPED_TRACE(n.typed);
        ScriptedDialogs named(std::string(n.typed) + "\n");
        EXPECT_EQ(askSaveFileName(named.input, "t", n.folder, "*", buffer), 1);
        EXPECT_STREQ(buffer, n.chosen);
    }

    // An empty line cancels here, while in askText it takes the offered text.
    ScriptedDialogs cancelled("\nnot read\n");
    strcpy(buffer, "untouched");
    EXPECT_EQ(askSaveFileName(cancelled.input, "t", "/", "*", buffer), 0);
    EXPECT_STREQ(buffer, "untouched");

    ScriptedDialogs tooLong(std::string(300, 'n') + "\nshort.ply\n");
    EXPECT_EQ(askSaveFileName(tooLong.input, "t", "/", "*", buffer), 1);
    EXPECT_STREQ(buffer, "/short.ply");

    // A name that fits only without the folder is asked for again.
    std::string folder(200, 'f');
    // Folder, separator and name make 200 + 1 + 60 = 261 characters, over 255; with "short.ply"
    // they make 210.
    ScriptedDialogs tooLongInFolder(std::string(60, 'n') + "\nshort.ply\n");
    EXPECT_EQ(askSaveFileName(tooLongInFolder.input, "t", folder.c_str(), "*", buffer), 1);
    EXPECT_EQ(std::string(buffer), folder + "/short.ply");
    EXPECT_NE(
        tooLongInFolder.out.str().find("With its folder the name is longer than 255 characters"), std::string::npos);
}

} // namespace
