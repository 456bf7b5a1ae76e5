// The validating host's answers: drawn from the seed alone, always within
// what a host may answer, covering the edges the checks are about, and with
// the blocks it hands over ending at guard pages. Its notes on what the
// plug-in did (unterminated texts, changes after a cancelled first dialog).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/terminal/dialogs.h"
#include "host/validate/hostile_host.h"
#include "host/validate/plugin_watch.h"
#include "host/validate/plugin_watch_hooks.h"

namespace talvenor {
namespace {

class HostileHostTest : public ::testing::Test {
protected:
    ChildChannel channel {};
    HostileHost host {channel, "/validation/folder"};

    SeededRandom runRandom(uint32_t run) { return SeededRandom::forRun(7, 1, run); }
};

TEST_F(HostileHostTest, TheSameSeedAndRunGiveTheSameWorldAndAnswers)
{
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
    EXPECT_EQ(transcript(3), transcript(3));
    EXPECT_NE(transcript(3), transcript(4));
}

TEST_F(HostileHostTest, BlocksTouchAGuardPageOnEitherSide)
{
    int colorsAtStart = 0;
    int colorsAtEnd = 0;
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
            EXPECT_TRUE(header.vertexColors != nullptr || header.numVertices == 0)
                << "within the contract a surface with vertices has its colour array";
            if (header.vertexColors != nullptr && header.numVertices > 0) {
                uintptr_t start = reinterpret_cast<uintptr_t>(header.vertexColors);
                GuardHit before = findGuardHit(start - 1);
                GuardHit past = findGuardHit(reinterpret_cast<uintptr_t>(header.vertexColors + header.numVertices));
                EXPECT_STREQ(before.name, "the colour array");
                EXPECT_STREQ(past.name, "the colour array");
                EXPECT_EQ(before.edge, GuardEdge::Before);
                EXPECT_EQ(past.edge, GuardEdge::PastEnd);
                EXPECT_EQ(past.offset, 0);
                ++(start % 4096 == 0 ? colorsAtStart : colorsAtEnd);
            }
            if (header.fileName != nullptr) {
                ++withName;
                size_t length = std::strlen(header.fileName);
                EXPECT_LE(length, 255u);
                EXPECT_STREQ(findGuardHit(reinterpret_cast<uintptr_t>(header.fileName + length + 1)).name,
                    "the surface's file name");
                EXPECT_STREQ(
                    findGuardHit(reinterpret_cast<uintptr_t>(header.fileName) - 1).name, "the surface's file name");
            }
        } else {
            EXPECT_EQ(header.vertexColors, nullptr) << "no surface, no colour array";
        }
        host.endRun();
    }
    EXPECT_GT(colorsAtStart, 10);
    EXPECT_GT(colorsAtEnd, 10);
    EXPECT_GT(withName, 0);
    EXPECT_TRUE(counts.count(0) == 1 && counts.count(1) == 1 && counts.size() > 20)
        << "vertex counts vary, 0 and 1 too";
}

TEST_F(HostileHostTest, TheNoColourArrayModeGivesVerticesWithoutOne)
{
    for (uint32_t run = 0; run < 50; ++run) {
        ASSERT_TRUE(host.beginRun(runRandom(run), AnswerMode::NoColorArray));
        SrfHeader header {};
        host.getCurrentSRF(&header);
        EXPECT_GT(header.numVertices, 0);
        EXPECT_EQ(header.vertexColors, nullptr);
        host.endRun();
    }
    EXPECT_FALSE(withinContract(AnswerMode::NoColorArray));
    EXPECT_FALSE(withinContract(AnswerMode::IntegerExtremes));
    EXPECT_TRUE(withinContract(AnswerMode::Hostile));
}

// A write over the edge away from the guard page shows when the run ends;
// after it the blocks stay reserved as the run's.
TEST_F(HostileHostTest, NotesWritesOverTheFreeEdgeAndRetiresTheBlocks)
{
    for (int offset : {-1, 0}) {
        SCOPED_TRACE(offset);
        int32_t* colors = nullptr;
        int32_t count = 0;
        for (uint32_t run = 0; colors == nullptr; ++run) {
            host.beginRun(runRandom(run), AnswerMode::Hostile);
            SrfHeader header {};
            host.getCurrentSRF(&header);
            uintptr_t start = reinterpret_cast<uintptr_t>(header.vertexColors);
            uintptr_t end = reinterpret_cast<uintptr_t>(header.vertexColors + header.numVertices);
            // The edge to write over must be the free one.
            bool freeEdge = offset < 0 ? start % 4096 != 0 : end % 4096 != 0;
            if (header.vertexColors != nullptr && header.numVertices > 0 && freeEdge) {
                colors = header.vertexColors;
                count = header.numVertices;
            } else {
                host.endRun();
            }
        }
        colors[offset < 0 ? -1 : count] = 0x3F000000;
        channel.currentRun = 41;
        host.endRun();
        EXPECT_NE(host.guardProblem().find(offset < 0 ? "wrote before the start of the colour array (1 byte before"
                                                      : "wrote past the end of the colour array (its first byte"),
            std::string::npos)
            << host.guardProblem();
        GuardHit late = findGuardHit(reinterpret_cast<uintptr_t>(colors));
        EXPECT_EQ(late.edge, GuardEdge::AfterRun);
        EXPECT_EQ(late.run, 41);
        channel.currentRun = 0;
    }
}

// Every service notes a null address passed for a record, a buffer or a
// number, and survives it.
TEST_F(HostileHostTest, NotesNullArguments)
{
    int number = 0;
    struct Case {
        const char* name;
        std::function<void(HostileHost&)> call;
        const char* problem;
    };
    const Case cases[] = {
        {"record", [](HostileHost& h) { h.getCurrentSRF(nullptr); }, "tvGetCurrentSRF was passed a null record"},
        {"scene", [](HostileHost& h) { h.getScene(nullptr); }, "tvGetScene was passed a null scene record"},
        {"volume", [&](HostileHost& h) { h.getCurrentVMR(&number, nullptr, &number); },
            "tvGetCurrentVMR was passed a null address of its second number"},
        {"path", [](HostileHost& h) { h.getTalvenorPath(nullptr); }, "tvGetTalvenorPath was passed a null path"},
        {"answer", [](HostileHost& h) { h.getTextInput("colour", "FF", nullptr); },
            "tvGetTextInput was passed a null answer buffer"},
        {"save", [](HostileHost& h) { h.getSaveFileName("save", "C:\\", "*.srf", nullptr); },
            "tvGetSaveFileName was passed a null file name buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t run = 0; run < 20; ++run) {
            host.beginRun(runRandom(run), AnswerMode::Hostile);
            c.call(host);
            host.endRun();
            EXPECT_NE(host.argumentProblem().find(c.problem), std::string::npos) << host.argumentProblem();
        }
    }
    host.beginRun(runRandom(0), AnswerMode::Hostile);
    SrfHeader header {};
    SceneInfo scene {};
    char buffer[hostBufferSize];
    host.getCurrentSRF(&header);
    host.getScene(&scene);
    host.getCurrentVMR(&number, &number, &number);
    host.getTalvenorPath(buffer);
    host.endRun();
    EXPECT_EQ(host.argumentProblem(), "") << "usable addresses are no problem";
}

// What the plug-in allocated and passed to a service is handed over: the
// plug-in watch does not count it as a leak.
TEST_F(HostileHostTest, TellsThePluginWatchWhatWasHandedOver)
{
    // Blocks of the heap, as the watch notes only those.
    const char* const words[3] = {"kept", "passed", "scene"};
    char* texts[3];
    beginWatchedRun();
    for (size_t i = 0; i < 3; ++i) {
        texts[i] = static_cast<char*>(std::calloc(1, 16));
        ASSERT_NE(texts[i], nullptr);
        std::strncpy(texts[i], words[i], 15);
        noteAllocated(texts[i], 16);
    }
    host.beginCalmRun(true);
    host.logText(texts[1]);
    host.getScene(reinterpret_cast<SceneInfo*>(texts[2]));
    host.endRun();
    RunWatch watch = endWatchedRun();
    EXPECT_EQ(watch.leakedBlocks, 1u) << "only the block never passed to the host";
    EXPECT_EQ(watch.leakedBytes, 16u);
    for (char* text : texts) {
        std::free(text);
    }
}

// The record tvGetCurrentSRF filled keeps the host's bytes: a field the
// plug-in rewrote is named, where the record is still a live block the
// plug-in allocated in the run; a record freed (or never the watch's, as
// one on a stack) is not read.
TEST_F(HostileHostTest, NamesARecordFieldRewrittenAfterTheHostFilledIt)
{
    struct Case {
        const char* name;
        std::function<void(SrfHeader&)> rewrite;
        bool watched; // allocated in the run and noted by the watch
        bool freed;   // freed by the plug-in before the run ends
        const char* field;
    };
    const Case cases[] = {
        {"untouched", [](SrfHeader&) {}, true, false, nullptr},
        {"renderMode", [](SrfHeader& h) { h.renderMode += 1; }, true, false, "renderMode"},
        {"numVertices", [](SrfHeader& h) { h.numVertices = -1; }, true, false, "numVertices"},
        {"a curvature colour component", [](SrfHeader& h) { h.curvatureColorB.blue += 1.0f; }, true, false,
            "curvatureColorB"},
        {"reserved bytes", [](SrfHeader& h) { h.reserved2[7] ^= 1; }, true, false, "reserved2"},
        {"the file name pointer", [](SrfHeader& h) { h.fileName = "elsewhere.srf"; }, true, false, "fileName"},
        {"the first of two fields", [](SrfHeader& h) { h.visible ^= 1, h.useStrips ^= 1; }, true, false, "visible"},
        {"not the watch's", [](SrfHeader& h) { h.renderMode += 1; }, false, false, nullptr},
        {"freed", [](SrfHeader& h) { h.renderMode += 1; }, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t run = 0; run < 8; ++run) {
            host.beginRun(runRandom(run), AnswerMode::Hostile);
            beginWatchedRun();
            SrfHeader* record = static_cast<SrfHeader*>(std::calloc(1, sizeof(SrfHeader)));
            ASSERT_NE(record, nullptr);
            if (c.watched) {
                noteAllocated(record, sizeof(SrfHeader));
            }
            host.getCurrentSRF(record);
            c.rewrite(*record);
            if (c.freed) {
                noteReleased(record);
            }
            host.checkRecordsKept();
            endWatchedRun();
            host.endRun();
            std::free(record);
            if (c.field == nullptr) {
                EXPECT_EQ(host.recordProblem(), "");
            } else {
                EXPECT_EQ(host.recordProblem(), std::string("the plug-in rewrote its record's field ") + c.field +
                                                    " after the host filled it (tvGetCurrentSRF); the host fills the "
                                                    "record, the plug-in only reads it");
            }
        }
    }
}

// Within the contract an integer dialog answers in its range or as a
// cancel; beyond it, outside its range too, but never with the cancel
// answer (which a plug-in must take as a cancel).
TEST_F(HostileHostTest, IntegerAnswersKeepToTheModesContract)
{
    struct Case {
        AnswerMode mode;
        std::set<std::string> kinds;
    };
    const Case cases[] = {
        {AnswerMode::Hostile, {"lowest", "highest", "inside", "cancelled"}},
        {AnswerMode::NoColorArray, {"lowest", "highest", "inside", "cancelled"}},
        {AnswerMode::IntegerExtremes, {"lowest", "highest", "inside", "INT_MIN", "INT_MAX", "outside"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        std::set<std::string> seen;
        for (uint32_t run = 0; run < 300; ++run) {
            host.beginRun(runRandom(run), c.mode);
            for (int lowest : {1, INT_MIN + 1}) {
                int answer = host.getIntegerInput("menu", lowest, lowest, 5);
                seen.insert(answer == lowest                        ? "lowest"
                            : answer == 5                           ? "highest"
                            : answer > lowest && answer < 5         ? "inside"
                            : answer == cancelledInteger(lowest, 5) ? "cancelled"
                            : answer == INT_MIN                     ? "INT_MIN"
                            : answer == INT_MAX                     ? "INT_MAX"
                                                                    : "outside");
            }
            host.endRun();
        }
        EXPECT_EQ(seen, c.kinds);
    }
}

// A plug-in tells a cancelled integer dialog by its answer alone, so no
// answer the host gives as entered, in its contract's runs or beyond them,
// may be the one it gives for a cancel:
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
    for (AnswerMode mode : {AnswerMode::Hostile, AnswerMode::IntegerExtremes})
        for (const Range& range : ranges) {
            SCOPED_TRACE(std::string(mode == AnswerMode::Hostile ? "hostile, " : "integer extremes, ") +
                         std::to_string(range.lowest) + " to " + std::to_string(range.highest));
            int cancel = cancelledInteger(range.lowest, range.highest);
            bool wholeRange = range.lowest == INT_MIN && range.highest == INT_MAX;
            int cancels = 0;
            int outside = 0;
            for (uint32_t run = 0; run < 1500; ++run) {
                host.beginRun(runRandom(run), mode);
                SceneInfo scene {};
                host.getScene(&scene);
                SrfHeader header {};
                host.getCurrentSRF(&header);
                if (scene.surfaceCount <= 0 || header.vertexColors == nullptr || header.numVertices <= 0) {
                    host.endRun();
                    continue;
                }
                int answer = host.getIntegerInput("menu", range.lowest, range.lowest, range.highest);
                header.vertexColors[0] ^= 1;
                host.endRun();
                bool notedAsCancel = !host.cancelProblem().empty();
                if (wholeRange) {
                    EXPECT_TRUE(!notedAsCancel || answer == cancel) << "run " << run << ": " << answer;
                } else {
                    EXPECT_EQ(answer == cancel, notedAsCancel) << "run " << run << ": answer " << answer;
                }
                cancels += notedAsCancel ? 1 : 0;
                outside += !notedAsCancel && (answer < range.lowest || answer > range.highest) ? 1 : 0;
            }
            if (mode == AnswerMode::Hostile) {
                EXPECT_GT(cancels, 0);
                continue;
            }
            // Out of range but not the cancel answer: there are such numbers
            // unless the range leaves out one number of int only.
            int64_t outsideNumbers = range.lowest <= range.highest
                                         ? int64_t {range.lowest} - INT_MIN + (int64_t {INT_MAX} - range.highest)
                                         : int64_t {1} << 32;
            if (outsideNumbers > 1) {
                EXPECT_GT(outside, 0) << "beyond the contract, answers out of range are given";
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
            char text[hostBufferSize + 1];
            std::memset(text, '#', sizeof text);
            int entered = host.getTextInput("colour", "FF0000", text);
            EXPECT_EQ(text[hostBufferSize], '#') << "nothing written past the buffer";
            if (c.textFillsBuffer) {
                EXPECT_EQ(entered, 1);
                EXPECT_EQ(std::memchr(text, '\0', hostBufferSize), nullptr);
            } else if (entered > 0) {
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
                EXPECT_NE(number, cancelledInteger(0, 99));
            } else if (c.mode != AnswerMode::Hostile) {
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
    for (uint32_t run = 0;; ++run) {
        host.beginRun(SeededRandom::forRun(7, 1, run), AnswerMode::Hostile);
        SceneInfo scene {};
        host.getScene(&scene);
        SrfHeader header {};
        host.getCurrentSRF(&header);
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
    const Case cases[] = {
        {"cancelled, nothing done", true, false, false, ""},
        {"cancelled, painted", true, true, false, "colour array entry 0 changed"},
        {"cancelled, saved", true, false, true, "saved"},
        {"answered, painted and saved", false, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t run = findRun(host, c.cancelled);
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
    std::vector<char> unterminated(longestHostText + 16, 'x');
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
        EXPECT_EQ(channel.scanningText, 0);
    }
}

} // namespace
} // namespace talvenor
