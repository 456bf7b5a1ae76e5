/*
 * Runs the terminal dialogs for whole numbers, texts, yes or no and file names against string
 * streams and compares results, screen text and reported problems. The dialogs take their answers
 * from a DialogInput, so several dialogs in one test use up successive lines of the same input and
 * share its state. That input works in two modes: at a terminal a refused answer is asked for
 * again, while in a script it ends the session and later dialogs cancel. A cancelled dialog leaves
 * the caller's buffer as it was, which the tests see by filling it beforehand.
 */
#include "host/terminal/dialogs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <ios>
#include <streambuf>
#include <cstring>
#include <sstream>
#include <string>

namespace {

using namespace talvenor;

// Dialogs answered from `answers`, as from a file (scripted: answers are
// echoed and a refused one ends the session) or, with `scripted` false, as
// typed at a terminal (a refused answer is asked for again).
struct ScriptedDialogs {
    explicit ScriptedDialogs(const std::string& answers, bool scripted = true)
        : in(answers), input(in, out, scripted, "answers.txt", &problems)
    {
    }
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream problems;
    // Must stay the last member: members are built in the order they are declared, and this one is
    // given the three streams above.
    DialogInput input;
};

// At a terminal, as typed.
struct TerminalDialogs : ScriptedDialogs {
    explicit TerminalDialogs(const std::string& answers) : ScriptedDialogs(answers, false) { }
};

struct IntegerCase {
    const char* answers;
    int lowest;
    int highest;
    // The number accepted, or on cancelling the value just outside the range: 0 for 1 to 5, -1 for
    // 0 to 99.
    int result;
};

TEST(AskInteger, AtATerminalAsksAgainUntilANumberInRangeAndCancelsBelowTheRange)
{
    // In the sixth case 0 and 6 lie outside 1 to 5, abc is no number and 2x has a letter after its
    // digit, so the fifth answer, 4, is the one taken. In the next case the first answer has
    // twenty digits, too many for an int, and must be refused rather than wrap round into the
    // range.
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
        TerminalDialogs dialogs(c.answers);
        // The lowest value is passed twice, yet an empty answer to 1 to 5 gives 0 and not 1: it
        // cancels instead of taking a value offered.
        EXPECT_EQ(askInteger(dialogs.input, "Pick", c.lowest, c.lowest, c.highest), c.result);
        EXPECT_FALSE(dialogs.input.scriptRefused());
        EXPECT_EQ(dialogs.problems.str(), "");
    }
}

TEST(AskInteger, ShowsThePromptAsTextWithTheRangeAndEchoesTheAnswers)
{
    // Blanks and the tab are trimmed before the echo, so the last line ends in a bare 2. In the
    // prompt the P tag leaves an empty line, shown as a bar alone, and the closing BR adds none.
    ScriptedDialogs dialogs("  2\t\n");
    EXPECT_EQ(askInteger(dialogs.input, "Choose:<P>1: one <BR>2: two <BR>", 1, 1, 2), 2);
    EXPECT_EQ(dialogs.out.str(), "+-- Input -------------------------------------------------------\n"
                                 "| Choose:\n"
                                 "|\n"
                                 "| 1: one\n"
                                 "| 2: two\n"
                                 "+-- Enter a whole number from 1 to 2 (an empty line cancels): 2\n");
}

TEST(AskInteger, AtATerminalShowsWhyAnAnswerIsRefused)
{
    TerminalDialogs dialogs("9\n2\n");
    EXPECT_EQ(askInteger(dialogs.input, "p", 1, 1, 2), 2);
    // No line break follows the prompt, because at a real terminal the typed answer brings its
    // own; here the refusal stands right behind the prompt.
    EXPECT_EQ(dialogs.out.str(), "+-- Input -------------------------------------------------------\n"
                                 "| p\n"
                                 "+-- Enter a whole number from 1 to 2 (an empty line cancels): "
                                 "|   \"9\" is not a whole number from 1 to 2.\n"
                                 "+-- Enter a whole number from 1 to 2 (an empty line cancels): ");
}

// A script that goes out of step must not answer the next questions with
// the wrong lines: its first refused answer ends the session.
TEST(ScriptedDialogs, ARefusedAnswerEndsTheSessionNamingItsLine)
{
    char buffer[hostBufferSize];
    struct RefusalCase {
        const char* what;
        std::string answers; // line 1 is accepted, line 2 refused
        int (*ask)(DialogInput& input, char* buffer);
        int cancelled;
        const char* why;
    };
    // Each script ends in a line that would be a valid answer, so a dialog that wrongly asked
    // again would succeed and be noticed. The NUL cases give the length, 14 and 33, because a
    // string built from the literal alone would stop at the NUL. Columns count from 1: with AB in
    // front, the NUL is at column 3.
    const RefusalCase cases[] = {
        {"integer out of range", "1\n9\n3\n", [](DialogInput& input, char*) { return askInteger(input, "p", 1, 1, 5); },
            0, "\"9\" is not a whole number from 1 to 5."},
        {"integer not a number", "1\nfive\n3\n",
            [](DialogInput& input, char*) { return askInteger(input, "p", 1, 1, 5); }, 0,
            "\"five\" is not a whole number from 1 to 5."},
        {"yes or no", "1\nmaybe\ny\n", [](DialogInput& input, char*) { return askYesNo(input, "Save?"); }, 0,
            "Please answer y or n."},
        {"text too long", "1\n" + std::string(hostBufferSize, 'B') + "\nshort\n",
            [](DialogInput& input, char* block) { return askText(input, "p", "FFFFFF", block); }, 0,
            "The answer is longer than 255 characters; please enter a shorter one."},
        {"file name too long", "1\n" + std::string(300, 'n') + "\nshort.ply\n",
            [](DialogInput& input, char* block) { return askSaveFileName(input, "t", "/", "*", block); }, 0,
            "The answer is longer than 255 characters; please enter a shorter one."},
        // A NUL byte would cut the answer short in the plug-in's buffer.
        {"text with a NUL", std::string("1\nAB\0CD\nshort\n", 14),
            [](DialogInput& input, char* block) { return askText(input, "p", "FFFFFF", block); }, 0,
            "The answer holds a NUL byte (column 3), which would cut it short."},
        {"file name with a NUL", std::string("1\ngood.ply\0../evil.ply\nshort.ply\n", 33),
            [](DialogInput& input, char* block) { return askSaveFileName(input, "t", "/", "*", block); }, 0,
            "The answer holds a NUL byte (column 9), which would cut it short."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs(c.answers);
        ASSERT_EQ(askInteger(dialogs.input, "first", 1, 1, 5), 1);
        // Refilled for each case, so that a refused answer that still wrote into the buffer would
        // show.
        strcpy(buffer, "untouched");
        EXPECT_EQ(c.ask(dialogs.input, buffer), c.cancelled);
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_TRUE(dialogs.input.scriptRefused());
        EXPECT_EQ(dialogs.problems.str(), std::string("Talvenor: answers.txt, line 2: the answer is refused: ") +
                                              c.why + " A scripted session ends at a refused answer.\n");
        // On the screen the reason stands alone, without the file name and line that the problems
        // stream gives.
        EXPECT_NE(dialogs.out.str().find(std::string("|   ") + c.why + "\n"), std::string::npos) << dialogs.out.str();
        // Line 3 is never taken as the answer of this or a later dialog.
        EXPECT_EQ(askInteger(dialogs.input, "next", 1, 1, 5), 0);
        EXPECT_NE(dialogs.out.str().find("cancels): (cancelled: the session ends)\n"), std::string::npos)
            << dialogs.out.str();
    }
}

// Lines are read with a bound: a line that never ends cannot take the
// memory; the bound is on the line as written, its line end excluded.
TEST(DialogInput, LinesLongerThanTheBoundAreRefusedWithTheirLineNumber)
{
    const std::string longest(longestAnswerLine, 'x');
    struct LineCase {
        const char* what;
        std::string input;
        bool accepted;
    };
    // Only one CR before the LF belongs to the line end: with two, the first counts as content and
    // the line has 65537 bytes. The last case has no line end at all, just 3 * 65536 + 7 = 196615
    // bytes.
    const LineCase cases[] = {
        {"at the bound", longest + "\n", true},
        {"at the bound with CR LF", longest + "\r\n", true},
        {"at the bound, no line end", longest, true},
        {"one byte past", longest + "y\n", false},
        {"one byte past with CR LF", longest + "y\r\n", false},
        {"two CRs past", longest + "\r\r\n", false},
        {"never ending", std::string(3 * longestAnswerLine + 7, '\0'), false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs("go\n" + c.input);
        std::string answer;
        ASSERT_TRUE(dialogs.input.ask("first: ", answer));
        EXPECT_EQ(dialogs.input.ask("second: ", answer), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(answer, longest);
            EXPECT_EQ(dialogs.problems.str(), "");
        } else {
            EXPECT_TRUE(dialogs.input.scriptRefused());
            EXPECT_EQ(dialogs.problems.str(), "Talvenor: answers.txt, line 2: the answer is refused: The answer is "
                                              "longer than 65536 bytes. A scripted session ends at a refused "
                                              "answer.\n");
            EXPECT_NE(dialogs.out.str().find("second: (a line of more than 65536 bytes)\n"), std::string::npos);
            // The long line itself must not be echoed: 65537 bytes of it would break this limit.
            EXPECT_LT(dialogs.out.str().size(), 1000u);
        }
    }
    // At a terminal the line is read over and the answer asked for again.
    TerminalDialogs typed(std::string(longestAnswerLine + 1, 'z') + "\n3\n");
    // The first line is one byte over the bound. It has to be read away up to its line end, or its
    // tail would be judged as an answer of its own.
    EXPECT_EQ(askInteger(typed.input, "p", 1, 1, 5), 3);
    EXPECT_NE(typed.out.str().find("|   The answer is longer than 65536 bytes.\n"), std::string::npos);
    EXPECT_EQ(typed.problems.str(), "");
}

// Answers as editors write them, every kind of answer trimmed the same way,
// and the echo showing the answer that was used.
TEST(DialogInput, ReadsAByteOrderMarkCrLfAndBlanksTheSameForEveryAnswer)
{
    // The literal is split before the 4 because a hex escape takes in every hex digit that
    // follows, and 4 is one. The lines are five: a mark and 3, then 1 A, YES, the file name, and a
    // 4 with a mark of its own.
    ScriptedDialogs dialogs("\xEF\xBB\xBF 3\r\n\t1 A \r\n  YES \r\n out/a b.ply \r\n\xEF\xBB\xBF"
                            "4\n");
    char text[hostBufferSize];
    char name[hostBufferSize];
    EXPECT_EQ(askInteger(dialogs.input, "n", 1, 1, 5), 3);
    EXPECT_EQ(askText(dialogs.input, "t", "FFFFFF", text), 1);
    EXPECT_STREQ(text, "1 A");
    EXPECT_EQ(askYesNo(dialogs.input, "Save?"), 1);
    EXPECT_EQ(askSaveFileName(dialogs.input, "s", "/", "*", name), 1);
    EXPECT_STREQ(name, "/out/a b.ply"); // taken from the folder shown
    const std::string out = dialogs.out.str();
    // The echo shows the trimmed answer as it was typed: the file name appears without the folder
    // that the result has in front.
    for (const char* echo : {"cancels): 3\n", "takes it): 1 A\n", "[y/N]: YES\n", "cancels): out/a b.ply\n"}) {
        EXPECT_NE(out.find(echo), std::string::npos) << echo << "\n" << out;
    }
    // A mark later in the file is no mark: the answer is refused.
    EXPECT_EQ(askInteger(dialogs.input, "n", 1, 10, 5), 0);
    EXPECT_TRUE(dialogs.input.scriptRefused());
    EXPECT_NE(dialogs.problems.str().find("line 5:"), std::string::npos);
}

TEST(DialogInput, EchoesControlCharactersVisibly)
{
    // The byte 9B is the one-byte form of ESC and an opening bracket, so it has to be escaped like
    // ESC itself.
    ScriptedDialogs dialogs("\x1b]0;owned\x07\x1b[2J\x9b"
                            "31m\n");
    char text[hostBufferSize];
    EXPECT_EQ(askText(dialogs.input, "t", "", text), 1);
    // The plug-in gets the answer as given...
    EXPECT_STREQ(text, "\x1b]0;owned\x07\x1b[2J\x9b"
                       "31m");
    // ...the terminal never sees an escape.
    EXPECT_NE(dialogs.out.str().find("takes it): \\x1B]0;owned\\x07\\x1B[2J\\x9B31m\n"), std::string::npos)
        << dialogs.out.str();
    EXPECT_EQ(dialogs.out.str().find('\x1b'), std::string::npos);

    ScriptedDialogs refused("\x1b[31m7\n");
    EXPECT_EQ(askInteger(refused.input, "n", 1, 1, 5), 0);
    // A refusal quotes the answer, so both the screen and the problems stream need the escaped
    // form.
    EXPECT_EQ(refused.out.str().find('\x1b'), std::string::npos);
    EXPECT_EQ(refused.problems.str().find('\x1b'), std::string::npos);
    EXPECT_NE(refused.problems.str().find("\"\\x1B[31m7\" is not"), std::string::npos) << refused.problems.str();
}

// A file's stream buffer reports a failed read by throwing (as
// std::filebuf does on an I/O error); the answers after "2\n" fail so.
class FailingBuffer : public std::streambuf {
public:
    // The readable part is the two bytes of 2 and the line end, without the terminating zero; the
    // next read past them calls underflow.
    FailingBuffer() { setg(text, text, text + 2); }

protected:
    // Sets errno before throwing, because the expected message gives the system's text for EIO and
    // not the words of the exception.
    int_type underflow() override
    {
        errno = EIO;
        throw std::ios_base::failure("read error");
    }

private:
    char text[3] = "2\n";
};

TEST(DialogInput, AnswersThatCannotBeReadEndTheSessionWithTheReason)
{
    FailingBuffer buffer;
    std::istream in(&buffer);
    std::ostringstream out;
    std::ostringstream problems;
    DialogInput input(in, out, true, "\"answers.txt\"", &problems);
    EXPECT_EQ(askInteger(input, "a", 1, 1, 5), 2);
    // The failed read gives the same result as a cancelled dialog, 0 for 1 to 5, and also counts
    // as a refused script.
    EXPECT_EQ(askInteger(input, "b", 1, 1, 5), 0);
    EXPECT_TRUE(input.scriptRefused());
    EXPECT_EQ(problems.str(), "Talvenor: \"answers.txt\", line 2: the answer cannot be read: Input/output error. The "
                              "session ends.\n");
    EXPECT_NE(out.str().find("cancels): (the input cannot be read)\n"), std::string::npos) << out.str();
    EXPECT_EQ(askYesNo(input, "c"), 0);
}

TEST(Dialogs, APlugInsTextsCannotDriveTheTerminal)
{
    // Two empty answers: the first takes the offered text, the second means no.
    ScriptedDialogs dialogs("\n\n");
    char buffer[hostBufferSize];
    EXPECT_EQ(askText(dialogs.input, "Colour<BR>\x1b]0;title\x07", "\x1b[31m", buffer), 1);
    // Only what is shown is escaped; the buffer gets the offered text with its raw ESC.
    EXPECT_STREQ(buffer, "\x1b[31m");
    EXPECT_EQ(askYesNo(dialogs.input, "Line\x1b[1A\nSave\x1b[2K?"), 0);
    EXPECT_EQ(dialogs.out.str().find('\x1b'), std::string::npos) << dialogs.out.str();
    EXPECT_NE(dialogs.out.str().find("| \\x1B]0;title\\x07\n"), std::string::npos) << dialogs.out.str();
    EXPECT_NE(dialogs.out.str().find("+-- Text [\\x1B[31m]"), std::string::npos) << dialogs.out.str();
    // A question of two lines has its last line in the prompt, in front of the y/N.
    EXPECT_NE(dialogs.out.str().find("+-- Save\\x1B[2K? [y/N]"), std::string::npos) << dialogs.out.str();
}

TEST(AskInteger, DoesNotEchoWhatATerminalShowsItself)
{
    TerminalDialogs dialogs("2\n");
    EXPECT_EQ(askInteger(dialogs.input, "p", 1, 1, 2), 2);
    EXPECT_EQ(dialogs.out.str().find("cancels): 2"), std::string::npos);
}

TEST(CancelledInteger, IsBelowTheRangeWheneverOneCanBe)
{
    // The value is the lowest less one, 1 - 1 = 0. When the lowest is INT_MIN that would overflow,
    // so it is the highest plus one, 5 + 1 = 6. With the whole range of int no value is left
    // outside, and the 0 cannot be told from a typed 0.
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
    char buffer[hostBufferSize] = "untouched";
    EXPECT_EQ(askText(dialogs.input, "c", "FFFFFF", buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(askYesNo(dialogs.input, "d"), 0);
    EXPECT_EQ(askSaveFileName(dialogs.input, "e", "/f", "*.srf", buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_NE(dialogs.out.str().find("(end of input)"), std::string::npos);
}

TEST(AskText, AnEmptyAnswerTakesTheOfferedTextAndOthersAreTrimmed)
{
    struct TextCase {
        const char* answers;
        const char* result;
    };
    const TextCase cases[] = {
        {"\n", "FFFFFF"}, {"1A2B3C\n", "1A2B3C"}, {" 1 A \r\n", "1 A"}, {" \t \n", "FFFFFF"},
        {"#ff0000", "#ff0000"}, // the last line may lack its line end
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.answers);
        ScriptedDialogs dialogs(c.answers);
        char buffer[hostBufferSize];
        // The result is 1 even for an empty answer, which accepts the offered text; for a number
        // or a file name an empty answer cancels.
        EXPECT_EQ(askText(dialogs.input, "Colour", "FFFFFF", buffer), 1);
        EXPECT_STREQ(buffer, c.result);
    }
}

TEST(AskText, AtATerminalAnAnswerWithANulByteIsAskedForAgain)
{
    // The length 7 counts the NUL and both line ends. The first answer has its NUL at column 2 and
    // is refused, so AB is the one taken.
    TerminalDialogs dialogs(std::string("A\0B\nAB\n", 7));
    char block[hostBufferSize];
    EXPECT_EQ(askText(dialogs.input, "p", "FFFFFF", block), 1);
    EXPECT_STREQ(block, "AB");
    EXPECT_NE(dialogs.out.str().find("|   The answer holds a NUL byte (column 2), which would cut it short.\n"),
        std::string::npos)
        << dialogs.out.str();
}

TEST(AskText, NeverWritesMoreThanTheBufferHolds)
{
    std::string longest(hostBufferSize - 1, 'A');
    std::string tooLong(hostBufferSize, 'B');
    TerminalDialogs dialogs(tooLong + "\n" + longest + "\n");
    // Sixteen bytes longer than the dialog may use, so a write just past the end lands in memory
    // of the test and can be seen at buffer[hostBufferSize].
    char buffer[hostBufferSize + 16];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(askText(dialogs.input, "Colour", "FFFFFF", buffer), 1);
    EXPECT_EQ(std::string(buffer), longest);
    EXPECT_EQ(buffer[hostBufferSize], 'x');
    EXPECT_NE(dialogs.out.str().find("longer than 255 characters"), std::string::npos);

    // An offered text that is too long is cut, not overrun.
    ScriptedDialogs offered("\n");
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(askText(offered.input, "Colour", tooLong.c_str(), buffer), 1);
    // Of the 256 characters offered 255 remain, leaving room for the terminator.
    EXPECT_EQ(strlen(buffer), hostBufferSize - 1);
    EXPECT_EQ(buffer[hostBufferSize], 'x');
}

TEST(AskYesNo, YesOnlyForYesAndAtATerminalAsksAgainOnNonsense)
{
    struct YesNoCase {
        const char* answers;
        int result;
    };
    // An empty answer means no and is not asked again, so sure followed by an empty line gives 0.
    // Running out of input gives 0 too.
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
        TerminalDialogs dialogs(c.answers);
        EXPECT_EQ(askYesNo(dialogs.input, "Save?"), c.result);
    }
    ScriptedDialogs shown("y\n");
    askYesNo(shown.input, "Run again?");
    // The whole output is one line: a question of a single line gets no box above its prompt.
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
    EXPECT_NE(dialogs.out.str().find(
                  "| Folder: /opt/talvenor\n| Files: Surface files (*.srf)\n"
                  "| The name's extension, in any letter case, decides the format: .ply binary PLY, .gii GIFTI,\n"
                  "| .annot a FreeSurfer annotation of the vertices' own colours; any other the surface's own "
                  "format.\n"
                  "| A name without a folder, or with a relative one, is saved in that folder.\n"),
        std::string::npos)
        << dialogs.out.str();

    struct Named {
        const char* folder;
        const char* typed;
        const char* chosen;
    };
    // A folder that already ends in a slash gets no second one, a leading .. is kept and not
    // resolved, an absolute name replaces the folder, and an empty folder adds nothing, not even a
    // slash.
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

    // An empty answer cancels at once; the second line would be a valid name and would show in the
    // buffer if it were taken.
    ScriptedDialogs cancelled("\nnot read\n");
    strcpy(buffer, "untouched");
    EXPECT_EQ(askSaveFileName(cancelled.input, "t", "/", "*", buffer), 0);
    EXPECT_STREQ(buffer, "untouched");

    TerminalDialogs tooLong(std::string(300, 'n') + "\nshort.ply\n");
    EXPECT_EQ(askSaveFileName(tooLong.input, "t", "/", "*", buffer), 1);
    EXPECT_STREQ(buffer, "/short.ply");

    // A name that fits only without the folder is asked for again at a
    // terminal, and ends a scripted session.
    std::string folder(200, 'f');
    // 60 characters fit alone, but 200 for the folder, a slash and 60 make 261, over 255. The next
    // name gives 200 + 1 + 9 = 210 and fits.
    TerminalDialogs tooLongInFolder(std::string(60, 'n') + "\nshort.ply\n");
    EXPECT_EQ(askSaveFileName(tooLongInFolder.input, "t", folder.c_str(), "*", buffer), 1);
    EXPECT_EQ(std::string(buffer), folder + "/short.ply");
    EXPECT_NE(
        tooLongInFolder.out.str().find("With its folder the name is longer than 255 characters"), std::string::npos);
    ScriptedDialogs scriptedTooLong(std::string(60, 'n') + "\nshort.ply\n");
    strcpy(buffer, "untouched");
    EXPECT_EQ(askSaveFileName(scriptedTooLong.input, "t", folder.c_str(), "*", buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_TRUE(scriptedTooLong.input.scriptRefused());
}

} // namespace
