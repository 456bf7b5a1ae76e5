// The validating host's answers: drawn from the seed alone, always within
// what a host may answer, covering the edges the checks are about, and with
// the blocks it hands over ending at guard pages. Its notes on what the
// plug-in did (unterminated texts, changes after a cancelled first dialog).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/dialogs.h"
#include "host/validate/hostile_host.h"

namespace talvenor {
namespace {

// Each test gets a fresh channel and a host built on it. The channel is declared first because
// members are initialised in declaration order and the host's constructor takes it; the last test
// reads the channel back to see what the host left there.
class HostileHostTest : public ::testing::Test {
protected:
    ChildChannel channel {};
    HostileHost host {channel, "/validation/folder"};

    // Equal run numbers give equal generators, so a run can be replayed by its number alone.
    // findRun repeats the literals 7 and 1 for that reason; change them in both places together.
    SeededRandom runRandom(uint32_t run) { return SeededRandom::forRun(7, 1, run); }
};

TEST_F(HostileHostTest, TheSameSeedAndRunGiveTheSameWorldAndAnswers)
{
    // Plays one whole run and joins the world and eight rounds of answers into one text, so a
    // single comparison covers them all. The answer buffer is zeroed in each round because a
    // cancelled dialog leaves it untouched, and appending it must then add nothing.
    auto transcript = [&](uint32_t run) {
        host.beginRun(runRandom(run), AnswerMode::Hostile);
        std::string text = host.worldSummary();
        for (int i = 0; i < 8; ++i) {
            text += " " + std::to_string(host.getIntegerInput("menu", 1, 1, 5));
            char answer[hostBufferSize] = {};
            text += " " + std::to_string(host.getTextInput("colour", "FF0000", answer)) + answer;
        }
        host.endRun();
        return text;
    };
    // Both transcripts come from the same host object, so this also shows that nothing carries
    // over from one run to the next.
    EXPECT_EQ(transcript(3), transcript(3));
    EXPECT_NE(transcript(3), transcript(4));
}

TEST_F(HostileHostTest, BlocksEndAtGuardPages)
{
    // Colour array and file name may each be absent in a run. These counters prove at the end that
    // the checks inside the branches were reached at all.
    int withColors = 0;
    int withName = 0;
    std::set<int32_t> counts;
    for (uint32_t run = 0; run < 200; ++run) {
        ASSERT_TRUE(host.beginRun(runRandom(run), AnswerMode::Hostile));
        SceneInfo scene {};
        host.getScene(&scene);
        SrfHeader header {};
        host.getCurrentSRF(&header);
        if (scene.surfaceCount > 0) {
            counts.insert(header.numVertices);
            if (header.vertexColors != nullptr) {
                ++withColors;
                // The address one past the last entry must be the guard page's first byte, hence 0
                // bytes past the end. With a count of 0 this is the array pointer itself, so an
                // empty array must sit at the guard page too.
                GuardHit hit = findGuardHit(reinterpret_cast<uintptr_t>(header.vertexColors + header.numVertices));
                EXPECT_STREQ(hit.name, "the colour array");
                EXPECT_EQ(hit.bytesPastEnd, 0u);
            }
            if (header.fileName != nullptr) {
                ++withName;
                // The terminator belongs to the block: a name of 5 characters takes 6 bytes, and
                // the address at offset 6 must already be in the guard page.
                size_t length = std::strlen(header.fileName);
                EXPECT_LE(length, 255u);
                EXPECT_STREQ(findGuardHit(reinterpret_cast<uintptr_t>(header.fileName + length + 1)).name,
                    "the surface's file name");
            }
        } else {
            EXPECT_EQ(header.vertexColors, nullptr) << "no surface, no colour array";
        }
        host.endRun();
    }
    EXPECT_GT(withColors, 0);
    EXPECT_GT(withName, 0);
    EXPECT_TRUE(counts.count(0) == 1 && counts.count(1) == 1 && counts.size() > 20)
        << "vertex counts vary, 0 and 1 too";
}

TEST_F(HostileHostTest, IntegerAnswersCoverRangeEndsOutsideAndCancel)
{
    std::set<std::string> seen;
    for (uint32_t run = 0; run < 300; ++run) {
        host.beginRun(runRandom(run), AnswerMode::Hostile);
        int answer = host.getIntegerInput("menu", 1, 1, 5);
        // The first match names the answer, so for 1 to 5 a 3 is "inside", and a 6 is "outside"
        // unless it is the cancel answer. INT_MIN and INT_MAX are tested before the cancel answer,
        // so a cancel equal to either would never be counted as "cancelled" and the test would
        // fail.
        seen.insert(answer == 1                        ? "lowest"
                    : answer == 5                      ? "highest"
                    : answer > 1 && answer < 5         ? "inside"
                    : answer == INT_MIN                ? "INT_MIN"
                    : answer == INT_MAX                ? "INT_MAX"
                    : answer == cancelledInteger(1, 5) ? "cancelled"
                                                       : "outside");
        host.endRun();
    }
    // Comparing whole sets requires each of the seven kinds to turn up at least once in the 300
    // runs.
    EXPECT_EQ(
        seen, (std::set<std::string> {"lowest", "highest", "inside", "INT_MIN", "INT_MAX", "cancelled", "outside"}));
}

// A plug-in tells a cancelled integer dialog by its answer alone, so no
// answer the host gives as entered may be the one it gives for a cancel:
// an answer equal to cancelledInteger is a cancel, as the host's own notes
// on the run show (a change after a cancelled first dialog is noted), and
// every other answer is none. Ranges at the ends of int and inverted ones
// included; in the whole range of int the cancel answer, 0, is in range,
// so there only an answer noted as a cancel must be 0.
TEST_F(HostileHostTest, NoAnswerAsEnteredLooksLikeACancel)
{
    struct Range {
        int lowest;
        int highest;
    };
    const Range ranges[] = {{1, 5}, {0, 0}, {0, -1}, {5, 3}, {10, 5}, {INT_MIN, 10}, {INT_MIN, INT_MAX - 1},
        {INT_MIN, INT_MIN}, {INT_MIN + 1, 0}, {INT_MIN + 1, INT_MAX}, {INT_MAX, INT_MAX}, {INT_MAX - 1, INT_MAX},
        {INT_MIN, INT_MAX}};
    for (const Range& range : ranges) {
        SCOPED_TRACE(std::to_string(range.lowest) + " to " + std::to_string(range.highest));
        int cancel = cancelledInteger(range.lowest, range.highest);
        bool wholeRange = range.lowest == INT_MIN && range.highest == INT_MAX;
        int cancels = 0;
        int outside = 0;
        for (uint32_t run = 0; run < 1500; ++run) {
            host.beginRun(runRandom(run), AnswerMode::Hostile);
            SceneInfo scene {};
            host.getScene(&scene);
            SrfHeader header {};
            host.getCurrentSRF(&header);
            // The test recognises a cancel by changing colour entry 0, so worlds without such an
            // entry are skipped. The run is still ended, to keep each beginRun paired with an
            // endRun.
            if (scene.surfaceCount <= 0 || header.vertexColors == nullptr || header.numVertices <= 0) {
                host.endRun();
                continue;
            }
            // This has to be the run's first dialog, since the host's note concerns a cancelled
            // first dialog only.
            int answer = host.getIntegerInput("menu", range.lowest, range.lowest, range.highest);
            // Flipping a bit changes the entry whatever its value. It must happen after the dialog
            // and before endRun for the note to appear.
            header.vertexColors[0] ^= 1;
            host.endRun();
            bool notedAsCancel = !host.cancelProblem().empty();
            if (wholeRange) {
                // One direction only: a 0 may also have been entered here, so an answer equal to
                // the cancel answer need not be noted.
                EXPECT_TRUE(!notedAsCancel || answer == cancel) << "run " << run << ": " << answer;
            } else {
                EXPECT_EQ(answer == cancel, notedAsCancel) << "run " << run << ": answer " << answer;
            }
            cancels += notedAsCancel ? 1 : 0;
            // For an inverted range such as 5 to 3, every int is below 5 or above 3, so each
            // answer that is not a cancel counts as outside.
            outside += !notedAsCancel && (answer < range.lowest || answer > range.highest) ? 1 : 0;
        }
        EXPECT_GT(cancels, 0);
        // Out of range but not the cancel answer: there are such numbers
        // unless the range leaves out one number of int only.
        int64_t outsideNumbers = range.lowest <= range.highest
                                     ? int64_t {range.lowest} - INT_MIN + (int64_t {INT_MAX} - range.highest)
                                     : int64_t {1} << 32;
        // The sum is done in 64 bits because it exceeds int: 1 to 5 leaves out 2147483649 numbers
        // below and 2147483642 above. INT_MIN to INT_MAX - 1 leaves out just INT_MAX, giving 1,
        // and the whole range gives 0, so both skip the check.
        if (outsideNumbers > 1) {
            EXPECT_GT(outside, 0) << "answers out of range are given too";
        }
    }
}

// Each mode's text, save and integer answers keep to it.
TEST_F(HostileHostTest, EachModeAnswersAsItSays)
{
    struct Case {
        AnswerMode mode;
        bool textFillsBuffer;
        bool saveFillsBuffer;
        bool integersExtreme;
    };
    const Case cases[] = {
        {AnswerMode::Hostile, false, false, false},
        {AnswerMode::TextUnterminated, true, false, false},
        {AnswerMode::SaveUnterminated, false, true, false},
        {AnswerMode::IntegerExtremes, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        std::set<size_t> textLengths;
        for (uint32_t run = 0; run < 100; ++run) {
            host.beginRun(runRandom(run), c.mode);
            // One byte more than the host is told about, filled with '#', so that a write past the
            // buffer and an untouched buffer both show.
            char text[hostBufferSize + 1];
            std::memset(text, '#', sizeof text);
            int entered = host.getTextInput("colour", "FF0000", text);
            EXPECT_EQ(text[hostBufferSize], '#') << "nothing written past the buffer";
            if (c.textFillsBuffer) {
                EXPECT_EQ(entered, 1);
                EXPECT_EQ(std::memchr(text, '\0', hostBufferSize), nullptr);
            } else if (entered > 0) {
                // This must stop the test on failure: without a terminator in the buffer, the
                // strlen below would run on past the array.
                ASSERT_NE(std::memchr(text, '\0', hostBufferSize), nullptr);
                textLengths.insert(std::strlen(text));
            } else {
                EXPECT_EQ(text[0], '#') << "a cancelled dialog leaves the buffer alone";
            }
            char name[hostBufferSize + 1];
            std::memset(name, '#', sizeof name);
            int chosen = host.getSaveFileName("save", "C:\\", "*.srf", name);
            EXPECT_EQ(name[hostBufferSize], '#');
            if (c.saveFillsBuffer) {
                EXPECT_EQ(chosen, 1);
                EXPECT_EQ(std::memchr(name, '\0', hostBufferSize), nullptr);
            } else if (chosen > 0) {
                EXPECT_NE(std::memchr(name, '\0', hostBufferSize), nullptr);
            }
            int number = host.getIntegerInput("first vertex", 0, 0, 99);
            if (c.integersExtreme) {
                EXPECT_TRUE(number == INT_MIN || number == INT_MAX) << number;
            } else if (c.mode != AnswerMode::Hostile) {
                // Reached by the two unterminated modes only. Hostile is left out because its
                // integers may lie outside the range or be a cancel.
                EXPECT_TRUE(number >= 0 && number <= 99) << number;
            }
            host.endRun();
        }
        if (c.mode == AnswerMode::Hostile) {
            EXPECT_EQ(textLengths.count(0), 1u) << "empty answers";
            EXPECT_EQ(textLengths.count(255), 1u) << "answers of 255 characters";
        }
    }
}

// Finds a run whose first dialog, the menu, is cancelled, and one whose menu
// is answered, with a colour array of at least one entry.
uint32_t findRun(HostileHost& host, bool cancelled)
{
    // The loop has no upper bound and ends only at a match, so it relies on the seed producing
    // both kinds of run.
    for (uint32_t run = 0;; ++run) {
        host.beginRun(SeededRandom::forRun(7, 1, run), AnswerMode::Hostile);
        SceneInfo scene {};
        host.getScene(&scene);
        SrfHeader header {};
        host.getCurrentSRF(&header);
        // The same first dialog with the same arguments as in the test that replays the run;
        // otherwise the replay could get a different answer.
        int answer = host.getIntegerInput("menu", 1, 1, 5);
        host.endRun();
        if (scene.surfaceCount > 0 && header.vertexColors != nullptr && header.numVertices > 0 &&
            (answer == cancelledInteger(1, 5)) == cancelled) {
            return run;
        }
    }
}

TEST_F(HostileHostTest, NotesChangesAfterACancelledFirstDialog)
{
    struct Case {
        const char* name;
        bool cancelled;
        bool paint;
        bool save;
        const char* problem;
    };
    // Painting and saving are tried separately after a cancel, so each must be noted by itself.
    // The last row does both after an answered menu, where neither is a problem.
    const Case cases[] = {
        {"cancelled, nothing done", true, false, false, ""},
        {"cancelled, painted", true, true, false, "colour array entry 0 changed"},
        {"cancelled, saved", true, false, true, "saved"},
        {"answered, painted and saved", false, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t run = findRun(host, c.cancelled);
        // Replays the run findRun chose, so whether the menu below is cancelled is already known
        // and its answer can be ignored.
        host.beginRun(runRandom(run), AnswerMode::Hostile);
        SceneInfo scene {};
        host.getScene(&scene);
        SrfHeader header {};
        host.getCurrentSRF(&header);
        host.getIntegerInput("menu", 1, 1, 5);
        if (c.paint) {
            header.vertexColors[0] ^= 1;
        }
        if (c.save) {
            host.saveCurrentSRF("painted.srf");
        }
        host.endRun();
        // The empty case needs an exact comparison, because searching for an empty text succeeds
        // in any string.
        if (c.problem[0] == '\0') {
            EXPECT_EQ(host.cancelProblem(), "");
        } else {
            EXPECT_NE(host.cancelProblem().find(c.problem), std::string::npos) << host.cancelProblem();
            EXPECT_NE(host.cancelProblem().find("tvGetIntegerInput"), std::string::npos);
        }
    }
}

TEST_F(HostileHostTest, NotesTextsThatAreNotTerminated)
{
    // No zero anywhere, and 16 characters beyond the limit, so a scan that stops at
    // longestHostText stays inside the vector.
    std::vector<char> unterminated(longestHostText + 16, 'x');
    // With the terminator that std::string adds, this takes exactly longestHostText bytes, the
    // closest accepted case to the limit.
    std::string longButTerminated(longestHostText - 1, 'y');
    struct Case {
        const char* name;
        const char* text;
        bool problem;
    };
    const Case cases[] = {
        {"short", "Chromira> Started...", false},
        {"empty", "", false},
        {"just under 64 KiB", longButTerminated.c_str(), false},
        {"unterminated", unterminated.data(), true},
        {"null", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.beginCalmRun(true);
        host.logText(c.text);
        host.endRun();
        EXPECT_EQ(!host.textProblem().empty(), c.problem) << host.textProblem();
        EXPECT_STREQ(channel.lastService, "tvLogText");
        // The mark must be back at 0 after the call, also when the text was null or no terminator
        // was found.
        EXPECT_EQ(channel.scanningText, 0);
    }
}

} // namespace
} // namespace talvenor
