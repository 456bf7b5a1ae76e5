// Whole sessions with --transcript: the host calls the plug-in made, in
// order, with their arguments and results, in a file put in place at the
// end, checked at start-up like every other output, and a failed write told
// in words.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "session_runner.h"

namespace {

const std::string tetrahedronFile =
    std::string(TALVENOR_PLY_DATA) + "/tetrahedron-vtk-binary-big-endian-uchar-colours.ply";

// The object is left open after "highest":5, so that a test can append the outcome: "result":1}
// for a choice, "result":0} for a cancelled menu.
const std::string menuCall =
    R"({"call":"tvGetIntegerInput","prompt":"Please select one of the following functions:<P>)"
    R"(1: Change colors of vertices <BR>2: Print the header information of the current surface to the Log tab <BR>)"
    R"(3: Print a range of color values of the current surface to the Log tab <BR>)"
    R"(4: Hexadecimal to decimal converter for HTML color codes <BR>)"
    R"(5: Write header information of current surface to a text file <BR>","lowest":1,"initial":1,"highest":5,)";

// The demo surface's header, under the file name it has then.
std::string demoHeader(const std::string& fileName)
{
    // The name is inserted as it stands, without JSON escaping, so callers must pass one that
    // needs none. The closing }} ends the header object and then the call.
    return R"({"call":"tvGetCurrentSRF","result":1,"header":{"numVertices":40962,"numTriangles":81920,)"
           R"("vertexColors":true,"visible":1,"renderMode":1,"curvatureColorA":{"red":0.75,"green":0.72,"blue":0.62},)"
           R"("curvatureColorB":{"red":0.42,"green":0.4,"blue":0.38},"meshCenterX":128,"meshCenterY":128,)"
           R"("meshCenterZ":128,"meshRotationX":20,"meshRotationY":-30,"meshRotationZ":0,"useStrips":0,)"
           R"("numStripElements":0,"fileName":")" +
           fileName + R"("}})";
}

// The calls every run makes up to its menu, on the demo surface.
std::vector<std::string> runStart(int run, const std::string& fileName = "demo.srf")
{
    // The order is part of what is checked. The scene and volume answers are the same in every
    // run; the run number and the surface's file name vary, the latter because saving renames the
    // surface.
    return {
        R"({"entry":"execute","run":)" + std::to_string(run) + "}",
        R"({"call":"tvShowLogTab","result":1})",
        R"({"call":"tvLogText","text":"\nChromira> Started...","result":1})",
        R"({"call":"tvGetCurrentVMR","result":1,"first":256,"second":256,"third":256})",
        R"({"call":"tvGetScene","result":1,"scene":{"surfaceCount":1,"reserved":0}})",
        demoHeader(fileName),
    };
}

// Compares line by line up to the longer list, so a missing or surplus line shows up as "(no
// line)" at its own position instead of being skipped or read past the end.
void expectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(i < actual.size() ? actual[i] : "(no line)", i < expected.size() ? expected[i] : "(no line)");
    }
}

TEST(SessionTranscript, GivesEveryHostCallOfAScriptedSessionInOrder)
{
    std::string folder = freshFolder("transcript");
    // Saved by its full name: a relative one is taken from the program's folder.
    std::string saved = folder + "/saved.ply";
    // One line answers one question: menu item 1, first vertex 0, last vertex 2, colour FF0000, y
    // to save, then the file name. The empty line that follows is left for the second run's menu,
    // which it cancels.
    SessionResult result = runWithAnswers(folder, "1\n0\n2\nFF0000\ny\n" + saved + "\n\n",
        {"--runs", "2", "--transcript", "calls.jsonl", "--size", "32x24"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The plug-in asks for the program's folder and offers it as the save path, so the expected
    // lines depend on where the executable was built.
    std::string programFolder = std::filesystem::path(TALVENOR_EXE).parent_path().string();

    std::vector<std::string> expected = {R"({"entry":"createPlugin"})", R"({"entry":"isAvailable"})"};
    for (const std::string& line : runStart(1)) {
        expected.push_back(line);
    }
    // Vertices count from zero, so 40962 of them give a highest number of 40961. The "result":0 of
    // the first range question is the entered vertex 0, not a failure. FF0000 is 255 * 65536 =
    // 16711680. Literals whose text contains a parenthesis followed by a quote, as in
    // (inclusive)", need the delimiter j, since a plain raw string would end there.
    for (const std::string& line :
        std::vector<std::string> {
            menuCall + R"("result":1})",
            R"({"call":"tvLogText","text":"Number of vertices: 40962","result":1})",
            R"({"call":"tvLogText","text":"Current convex components: R: 0.750000, G: 0.720000, B: 0.620000","result":1})",
            R"({"call":"tvLogText","text":"Current concave components: R: 0.420000, G: 0.400000, B: 0.380000","result":1})",
            R"({"call":"tvMessageBox","text":"Please specify the range of vertices that should get a new color )"
            R"((number of vertices: 40962)...","result":1})",
            R"({"call":"tvGetIntegerInput","prompt":"Please enter the first vertex number of the range",)"
            R"("lowest":0,"initial":0,"highest":40961,"result":0})",
            R"j({"call":"tvGetIntegerInput","prompt":"Please enter the last vertex number of the range (inclusive)",)j"
            R"("lowest":0,"initial":0,"highest":40961,"result":2})",
            R"j({"call":"tvGetTextInput","prompt":"Please enter the color in hexadecimals (without 0x)",)j"
            R"("initialText":"FFFFFF","result":1,"answer":"FF0000"})",
            R"({"call":"tvLogText","text":"The color entered in hexadecimal format is: FF0000","result":1})",
            R"({"call":"tvLogText","text":"The corresponding decimal value is: 16711680","result":1})",
            R"({"call":"tvUpdateActiveWindow","result":1})",
            R"({"call":"tvYesNoMessageBox","question":"Would you like to save the changes in a SRF file?","result":1})",
            R"({"call":"tvGetTalvenorPath","result":1,"path":")" + programFolder + R"("})",
            R"j({"call":"tvGetSaveFileName","title":"Please enter the new SRF file name","path":")j" + programFolder +
                R"j(","filter":"Surface files (*.srf)","result":1,"fileName":")j" + saved + R"("})",
            R"({"call":"tvSaveCurrentSRF","fileName":")" + saved + R"(","result":1})",
        }) {
        expected.push_back(line);
    }
    // The second run's menu is cancelled; the surface has the name it was saved under.
    for (const std::string& line : runStart(2, saved)) {
        expected.push_back(line);
    }
    // Here 0 does mean cancelled: it lies below the menu's lowest choice of 1, so it can't be
    // mistaken for an answer.
    expected.push_back(menuCall + R"("result":0})");
    expected.push_back(R"({"call":"tvLogText","text":"Process cancelled.","result":1})");
    expected.push_back(R"({"entry":"destroy"})");
    // The whole file is compared, so a call recorded twice, or a stray line after destroy, fails
    // the test as well.
    expectLines(linesOf(readFile(folder + "/calls.jsonl")), expected);
    EXPECT_TRUE(fileExists(folder + "/saved.ply"));
}

// The plug-in's texts hold the surface's file name, which may hold quotes,
// backslashes and control characters: every one escaped, no line broken.
TEST(SessionTranscript, TextsAreEscaped)
{
    std::string folder = freshFolder("transcript-escaped");
    // Holds a quote, a backslash, a tab, the escape byte, DEL and the byte 0xE9, which is not
    // valid UTF-8 by itself. The dot after \xe9 ends the hex escape, as it is no hex digit.
    std::string name = "te\"st\\\t\x1b\x7f\xe9.ply";
    std::filesystem::copy_file(tetrahedronFile, folder + "/" + name);
    SessionResult result =
        runWithAnswers(folder, "2\n", {"--runs", "1", "--surface", name, "--transcript", "calls.jsonl"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string transcript = readFile(folder + "/calls.jsonl");
    const std::string escaped = R"(te\"st\\\t\u001b\u007f\u00e9.ply)";
    EXPECT_TRUE(contains(transcript, R"("fileName":")" + escaped + R"("}})")) << transcript;
    EXPECT_TRUE(contains(
        transcript, R"({"call":"tvLogText","text":"\nSRF filename: \n)" + escaped + R"(\nNumber of vertices: 4\n)"))
        << transcript;
    // Plain ASCII, one object a line.
    for (const std::string& line : linesOf(transcript)) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
        // Where char is signed, 0xE9 is negative and fails the lower bound; where it is unsigned,
        // it fails the upper one. The cast in the message prints it as 233 either way.
        for (char c : line) {
            ASSERT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(static_cast<unsigned char>(c));
        }
    }
}

// A crash of the plug-in is where a transcript is needed most: the host's
// crash report ends it with its own line and puts it in place.
TEST(SessionTranscript, ACrashEndsTheTranscriptWithTheReportAndPutsItInPlace)
{
    // Names the point where the test plug-in crashes and the complete transcript expected from it,
    // not just its end.
    struct CrashCase {
        const char* place; // TALVENOR_TEST_CRASH
        std::vector<std::string> lines;
    };
    // The entry line is there although the call never returned: "destroy" is recorded before the
    // destructor crashes, so the last entry before "ended" tells where the plug-in was.
    const CrashCase cases[] = {
        {"isAvailable", {R"({"entry":"createPlugin"})", R"({"entry":"isAvailable"})",
                            R"j({"ended":"Talvenor: the plug-in crashed in isAvailable (SIGSEGV)"})j"}},
        {"execute", {R"({"entry":"createPlugin"})", R"({"entry":"isAvailable"})", R"({"entry":"execute","run":1})",
                        R"j({"ended":"Talvenor: the plug-in crashed in execute (SIGSEGV)"})j"}},
        {"destructor", {R"({"entry":"createPlugin"})", R"({"entry":"isAvailable"})", R"({"entry":"execute","run":1})",
                           R"({"entry":"destroy"})",
                           R"j({"ended":"Talvenor: the plug-in crashed in the tool's destructor (SIGSEGV)"})j"}},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.place);
        std::string folder = freshFolder("transcript-crash");
        // An earlier transcript lies in place, so the comparison below also shows that the crashed
        // session's file replaced it.
        writeFile(folder + "/calls.jsonl", "the previous transcript\n");
        SessionResult result = runTalvenor(folder,
            {"--plugin", CRASHING_PLUGIN, "--runs", "1", "--no-surface", "--transcript", "calls.jsonl"}, "",
            std::string("export TALVENOR_TEST_CRASH=") + c.place);
        EXPECT_EQ(result.exitCode, 8) << result.err;
        expectLines(linesOf(readFile(folder + "/calls.jsonl")), c.lines);
        // The list is complete: a temporary file left behind by the crash would appear as an extra
        // name.
        EXPECT_EQ(namesIn(folder),
            (std::vector<std::string> {"calls.jsonl", "log.txt", "stderr.txt", "stdin.txt", "stdout.txt"}));
    }
}

// Ended by a signal while the plug-in waits for an answer: the transcript's
// temporary file goes with the host, the old file stays.
TEST(SessionTranscript, ASignalLeavesNoTemporaryFile)
{
    // The host is started by a shell script of its own here, since the test needs its process id.
    // Opening the FIFO for writing blocks until the host opens it for reading, and descriptor 3
    // then stays open, so the host waits instead of meeting the end of its input. The loop looks
    // for the menu up to 200 times, 0.05 seconds apart, so for about 10 seconds, before the signal
    // is sent.
    std::string folder = freshFolder("transcript-signal");
    writeFile(folder + "/calls.jsonl", "the previous transcript\n");
    // The answers come from a FIFO that is opened but never written, so the
    // menu waits; the signal comes once the menu is on the terminal.
    std::string command =
        "cd '" + folder + "' && mkfifo answers.fifo && { '" + TALVENOR_EXE +
        "' --answers answers.fifo --runs 1 --transcript calls.jsonl --log log.txt"
        " > stdout.txt 2> stderr.txt & pid=$!; exec 3> answers.fifo;"
        " for i in $(seq 200); do grep -q 'Enter a whole number' stdout.txt && break; sleep 0.05; done;"
        " kill -TERM $pid; wait $pid; echo $? > status.txt; }";
    // The script's last command is echo, so its status is 0 although the host was killed; the
    // host's own status goes to status.txt.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(contains(readFile(folder + "/stdout.txt"), "Enter a whole number")) << readFile(folder + "/stdout.txt");
    // A shell reports death by a signal as 128 plus its number, and SIGTERM is 15.
    EXPECT_EQ(readFile(folder + "/status.txt"), "143\n"); // ended by SIGTERM
    EXPECT_EQ(readFile(folder + "/calls.jsonl"), "the previous transcript\n");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> {"answers.fifo", "calls.jsonl", "log.txt", "status.txt",
                                   "stderr.txt", "stdout.txt"}));
}

TEST(SessionTranscript, ATranscriptThatWouldReplaceAFileTheSessionUsesIsRefused)
{
    // The arguments are given without the run count, which the loop adds; the message is the
    // entire error output.
    struct Refusal {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Files are compared by what they refer to, not by spelling: ./mine.ply is mine.ply, and
    // sub/../log.txt is log.txt. A clash with an input (answers, surface) is worded as a loss to
    // be avoided, one with another output (log, snapshot) as each needing its own file. The last
    // three cases clash with nothing, but their target is a folder, a device or in a folder that
    // does not exist.
    const Refusal cases[] = {
        {{"--transcript", "answers.txt"}, "Talvenor: --transcript \"answers.txt\" and --answers \"answers.txt\" are "
                                          "the same file; nothing is written, so that it is not lost\n"},
        {{"--surface", "mine.ply", "--transcript", "./mine.ply"},
            "Talvenor: --transcript \"./mine.ply\" and --surface \"mine.ply\" are the same file; nothing is written, "
            "so that it is not lost\n"},
        {{"--transcript", "sub/../log.txt"},
            "Talvenor: --transcript \"sub/../log.txt\" and --log \"log.txt\" are the same file; each needs a file of "
            "its own\n"},
        {{"--snapshot", "calls.jsonl", "--transcript", "calls.jsonl"},
            "Talvenor: --transcript \"calls.jsonl\" and --snapshot \"calls.jsonl\" are the same file; each needs a "
            "file of its own\n"},
        {{"--transcript", "sub"}, "Talvenor: --transcript \"sub\" is a folder\n"},
        {{"--transcript", "/dev/null"}, "Talvenor: --transcript \"/dev/null\" is not a regular file\n"},
        {{"--transcript", "missing/calls.jsonl"},
            "Talvenor: --transcript \"missing/calls.jsonl\" cannot be written: the folder \"missing\" does not "
            "exist\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.message);
        std::string folder = freshFolder("transcript-refused");
        // Needed twice: as the folder a transcript can't replace, and so that sub/../log.txt
        // resolves.
        std::filesystem::create_directories(folder + "/sub");
        std::filesystem::copy_file(tetrahedronFile, folder + "/mine.ply");
        // Read before the session, to show afterwards that the surface is unchanged byte for byte.
        std::string surface = readFile(folder + "/mine.ply");
        writeFile(folder + "/log.txt", "the old log\n");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--runs", "1"});
        SessionResult result = runWithAnswers(folder, "2\n", arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(readFile(folder + "/answers.txt"), "2\n");
        EXPECT_EQ(readFile(folder + "/mine.ply"), surface);
        // The old log survives, so the refusal comes before the log file is replaced.
        EXPECT_EQ(readFile(folder + "/log.txt"), "the old log\n");
        // Neither a transcript, a snapshot nor a temporary file was created.
        EXPECT_EQ(namesIn(folder), (std::vector<std::string> {"answers.txt", "log.txt", "mine.ply", "stderr.txt",
                                       "stdin.txt", "stdout.txt", "sub"}));
    }
}

TEST(SessionTranscript, AWriteThatFailsIsToldOnceTheSessionGoesOnAndTheOldFileIsKept)
{
    std::string folder = freshFolder("transcript-full");
    writeFile(folder + "/calls.jsonl", "the previous transcript\n");
    // Menu item 3 over vertices 0 to 999. A line such as "Vertex: 999, value: 0" takes 22 bytes in
    // the log with its newline, but 63 as a transcript object. A thousand make about 22000 and
    // 63000 bytes, on either side of both possible limits, 56 * 512 = 28672 and 56 * 1024 = 57344.
    // A shorter range or a longer log line could upset this balance.
    writeFile(folder + "/answers.txt", "3\n0\n999\n");
    // A thousand logged values: the transcript passes the limit (56 blocks of
    // 512 or 1024 bytes, as the shell counts them); the log and the terminal
    // output stay below it.
    SessionResult result = runTalvenor(
        folder, {"--answers", "answers.txt", "--runs", "1", "--transcript", "calls.jsonl"}, "", "ulimit -f 56");
    // Exceeding the file size limit raises SIGXFSZ, which ends a process by default. An exit code
    // from the host itself shows that it outlived this and saw the write fail.
    EXPECT_EQ(result.exitCode, 6) << result.err;
    // The comparison is exact, so the message may appear once, however many calls are made after
    // the failure.
    EXPECT_EQ(result.err, "Talvenor: cannot write the transcript file \"calls.jsonl\": the file would be larger than "
                          "allowed; the session goes on without it, and it is not put in place\n");
    // The last vertex in the log and the closing line on the terminal show that the plug-in ran to
    // its end after the transcript had failed.
    EXPECT_TRUE(contains(result.log, "Vertex: 999, value: 0\n"));
    EXPECT_TRUE(contains(result.out, "Talvenor: tool ended\n"));
    EXPECT_EQ(readFile(folder + "/calls.jsonl"), "the previous transcript\n");
    // The partly written transcript is gone too; calls.jsonl is the previous one.
    EXPECT_EQ(namesIn(folder),
        (std::vector<std::string> {"answers.txt", "calls.jsonl", "log.txt", "stderr.txt", "stdin.txt", "stdout.txt"}));
}

} // namespace
