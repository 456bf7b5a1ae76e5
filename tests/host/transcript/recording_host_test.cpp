// The transcript of host calls: every exported function, called as a
// plug-in calls it, reaches the host's services unchanged and leaves one
// JSON line with its arguments, its result and what the host wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/transcript/json_line.h"
#include "host/transcript/recording_host.h"
#include "plugin/host_function_list.h"
#include "plugin/host_services.h"

// The exported functions, declared as the plug-in's function types say.
template <typename Pointer> struct PointedFunction;
// Turns a function pointer type into the type of the function itself, which is what a declaration
// needs. The template above has no body, so a type that is not such a pointer fails to compile.
template <typename Result, typename... Arguments> struct PointedFunction<Result (*)(Arguments...)> {
    using Type = Result(Arguments...);
};
#define DECLARE_CALLED(name, FunctionType) extern "C" PointedFunction<FunctionType>::Type name;
#define DECLARE_UNCALLED(name) extern "C" int name();
// Goes through the one list of names with the two macros: entries with a known type are declared
// with it, the others as functions that take nothing and return an int.
TALVENOR_HOST_FUNCTIONS(DECLARE_CALLED, DECLARE_UNCALLED)
#undef DECLARE_CALLED
#undef DECLARE_UNCALLED

namespace {

using namespace talvenor;

struct Lines final : TranscriptSink {
    std::vector<std::string> lines;
    void writeLine(const std::string& line) override { lines.push_back(line); }
};

// A host whose answers are set by the test and which notes what it was passed.
struct ScriptedHost final : HostServices {
    // Returned by every service, so a test decides with it whether a dialog was accepted or
    // cancelled.
    int answer = 1;
    std::string written;     // what a buffer dialog writes, terminator included unless `fillBuffer`
    bool fillBuffer = false; // write hostBufferSize bytes of 'w', no terminator
    // The texts in the order passed; the three numbers of an integer dialog form one entry.
    // Services that only fill in blocks add nothing here.
    std::vector<std::string> passed;

    int showLogTab() override { return note("showLogTab"); }
    int logText(const char* text) override { return note(text); }
    int messageBox(const char* text) override { return note(text); }
    int yesNoMessageBox(const char* question) override { return note(question); }
    int getIntegerInput(const char* prompt, int lowest, int initial, int highest) override
    {
        note(prompt);
        passed.push_back(std::to_string(lowest) + "," + std::to_string(initial) + "," + std::to_string(highest));
        return answer;
    }
    int getTextInput(const char* prompt, const char* initialText, char* buffer) override
    {
        // Both texts are noted before the buffer is written, since a caller may offer the buffer's
        // own text.
        note(prompt);
        note(initialText);
        return write(buffer);
    }
    int getSaveFileName(const char* title, const char* path, const char* filter, char* fileName) override
    {
        note(title);
        note(path);
        note(filter);
        return write(fileName);
    }
    int getTalvenorPath(char* path) override { return write(path); }
    int updateActiveWindow() override { return note("updateActiveWindow"); }
    int getCurrentVMR(int* first, int* second, int* third) override
    {
        // With an answer of 0 the caller's values stay as they were, unlike in getScene and
        // getCurrentSRF, which write whatever the answer is.
        if (answer != 0) {
            *first = 7;
            *second = -8;
            *third = 9;
        }
        return answer;
    }
    int getScene(SceneInfo* scene) override
    {
        scene->surfaceCount = 2;
        scene->reserved = -1;
        return answer;
    }
    int getCurrentSRF(SrfHeader* header) override
    {
        // Clears the fields not set below, so the expected line can count on rotations of 0 and on
        // vertexColors being false.
        std::memset(header, 0, sizeof *header);
        header->numVertices = 3;
        header->numTriangles = 1;
        header->visible = 1;
        header->renderMode = 2;
        header->curvatureColorA = {0.75f, 0.5f, 0.25f};
        header->curvatureColorB = {1.0f, 0.1f, -2.5f};
        header->meshCenterX = 128.0f;
        header->meshCenterY = -0.125f;
        header->meshCenterZ = 3.0e10f;
        header->meshRotationX = 20.0f;
        header->useStrips = 1;
        header->numStripElements = 4;
        // A string literal lives as long as the program, so the recorder can still read the name
        // after this call returns.
        header->fileName = "scan \"left\".srf";
        return answer;
    }
    int saveCurrentSRF(const char* fileName) override { return note(fileName); }
    int uncalled(const char* name) override { return note(name); }

    // Null is noted as a word, because a std::string must not be built from a null pointer.
    int note(const char* text)
    {
        passed.push_back(text != nullptr ? text : "(null)");
        return answer;
    }
    // Writes whatever the answer is, so a test can have a cancelled dialog with a changed buffer.
    // The terminator is copied too, hence size() + 1, and the test must keep the text shorter than
    // hostBufferSize.
    int write(char* buffer)
    {
        if (fillBuffer) {
            std::memset(buffer, 'w', hostBufferSize);
        } else {
            std::memcpy(buffer, written.c_str(), written.size() + 1);
        }
        return answer;
    }
};

class Recording : public ::testing::Test {
protected:
    // The exported functions reach the host through one global setting. It points to this test's
    // recorder and is cleared afterwards, because the recorder is destroyed with the test.
    void SetUp() override { setHostServices(&recorder); }
    void TearDown() override { setHostServices(nullptr); }

    std::string onlyLine()
    {
        EXPECT_EQ(lines.lines.size(), 1u);
        // A failed EXPECT goes on, and back() on an empty list is undefined, so an empty string is
        // given instead.
        return lines.lines.empty() ? std::string() : lines.lines.back();
    }

    ScriptedHost host;
    Lines lines;
    // Declared after the host and the lines it is given, so that they exist before it and outlive
    // it.
    RecordingHost recorder {host, lines};
};

TEST_F(Recording, EachCalledFunctionGivesItsArgumentsResultAndWhatTheHostWrote)
{
    char buffer[hostBufferSize];
    int values[3] = {0, 0, 0};
    SceneInfo scene {};
    SrfHeader header {};
    struct Case {
        const char* name;
        int answer;
        std::string written;
        int (*call)(char* buffer, int* values, SceneInfo* scene, SrfHeader* header);
        std::string line;
        std::vector<std::string> passed; // what the host's services were given
    };
    // In the raw strings \n is a backslash and an n, as the JSON line must have it, while the text
    // passed holds a real line break. The result of tvGetIntegerInput is the lowest int, written
    // as -2147483647 - 1 because 2147483648 alone does not fit a 32-bit int.
    const Case cases[] = {
        {"tvShowLogTab", 1, "", [](char*, int*, SceneInfo*, SrfHeader*) { return tvShowLogTab(); },
            R"({"call":"tvShowLogTab","result":1})", {"showLogTab"}},
        {"tvLogText", 3, "", [](char*, int*, SceneInfo*, SrfHeader*) { return tvLogText("\nChromira> Started..."); },
            R"({"call":"tvLogText","text":"\nChromira> Started...","result":3})", {"\nChromira> Started..."}},
        {"tvMessageBox", 0, "", [](char*, int*, SceneInfo*, SrfHeader*) { return tvMessageBox(nullptr); },
            R"({"call":"tvMessageBox","text":null,"result":0})", {"(null)"}},
        {"tvYesNoMessageBox", 1, "",
            [](char*, int*, SceneInfo*, SrfHeader*) { return tvYesNoMessageBox("Save <b>now</b>?"); },
            R"({"call":"tvYesNoMessageBox","question":"Save <b>now</b>?","result":1})", {"Save <b>now</b>?"}},
        {"tvGetIntegerInput", -2147483647 - 1, "",
            [](char*, int*, SceneInfo*, SrfHeader*) { return tvGetIntegerInput("Pick<P>one", 1, 2, 5); },
            R"({"call":"tvGetIntegerInput","prompt":"Pick<P>one","lowest":1,"initial":2,"highest":5,"result":-2147483648})",
            {"Pick<P>one", "1,2,5"}},
        {"tvGetTextInput", 1, "FF00aa",
            [](char* b, int*, SceneInfo*, SrfHeader*) { return tvGetTextInput("Colour?", "FFFFFF", b); },
            R"({"call":"tvGetTextInput","prompt":"Colour?","initialText":"FFFFFF","result":1,"answer":"FF00aa"})",
            {"Colour?", "FFFFFF"}},
        {"tvGetSaveFileName", 1, "out/new.srf",
            [](char* b, int*, SceneInfo*, SrfHeader*) {
                // The filter ends in a bracket followed by a quote, which would close a plain raw
                // string, so the line expected below uses the delimiter j.
                return tvGetSaveFileName("Name?", "C:\\Talvenor", "Surface files (*.srf)", b);
            },
            R"j({"call":"tvGetSaveFileName","title":"Name?","path":"C:\\Talvenor","filter":"Surface files (*.srf)",)j"
            R"j("result":1,"fileName":"out/new.srf"})j",
            {"Name?", "C:\\Talvenor", "Surface files (*.srf)"}},
        {"tvGetTalvenorPath", 1, "/opt/talvenor",
            [](char* b, int*, SceneInfo*, SrfHeader*) { return tvGetTalvenorPath(b); },
            R"({"call":"tvGetTalvenorPath","result":1,"path":"/opt/talvenor"})", {}},
        {"tvUpdateActiveWindow", 0, "", [](char*, int*, SceneInfo*, SrfHeader*) { return tvUpdateActiveWindow(); },
            R"({"call":"tvUpdateActiveWindow","result":0})", {"updateActiveWindow"}},
        {"tvGetCurrentVMR", 1, "",
            [](char*, int* v, SceneInfo*, SrfHeader*) { return tvGetCurrentVMR(&v[0], &v[1], &v[2]); },
            R"({"call":"tvGetCurrentVMR","result":1,"first":7,"second":-8,"third":9})", {}},
        {"tvGetScene", 1, "", [](char*, int*, SceneInfo* s, SrfHeader*) { return tvGetScene(s); },
            R"({"call":"tvGetScene","result":1,"scene":{"surfaceCount":2,"reserved":-1}})", {}},
        {"tvGetCurrentSRF", 1, "", [](char*, int*, SceneInfo*, SrfHeader* h) { return tvGetCurrentSRF(h); },
            R"({"call":"tvGetCurrentSRF","result":1,"header":{"numVertices":3,"numTriangles":1,"vertexColors":false,)"
            R"("visible":1,"renderMode":2,"curvatureColorA":{"red":0.75,"green":0.5,"blue":0.25},)"
            R"("curvatureColorB":{"red":1,"green":0.1,"blue":-2.5},"meshCenterX":128,"meshCenterY":-0.125,)"
            R"("meshCenterZ":3e+10,"meshRotationX":20,"meshRotationY":0,"meshRotationZ":0,"useStrips":1,)"
            R"("numStripElements":4,"fileName":"scan \"left\".srf"}})",
            {}},
        {"tvSaveCurrentSRF", 1, "",
            [](char*, int*, SceneInfo*, SrfHeader*) { return tvSaveCurrentSRF("left.old.srf"); },
            R"({"call":"tvSaveCurrentSRF","fileName":"left.old.srf","result":1})", {"left.old.srf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.lines.clear();
        host.passed.clear();
        host.answer = c.answer;
        host.written = c.written;
        // No terminator anywhere: a recorder that read a buffer the host had not filled would put
        // g into the line.
        std::memset(buffer, 'g', sizeof buffer);
        EXPECT_EQ(c.call(buffer, values, &scene, &header), c.answer);
        EXPECT_EQ(onlyLine(), c.line);
        EXPECT_EQ(host.passed, c.passed);
        // Without a text written the buffer is still all g and must not be compared as a string.
        if (!c.written.empty()) {
            EXPECT_STREQ(buffer, c.written.c_str()); // the host's answer reaches the plug-in
        }
    }
}

// The one list of names: each of the 75 exports is recorded under its own
// name, the 62 without a declared signature too.
TEST_F(Recording, EveryExportIsRecordedUnderItsOwnName)
{
    host.answer = 0;
    char buffer[hostBufferSize] = "";
    int values[3] = {0, 0, 0};
    SceneInfo scene {};
    SrfHeader header {};
    ASSERT_EQ(exportedHostFunctionCount, 75u);
    for (size_t i = 0; i < exportedHostFunctionCount; ++i) {
        const char* name = exportedHostFunctions[i].name;
        SCOPED_TRACE(name);
        // The table holds every function under one common pointer type, so each must be cast back
        // to its own type before the call; calling through another type is undefined.
        HostFunction function = exportedHostFunctions[i].function;
        lines.lines.clear();
        // Every called function given valid blocks; the uncalled ones as a
        // plug-in would call them, with nothing.
        std::string n = name;
        if (n == "tvGetTalvenorPath") {
            reinterpret_cast<TvGetTalvenorPathFunction>(function)(buffer);
        } else if (n == "tvGetTextInput") {
            reinterpret_cast<TvGetTextInputFunction>(function)("p", "i", buffer);
        } else if (n == "tvGetSaveFileName") {
            reinterpret_cast<TvGetSaveFileNameFunction>(function)("t", "p", "f", buffer);
        } else if (n == "tvGetCurrentVMR") {
            reinterpret_cast<TvGetCurrentVMRFunction>(function)(&values[0], &values[1], &values[2]);
        } else if (n == "tvGetScene") {
            reinterpret_cast<TvGetSceneFunction>(function)(&scene);
        } else if (n == "tvGetCurrentSRF") {
            reinterpret_cast<TvGetCurrentSRFFunction>(function)(&header);
        } else if (n == "tvLogText" || n == "tvMessageBox" || n == "tvYesNoMessageBox" || n == "tvSaveCurrentSRF") {
            // These four take one text and return an int, so one pointer type serves them all.
            reinterpret_cast<TvLogTextFunction>(function)("x");
        } else if (n == "tvGetIntegerInput") {
            reinterpret_cast<TvGetIntegerInputFunction>(function)("x", 0, 0, 1);
        } else {
            // The 62 undeclared ones arrive here, and so do tvShowLogTab and tvUpdateActiveWindow,
            // which take no arguments.
            reinterpret_cast<int (*)()>(function)();
        }
        // rfind with a start of 0 looks only at the beginning. The closing quote is part of the
        // pattern, so a longer name that merely begins with this one does not match.
        EXPECT_EQ(onlyLine().rfind("{\"call\":\"" + n + "\",", 0), 0u) << onlyLine();
    }
    // The uncalled ones show their name and result, and their call reached
    // the host's handler.
    host.passed.clear();
    lines.lines.clear();
    host.answer = 4;
    EXPECT_EQ(tvGetFloatInput(), 4);
    EXPECT_EQ(onlyLine(), R"({"call":"tvGetFloatInput","result":4})");
    EXPECT_EQ(host.passed, std::vector<std::string> {"tvGetFloatInput"});
}

TEST_F(Recording, ABufferIsReadOnlyWhenTheResultSaysTheHostFilledIt)
{
    char buffer[hostBufferSize];
    std::memset(buffer, 'g', sizeof buffer); // the plug-in's own bytes, no terminator
    // A cancelled text dialog: the buffer is not read (it holds no text).
    host.answer = 0;
    host.fillBuffer = true;
    // The host fills the buffer with w although it answers 0, so a recorder that went by the
    // buffer rather than the result would be caught.
    tvGetTextInput("p", "i", buffer);
    tvGetSaveFileName("t", "p", "f", buffer);
    int values[3] = {11, 12, 13};
    tvGetCurrentVMR(&values[0], &values[1], &values[2]);
    ASSERT_EQ(lines.lines.size(), 3u);
    EXPECT_EQ(lines.lines[0], R"({"call":"tvGetTextInput","prompt":"p","initialText":"i","result":0})");
    EXPECT_EQ(lines.lines[1], R"({"call":"tvGetSaveFileName","title":"t","path":"p","filter":"f","result":0})");
    EXPECT_EQ(lines.lines[2], R"({"call":"tvGetCurrentVMR","result":0})");
    // A buffer filled to its end without a terminator is given whole, and
    // said to be unterminated; nothing past it is read.
    lines.lines.clear();
    host.answer = 1;
    tvGetTextInput("p", "i", buffer);
    // All hostBufferSize bytes appear, followed by the mark; a search for a terminator without
    // that bound would run off the buffer.
    EXPECT_EQ(onlyLine(), R"({"call":"tvGetTextInput","prompt":"p","initialText":"i","result":1,"answer":")" +
                              std::string(hostBufferSize, 'w') + R"(","answerUnterminated":true})");
}

// A plug-in may offer the text in the very buffer the host writes its answer
// into: the line gives the text offered, as it was before the call.
TEST_F(Recording, ArgumentsAreTheTextsAsPassedBeforeTheHostWrites)
{
    char buffer[hostBufferSize] = "FFFFFF";
    host.written = "00ff00";
    // The same memory is both argument and result, so the recorder has to take its copy of the
    // offered text before it passes the call on.
    tvGetTextInput("Colour?", buffer, buffer);
    EXPECT_EQ(onlyLine(),
        R"({"call":"tvGetTextInput","prompt":"Colour?","initialText":"FFFFFF","result":1,"answer":"00ff00"})");
}

TEST_F(Recording, ALongTextIsCutAtTheLimitAndSaidToBeUnterminated)
{
    // Ten characters past the limit. The text does have a terminator, but none within the limit,
    // so the line gives the first longestHostText characters and calls it unterminated.
    std::string longText(longestHostText + 10, 'a');
    tvLogText(longText.c_str());
    std::string expected = R"({"call":"tvLogText","text":")" + std::string(longestHostText, 'a') +
                           R"(","textUnterminated":true,"result":1})";
    EXPECT_EQ(onlyLine(), expected);
    // Exactly at the limit less one, with its terminator, it is whole.
    lines.lines.clear();
    // One character less than the limit leaves room for the terminator as the last byte within it.
    longText.assign(longestHostText - 1, 'b');
    tvLogText(longText.c_str());
    EXPECT_EQ(onlyLine(), R"({"call":"tvLogText","text":")" + longText + R"(","result":1})");
}

struct Watch final : TextReadWatch {
    std::vector<std::string> events;
    void readingText(const char* service) override { events.push_back(std::string("reading ") + service); }
    void textRead() override { events.push_back("read"); }
};

// A host that must tell a fault in reading a text from a crash of the
// plug-in is told around each read of a text the plug-in passed.
TEST_F(Recording, TheWatchIsToldAroundEachTextRead)
{
    Watch watch;
    recorder.setTextReadWatch(&watch);
    char buffer[hostBufferSize];
    host.written = "x";
    // A null text is not read and gives no event, so three arguments lead to two pairs. The answer
    // x, which the host wrote, is read without telling the watch, and tvShowLogTab passes no text
    // at all.
    tvGetSaveFileName("t", nullptr, "f", buffer);
    tvShowLogTab();
    // The watch is a local and ends before the recorder does, so the pointer must be taken back
    // first.
    recorder.setTextReadWatch(nullptr);
    EXPECT_EQ(watch.events,
        (std::vector<std::string> {"reading tvGetSaveFileName", "read", "reading tvGetSaveFileName", "read"}));
}

TEST(JsonLine, EscapesQuotesBackslashesControlsAndEveryByteBeyondAscii)
{
    struct Case {
        std::string bytes;
        const char* json;
    };
    // Bytes from 7F up are each written as a four-digit escape, without regard to UTF-8: C3 A9
    // becomes two escapes. The line is thus plain ASCII and any byte string can be got back from
    // it, but a JSON reader sees U+00C3 and U+00A9 and must turn them into bytes.
    const Case cases[] = {
        {"plain text, <P> & {braces}", R"("plain text, <P> & {braces}")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\Talvenor\\", R"("C:\\Talvenor\\")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {"\x1b[31mred", R"("\u001b[31mred")"},
        {"caf\xc3\xa9 \xe9\xff\x80", R"("caf\u00c3\u00a9 \u00e9\u00ff\u0080")"},
        {"/", R"("/")"},
        {"", R"("")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::string out;
        appendJsonString(out, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(out, c.json);
    }
    // A NUL inside a counted block is a byte like the others.
    std::string out;
    appendJsonString(out, "a\0b", 3);
    EXPECT_EQ(out, R"("a\u0000b")");
}

// Decodes a JSON string of the escapes appendJsonString writes; false for
// anything else (a raw control character, a quote or backslash unescaped, a
// code point beyond one byte).
bool decodeJsonString(const std::string& json, std::string& bytes)
{
    // The length is tested first: a single quote mark would otherwise pass as both the opening and
    // the closing one.
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') {
        return false;
    }
    for (size_t i = 1; i + 1 < json.size(); ++i) {
        char c = json[i];
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '"') {
            return false;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        size_t end = json.size() - 1; // the closing quote
        // A backslash just before the closing quote would escape that quote, so the string would
        // have no end.
        if (++i >= end) {
            return false;
        }
        // The two strings run in step: n is at index 5 in the first and the line break at index 5
        // in the second.
        const std::string simple = "\"\\/bfnrt";
        const std::string meaning = "\"\\/\b\f\n\r\t";
        size_t at = simple.find(json[i]);
        if (at != std::string::npos) {
            bytes += meaning[at];
        } else if (json[i] == 'u' && i + 4 < end && json.compare(i + 1, 2, "00") == 0) {
            bytes += static_cast<char>(std::stoi(json.substr(i + 3, 2), nullptr, 16));
            // Stops on the last digit; the loop's own step moves past it.
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

TEST(JsonLine, EveryByteComesBackExactly)
{
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    for (const std::string& bytes : {all, std::string("\"\\\"\\"), std::string("\\u0041")}) {
        std::string json;
        appendJsonString(json, bytes.data(), bytes.size());
        std::string back;
        ASSERT_TRUE(decodeJsonString(json, back)) << json;
        EXPECT_EQ(back, bytes) << json;
    }
}

TEST(JsonLine, MembersNumbersAndObjectsInTheOrderWritten)
{
    JsonLine line;
    // 4294967296 is 2 to the power of 32 and needs more than 32 bits. Names are escaped like
    // values, and what follows close() is in the outer object again.
    line.text("key \"q\"", "v", 10)
        .integer("low", -2147483647 - 1)
        .integer("high", 4294967296)
        .boolean("yes", true)
        .null("none")
        .open("inner")
        .real("third", 1.0f / 3.0f)
        .real("nan", std::numeric_limits<float>::quiet_NaN())
        .real("up", std::numeric_limits<float>::infinity())
        .real("down", -std::numeric_limits<float>::infinity())
        .close()
        .real("big", 1.5e9f)
        .real("small", 1e-7f);
    // JSON has no number for NaN or the infinities, so they are written as strings. A third is
    // written with the digits a float needs, 0.33333334, not with the longer tail it has as a
    // double.
    EXPECT_EQ(line.finished(), R"({"key \"q\"":"v","low":-2147483648,"high":4294967296,"yes":true,"none":null,)"
                               R"("inner":{"third":0.33333334,"nan":"NaN","up":"Infinity","down":"-Infinity"},)"
                               R"("big":1.5e+09,"small":1e-07})");
}

} // namespace
