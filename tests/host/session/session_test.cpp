// Whole sessions of the real program with the real plug-in, answered from
// files, compared by what they leave behind: the log, the terminal
// transcript, the saved surface, the snapshot and the report file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "host/ply/ply.h"
#include "host/surface/surface.h"
#include "plugin/host_function_list.h"
#include "session_runner.h"

namespace {

using namespace talvenor;

// The header report of the demo surface, as function 2 logs it and
// function 5 writes it.
const char demoReport[] = "\nSRF filename: \ndemo.srf\n"
                          "Number of vertices: 40962\n"
                          "Number of triangles: 81920\n"
                          "Mesh center: X: 128.000000, Y: 128.000000, Z: 128.000000\n"
                          "Visible: 1\n"
                          "Mesh curvature colors: \n"
                          "Concave red: 0.750000, green: 0.720000, blue: 0.620000\n"
                          "Convex red: 0.420000, green: 0.400000, blue: 0.380000\n"
                          "Mesh rotation X: 20.000000, Y: -30.000000, Z: 0.000000\n"
                          "Number of triangle strip elements: 0\n"
                          "Use strips: 0\n"
                          "Render mode: 1\n";

// Each run's log begins so.
const std::string started = "\nChromira> Started...\n";

// What function 1 logs before it comes to the colour. A run whose colour dialog is cancelled
// leaves exactly these lines after the start line, so the tests append the colour lines
// separately.
const std::string paintPreamble = "Number of vertices: 40962\n"
                                  "Current convex components: R: 0.750000, G: 0.720000, B: 0.620000\n"
                                  "Current concave components: R: 0.420000, G: 0.400000, B: 0.380000\n";

// Holds for sessions that end with exit code 0. Sessions expected to end with another code check
// the "tool ended" line themselves. The checks are EXPECT, so the caller goes on and its own
// failures are reported too.
void expectCleanEnd(const SessionResult& result)
{
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Talvenor: tool ended\n")) << result.out;
}

// One run that picks function 2 at the menu. The log is compared whole, so an additional line
// anywhere in it fails the test; the terminal output is only searched for the pieces that matter.
TEST(Session, ShowsThePlugInAndLogsTheHeaderReport)
{
    std::string folder = freshFolder("header");
    SessionResult result = runWithAnswers(folder, "2\n", {"--runs", "1"});
    expectCleanEnd(result);
    // The log holds one more line end after the report than the text file of function 5 does,
    // hence the added "\n" here and none where the tests read demo.txt.
    EXPECT_EQ(result.log, started + demoReport + "\n");
    EXPECT_TRUE(contains(result.out, "Name:        Chromira\n"));
    EXPECT_TRUE(contains(result.out, "Author:      Ysolde Varnick, Quillfen\n"));
    EXPECT_TRUE(contains(result.out, "Help file:   (none)\n"));
    EXPECT_TRUE(
        contains(result.out, "  This Chromira provides the following functions:\n\n  1: Change colors of vertices\n"));
    EXPECT_TRUE(contains(result.out, "  5: Write header information of current surface to a text file\n"));
    // The menu prompt as text, the range, and the answer echoed as if typed.
    EXPECT_TRUE(contains(result.out, "| Please select one of the following functions:\n|\n"
                                     "| 1: Change colors of vertices\n"));
    EXPECT_TRUE(contains(result.out, "+-- Enter a whole number from 1 to 5 (an empty line cancels): 2\n"));
    EXPECT_TRUE(contains(result.out, "Talvenor: execute returned true\n"));
    EXPECT_EQ(result.err, "");
}

// The first run takes "2", the second meets the empty line. A cancelled menu is a proper answer,
// so the session still ends with 0, unlike a script that runs out of lines inside a run.
TEST(Session, AnEmptyMenuAnswerCancelsTheRun)
{
    std::string folder = freshFolder("menu");
    SessionResult result = runWithAnswers(folder, "2\n\n", {"--runs", "2"});
    expectCleanEnd(result);
    EXPECT_EQ(result.log, started + demoReport + "\n" + started + "Process cancelled.\n");
}

// A scripted session whose answers go out of step ends at the first refused
// answer, with exit code 7 and the line named, instead of feeding the next
// lines to the wrong questions.
TEST(Session, ARefusedScriptedAnswerEndsTheSessionWithExit7)
{
    // One session to be refused. A case with non-empty answers gets them as its answers file; with
    // empty answers the input field is handed over as standard input instead. The message leaves
    // out the closing sentence that the cases share, which the check adds.
    struct RefusedCase {
        const char* what;
        std::string answers;
        std::vector<std::string> arguments;
        std::string input; // standard input, when no --answers is given
        const char* message;
    };
    const RefusedCase cases[] = {
        {"menu answer out of range", "9\n2\n", {"--runs", "2"}, "",
            "Talvenor: \"answers.txt\", line 1: the answer is refused: \"9\" is not a whole number from 1 to 5."},
        // Painting with the colour's line missing: "y" is taken as the colour,
        // and the file name as the answer to the yes/no question.
        {"misaligned paint answers", "1\n0\n10\ny\nout.ply\n", {"--runs", "1"}, "",
            "Talvenor: \"answers.txt\", line 5: the answer is refused: Please answer y or n."},
        {"from standard input", "", {}, "2\nperhaps\n3\n",
            "Talvenor: standard input, line 2: the answer is refused: Please answer y or n."},
        {"a line longer than the bound", "2\n" + std::string(100000, 'y') + "\n", {}, "",
            "Talvenor: \"answers.txt\", line 2: the answer is refused: The answer is longer than 65536 bytes."},
        {"a line that never ends", "", {"--answers", "/dev/stdin"}, std::string(300000, '\0'),
            "Talvenor: \"/dev/stdin\", line 1: the answer is refused: The answer is longer than 65536 bytes."},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = freshFolder("refused");
        // Empty answers select plain standard input. That also serves the /dev/stdin case, where
        // the answers file named by the argument is the standard input given here.
        SessionResult result = c.answers.empty() ? runTalvenor(folder, c.arguments, c.input)
                                                 : runWithAnswers(folder, c.answers, c.arguments);
        EXPECT_EQ(result.exitCode, 7) << result.err;
        // Standard error is compared whole: the refusal is its only line, and it names the source
        // and the line number of the answer.
        EXPECT_EQ(result.err, std::string(c.message) + " A scripted session ends at a refused answer.\n");
        // The tool is ended properly, and no run follows.
        EXPECT_TRUE(contains(result.out, "Talvenor: tool ended\n")) << result.out;
        // In the first case a valid "2" and a second run are still to come, so a session that
        // merely skipped the bad line would show "run 2" here.
        EXPECT_FALSE(contains(result.out, "Talvenor: run 2")) << result.out;
        EXPECT_FALSE(fileExists(folder + "/out.ply"));
        // A relative save name is taken from the program's folder.
        EXPECT_FALSE(fileExists((std::filesystem::path(TALVENOR_EXE).parent_path() / "out.ply").string()));
    }
    // The misaligned paint script is run once more, outside the loop, to look at its log and
    // terminal output, which the other cases do not share.
    std::string folder = freshFolder("refused-log");
    SessionResult paint = runWithAnswers(folder, "1\n0\n10\ny\nout.ply\n", {"--runs", "1"});
    // The colour dialog took "y"; the save question then met "out.ply".
    EXPECT_TRUE(contains(paint.log, "The color entered in hexadecimal format is: y\n")) << paint.log;
    // The answer is echoed before it is refused, so the transcript shows which text met which
    // question.
    EXPECT_TRUE(contains(paint.out, "[y/N]: out.ply\n|   Please answer y or n.\n")) << paint.out;
}

// At a terminal a refused answer is asked for again: the session goes on.
// The terminal is a pseudo-terminal of script(1), fed the typed lines.
TEST(Session, AtATerminalARefusedAnswerIsAskedForAgain)
{
    // A status other than 0 means that the shell found no such command. GTEST_SKIP returns from
    // the test, so nothing below runs without script(1).
    if (std::system("command -v script > /dev/null") != 0) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    std::string folder = freshFolder("terminal");
    writeFile(folder + "/typed.txt", "9\n2\n");
    // With -e, script ends with the program's own exit status, which the check below relies on; -q
    // leaves out its start and end notices, and /dev/null takes its typescript. The program's path
    // sits in single quotes inside the double quotes of -c, so a path with either quote in it
    // would break the command.
    std::string command = "cd '" + folder + "' && script -qec \"'" + std::string(TALVENOR_EXE) +
                          "' --runs 1 --log log.txt\" /dev/null < typed.txt > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit code: WEXITSTATUS has meaning only once
    // WIFEXITED holds, so the order of the two tests matters.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A pseudo-terminal normally turns each line end into CR LF, so the pieces searched for in
    // this output hold no "\n".
    std::string out = readFile(folder + "/out.txt");
    EXPECT_TRUE(contains(out, "\"9\" is not a whole number from 1 to 5.")) << out;
    EXPECT_FALSE(contains(out, "A scripted session ends")) << out;
    // A single start line and one report: the refused "9" did not use up the only run.
    EXPECT_EQ(readFile(folder + "/log.txt"), started + demoReport + "\n");
}

TEST(Session, AnswersFilesAsEditorsWriteThemAreRead)
{
    std::string folder = freshFolder("editor-answers");
    // A byte-order mark, CR LF line ends and blanks around every answer.
    SessionResult result = runWithAnswers(folder, "\xEF\xBB\xBF 4\r\n  ABC \r\n y\t\r\n2\r\n n \r\n");
    // No --runs is given, so the lines answer in turn: 4 for the menu, ABC for the colour, y to
    // run again, 2 for the second menu, n to stop. A mark or a blank left on any of them would
    // have it refused or logged differently.
    expectCleanEnd(result);
    EXPECT_TRUE(contains(result.log, "The color entered in hexadecimal format is: ABC\n")) << result.log;
    EXPECT_TRUE(contains(result.out, "(an empty line cancels): 4\n"));
    EXPECT_TRUE(contains(result.out, "(an empty line takes it): ABC\n"));
    EXPECT_TRUE(contains(result.out, "+-- Run again? [y/N]: y\n"));
    EXPECT_TRUE(contains(result.out, "Talvenor: run 2: execute\n"));
    // The second run's report shows that the fourth line reached the menu as "2", with the
    // carriage return gone.
    EXPECT_TRUE(contains(result.log, demoReport));

    // Escapes in an answer never reach the terminal raw.
    SessionResult escape = runWithAnswers(freshFolder("escape-answer"), "\x1b[2J\x1b]0;x\x07\n");
    // The escape text is no number from 1 to 5, so the menu refuses it. It therefore has to be
    // shown twice, as the echoed answer on standard output and within the refusal on standard
    // error.
    EXPECT_EQ(escape.exitCode, 7);
    EXPECT_FALSE(contains(escape.out, "\x1b")) << escape.out;
    EXPECT_FALSE(contains(escape.err, "\x1b")) << escape.err;
    // The doubled backslashes stand for single ones on the terminal: the escape byte appears as
    // the four characters \x1B, while the printable rest of the answer is left as it is.
    EXPECT_TRUE(contains(escape.out, "cancels): \\x1B[2J\\x1B]0;x\\x07\n")) << escape.out;

    // Nor when the plug-in logs the answer: the log file holds it exactly.
    SessionResult logged = runWithAnswers(freshFolder("escape-logged"), "4\n\x1b[2JABC\n", {"--runs", "1"});
    // The colour dialog takes any text, so the same kind of answer passes here and the plug-in
    // gets to log it.
    expectCleanEnd(logged);
    // The raw byte is expected in the log file, while the terminal copy of the same line, checked
    // below, must show it spelled out.
    EXPECT_TRUE(contains(logged.log, "The color entered in hexadecimal format is: \x1b[2JABC\n")) << logged.log;
    EXPECT_FALSE(contains(logged.out, "\x1b")) << logged.out;
    EXPECT_TRUE(contains(logged.out, "The color entered in hexadecimal format is: \\x1B[2JABC\n")) << logged.out;
}

// Decoded snapshot.
struct Snapshot {
    // Width and height come from the file's header, not from the decoder. They stay 0 when the
    // file is too short to hold one.
    int width = 0;
    int height = 0;
    // Three bytes a pixel, row after row without padding, so its size is width * height * 3. It
    // stays empty if decoding failed, and countRed then gives 0.
    std::vector<unsigned char> rgb;
    // Counts pixels that are clearly red, not only pure (255, 0, 0). A shaded (200, 30, 30)
    // counts; the surface's own light grey of 0.75, 0.72, 0.62, about (191, 184, 158), does not,
    // since its green and blue are far above 60.
    size_t countRed() const
    {
        size_t red = 0;
        // Written as i + 2 < size() because size() - 2 would wrap round to a huge number for an
        // empty vector.
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            // The comparison gives true or false, which is added as 1 or 0.
            red += rgb[i] > 120 && rgb[i + 1] < 60 && rgb[i + 2] < 60;
        }
        return red;
    }
};

// Reads four bytes with the highest first, as PNG stores its numbers. The caller must make sure
// that at + 3 lies within the string. Bytes 00 00 03 20 give 3 * 256 + 32 = 800.
uint32_t bigEndian(const std::string& bytes, size_t at)
{
    // Each byte goes through unsigned char first: where char is signed, a byte such as 0x80 would
    // widen to 0xFFFFFF80 and spoil the higher bytes.
    return (uint32_t {static_cast<unsigned char>(bytes[at])} << 24) |
           (uint32_t {static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (uint32_t {static_cast<unsigned char>(bytes[at + 2])} << 8) | static_cast<unsigned char>(bytes[at + 3]);
}

// Reads the PNG's size from its IHDR chunk, then decodes it.
Snapshot readSnapshot(const std::string& path)
{
    // Checks here are EXPECT with an explicit return, because ASSERT macros work only in functions
    // that return void. A caller therefore gets an empty snapshot, and its own checks go on.
    Snapshot snapshot;
    std::string bytes = readFile(path);
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 bytes of length, 4 of type, 13
    // of data and 4 of checksum. From here on the fixed offsets below lie within the string.
    EXPECT_GE(bytes.size(), 33u) << path;
    if (bytes.size() < 33) {
        return snapshot;
    }
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The chunk's length stands at offset 8 and its type at 12, so the data begins at 16 with the
    // width, followed by the height at 20.
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    snapshot.width = static_cast<int>(bigEndian(bytes, 16));
    snapshot.height = static_cast<int>(bigEndian(bytes, 20));
    int width = 0, height = 0, channels = 0;
    // The last argument asks for three channels whatever the file holds; the file's own number
    // goes to channels and is not used.
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
        static_cast<int>(bytes.size()), &width, &height, &channels, 3);
    EXPECT_NE(pixels, nullptr);
    if (pixels != nullptr) {
        // The size read by hand from the header must agree with what the decoder made of the file.
        EXPECT_EQ(width, snapshot.width);
        EXPECT_EQ(height, snapshot.height);
        // The width is widened to size_t before the multiplication, so the product is not formed
        // in int. The pixels are copied because the decoder's buffer is freed on the next line.
        snapshot.rgb.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
        stbi_image_free(pixels);
    }
    return snapshot;
}

// Follows one painted range through everything it reaches: the log, the dialogs on the terminal,
// the saved file read back vertex by vertex, and the picture.
TEST(Session, PaintsABandRedSavesItAsPlyAndDrawsIt)
{
    std::string folder = freshFolder("paint");
    // The folder of the save name is made before the session, so the save does not depend on the
    // host creating it.
    std::filesystem::create_directories(folder + "/out");
    std::string painted = folder + "/out/painted.ply";
    // The answers in turn: function 1, first vertex, last vertex, colour, yes to saving, and the
    // file name. The name is built on the test's folder, as a bare one would land beside the
    // program.
    SessionResult result = runWithAnswers(folder, "1\n18000\n22999\nFF0000\ny\n" + painted + "\n", {"--runs", "1"});
    expectCleanEnd(result);
    // FF0000 is 255 * 65536 = 16711680.
    EXPECT_EQ(result.log, started + paintPreamble +
                              "The color entered in hexadecimal format is: FF0000\n"
                              "The corresponding decimal value is: 16711680\n");
    EXPECT_TRUE(contains(result.out, "+-- Message ---"));
    EXPECT_TRUE(contains(result.out, "| Please specify the range of vertices that should get a new color "
                                     "(number of vertices: 40962)...\n"));
    // Vertices count from 0, so the highest number offered is 40962 - 1 = 40961.
    EXPECT_TRUE(contains(result.out, "+-- Enter a whole number from 0 to 40961 (an empty line cancels): 22999\n"));
    EXPECT_TRUE(contains(result.out, "+-- Would you like to save the changes in a SRF file? [y/N]: y\n"));
    // tvGetTalvenorPath: the program's folder, which a relative name is taken from.
    std::string programFolder = std::filesystem::path(TALVENOR_EXE).parent_path().string();
    EXPECT_TRUE(contains(
        result.out, "| Folder: " + programFolder +
                        "\n| Files: Surface files (*.srf)\n"
                        "| The name's extension, in any letter case, decides the format: .ply binary PLY, .gii GIFTI,\n"
                        "| .annot a FreeSurfer annotation of the vertices' own colours; any other the surface's own "
                        "format.\n"
                        "| A name without a folder, or with a relative one, is saved in that "
                        "folder.\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "Talvenor: surface saved to " + painted + " (40962 vertices, 81920 triangles)\n"));
    // The demo surface keeps all it has.
    EXPECT_FALSE(contains(result.out, "will not hold"));

    // The saved file is read back and held against a demo surface that this process builds itself,
    // so both the painting and the writing of the file are covered.
    PlyMesh saved;
    std::string error;
    // ASSERT here and for the sizes below: the loop indexes into the saved arrays and must not run
    // on a file that was not read or is too short.
    ASSERT_TRUE(readPlyFile(folder + "/out/painted.ply", saved, error)) << error;
    Surface demo = demoSurface();
    ASSERT_EQ(saved.mesh.positions.size(), 40962u);
    ASSERT_EQ(saved.colors.size(), 40962u);
    EXPECT_EQ(saved.mesh.triangles, demo.mesh.triangles);
    // Vertices outside the range must be saved with the colours in which the unpainted surface is
    // shown, so these are worked out from the fresh demo surface.
    std::vector<Rgb8> unpainted = displayedColors(demo);
    for (size_t v = 0; v < saved.colors.size(); ++v) {
        // Both ends of the range are painted: 18000 to 22999 makes 5000 vertices. A range that
        // left out its last vertex would fail at 22999.
        Rgb8 expected = v >= 18000 && v <= 22999 ? Rgb8 {255, 0, 0} : unpainted[v];
        // ASSERT ends the test at the first wrong vertex, where EXPECT could print a failure for
        // each of the 40962. The stored value is turned into red, green and blue first, because
        // that is what the expected colour is made of.
        ASSERT_EQ(rgbOfColorValue(saved.colors[v]), expected) << "vertex " << v;
        ASSERT_EQ(saved.mesh.positions[v].y, demo.mesh.positions[v].y) << "vertex " << v;
    }

    // No --snapshot was given, so the picture is expected under its default name in the session's
    // folder.
    Snapshot snapshot = readSnapshot(folder + "/talvenor-view.png");
    EXPECT_EQ(snapshot.width, 800);
    EXPECT_EQ(snapshot.height, 600);
    // The picture has 800 * 600 = 480000 pixels, so this asks for a little over 2 percent of them
    // in red. An exact count would tie the test to each detail of the drawing.
    EXPECT_GT(snapshot.countRed(), 10000u);
    EXPECT_TRUE(contains(result.out, "Talvenor: active window drawn to talvenor-view.png (800x600)\n"));
}

// Cancelling the colour does not end the run: the save question and the redraw still follow. The
// test fixes that order as well as the message about the script that ran out.
TEST(Session, ACancelledColourPaintsNothingYetRedrawsAndOffersToSave)
{
    std::string folder = freshFolder("colour-cancelled");
    // The input ends while the colour dialog waits: cancelled. The save
    // question still comes, and meets the end of input too. A script that
    // ends inside a run is out of step, which the exit code says.
    SessionResult result = runWithAnswers(folder, "1\n18000\n22999\n", {"--runs", "1"});
    EXPECT_EQ(result.exitCode, 7) << result.err;
    EXPECT_EQ(result.err, "Talvenor: \"answers.txt\" ended at line 3, before the answer to the text dialog of run 1; "
                          "a script out of step ends the session\n");
    EXPECT_TRUE(contains(result.out, "Talvenor: tool ended\n")) << result.out;
    // No colour line follows the preamble, since no colour was given.
    EXPECT_EQ(result.log, started + paintPreamble);
    EXPECT_TRUE(contains(
        result.out, "+-- Would you like to save the changes in a SRF file? [y/N]: (cancelled: the session ends)\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "Talvenor: active window drawn to talvenor-view.png (800x600)\n"));
    EXPECT_EQ(readSnapshot(folder + "/talvenor-view.png").countRed(), 0u);
}

// The range covers every vertex, and the empty line takes the offered colour, white. A picture
// without red then also shows that countRed does not take the lit surface itself for red.
TEST(Session, SnapshotTakesItsNameAndSizeAndShowsNoRedWithoutIt)
{
    std::string folder = freshFolder("snapshot");
    SessionResult result =
        runWithAnswers(folder, "1\n0\n40961\n\nn\n", {"--runs", "1", "--snapshot", "view.png", "--size", "320x200"});
    expectCleanEnd(result);
    // The named snapshot replaces the default one; it is not written in addition to it.
    EXPECT_FALSE(fileExists(folder + "/talvenor-view.png"));
    Snapshot snapshot = readSnapshot(folder + "/view.png");
    EXPECT_EQ(snapshot.width, 320);
    EXPECT_EQ(snapshot.height, 200);
    EXPECT_EQ(snapshot.countRed(), 0u);
    // Answering no saves nothing.
    EXPECT_FALSE(contains(result.out, "surface saved"));
}

// Run 1 paints vertices 0 to 2 with the default colour and declines to save; run 2 prints 0 to 3.
// The values must therefore have stayed in the loaded surface between the runs, without any file.
TEST(Session, PrintsTheColourValuesPaintedInAnEarlierRun)
{
    std::string folder = freshFolder("print");
    SessionResult result = runWithAnswers(folder, "1\n0\n2\n\nn\n3\n0\n3\n", {"--runs", "2"});
    expectCleanEnd(result);
    // 1073741823 is 0x3FFFFFFF: white, 0xFFFFFF, below a top byte of 0x3F. Vertex 3 was not
    // painted and its value is 0, not a packed colour.
    EXPECT_EQ(result.log, started + paintPreamble +
                              "The color entered in hexadecimal format is: FFFFFF\n"
                              "The corresponding decimal value is: 16777215\n" +
                              started +
                              "Vertex: 0, value: 1073741823\n"
                              "Vertex: 1, value: 1073741823\n"
                              "Vertex: 2, value: 1073741823\n"
                              "Vertex: 3, value: 0\n");
}

// Function 4 logs the answer as it was typed and then its decimal value, so each case is checked
// by two lines.
TEST(Session, ConvertsHexadecimalColourCodes)
{
    // The answer carries its own line end, so that the first case can be an empty line, which
    // takes the offered FFFFFF.
    struct HexCase {
        const char* answer;
        const char* logged;
    };
    // A leading "#" stays in the logged text but does not change the value. 1A2B3C is 26 * 65536 +
    // 43 * 256 + 60 = 1715004.
    const HexCase cases[] = {
        {"\n", "The color entered in hexadecimal format is: FFFFFF\nThe corresponding decimal value is: 16777215\n"},
        {"#FF0000\n",
            "The color entered in hexadecimal format is: #FF0000\nThe corresponding decimal value is: 16711680\n"},
        {"1A2B3C\n",
            "The color entered in hexadecimal format is: 1A2B3C\nThe corresponding decimal value is: 1715004\n"},
        {"ff\n", "The color entered in hexadecimal format is: ff\nThe corresponding decimal value is: 0\n"},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.answer);
        std::string folder = freshFolder("hex");
        SessionResult result = runWithAnswers(folder, std::string("4\n") + c.answer, {"--runs", "1"});
        expectCleanEnd(result);
        EXPECT_EQ(result.log, started + c.logged);
    }
}

// The report's name is the surface's with its extension replaced: demo.srf gives demo.txt, and
// tetrahedron.ply further down gives tetrahedron.txt.
TEST(Session, WritesTheHeaderReportBesideTheSurfaceFile)
{
    std::string folder = freshFolder("report-file");
    SessionResult result = runWithAnswers(folder, "5\n", {"--runs", "1"});
    expectCleanEnd(result);
    EXPECT_EQ(result.log, started + "Header information of file saved to text.\n"
                                    "It is located in the same folder as the surface file.\n");
    // Compared whole: the file holds the same text as the log of function 2, without the line end
    // that follows it there.
    EXPECT_EQ(readFile(folder + "/demo.txt"), demoReport);
}

// The plug-in's refusal is an ordinary outcome of a run: execute returns false, yet the session
// ends with 0. The answers can be empty because no menu is reached.
TEST(Session, WithoutAVolumeDocumentTheRunIsRefused)
{
    std::string folder = freshFolder("no-volume");
    SessionResult result = runWithAnswers(folder, "", {"--runs", "1", "--no-volume"});
    expectCleanEnd(result);
    EXPECT_EQ(result.log, started + "Chromira> No VMR present, action cancelled.\n");
    EXPECT_TRUE(contains(result.out, "Volume:      none\n"));
    EXPECT_TRUE(
        contains(result.out, "| This plugin requires that a VMR document is available and selected in Talvenor.\n"));
    EXPECT_TRUE(contains(result.out, "Talvenor: execute returned false\n"));
}

// Unlike the missing volume, a missing surface lets execute return true; only the log and the
// absent menu tell. The answer "2" stays unread, and a line left over does not make the session
// fail.
TEST(Session, WithoutASurfaceNoMenuIsShown)
{
    std::string folder = freshFolder("no-surface");
    SessionResult result = runWithAnswers(folder, "2\n", {"--runs", "1", "--no-surface"});
    expectCleanEnd(result);
    EXPECT_EQ(result.log, started + "No surface present. Functionality will not be available.\n");
    EXPECT_TRUE(contains(result.out, "Surface:     none\n"));
    EXPECT_FALSE(contains(result.out, "Please select one of the following functions"));
    EXPECT_TRUE(contains(result.out, "Talvenor: execute returned true\n"));
}

const char tetrahedron[] = "ply\n"
                           "format ascii 1.0\n"
                           "element vertex 4\n"
                           "property float x\nproperty float y\nproperty float z\n"
                           "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                           "element face 4\n"
                           "property list uchar int vertex_indices\n"
                           "end_header\n"
                           "0 0 0 255 0 0\n"
                           "10 0 0 0 255 0\n"
                           "0 10 0 0 0 255\n"
                           "0 0 10 18 52 86\n"
                           "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";

// Three runs on one loaded file: print the values of vertices 0 to 3, log the header report, write
// it to a file.
TEST(Session, APlySurfaceKeepsItsFileNameAndColours)
{
    std::string folder = freshFolder("ply-surface");
    writeFile(folder + "/tetrahedron.ply", tetrahedron);
    SessionResult result = runWithAnswers(folder, "3\n0\n3\n2\n5\n", {"--runs", "3", "--surface", "tetrahedron.ply"});
    expectCleanEnd(result);
    EXPECT_TRUE(contains(result.out, "Surface:     tetrahedron.ply (4 vertices, 4 triangles)\n"));
    // The centre is the middle of the bounding box, (0 + 10) / 2 = 5 on each axis; the mean of the
    // four vertices would be 2.5. The rotation is 0 here, where the demo surface has 20 and -30.
    std::string report = "\nSRF filename: \ntetrahedron.ply\n"
                         "Number of vertices: 4\n"
                         "Number of triangles: 4\n"
                         "Mesh center: X: 5.000000, Y: 5.000000, Z: 5.000000\n"
                         "Visible: 1\n"
                         "Mesh curvature colors: \n"
                         "Concave red: 0.750000, green: 0.720000, blue: 0.620000\n"
                         "Convex red: 0.420000, green: 0.400000, blue: 0.380000\n"
                         "Mesh rotation X: 0.000000, Y: 0.000000, Z: 0.000000\n"
                         "Number of triangle strip elements: 0\n"
                         "Use strips: 0\n"
                         "Render mode: 1\n";
    // Each value is 0x3F000000 plus the colour: for red, 1056964608 + 16711680 = 1073676288.
    EXPECT_EQ(result.log, started +
                              "Vertex: 0, value: 1073676288\n"   // 0x3FFF0000
                              "Vertex: 1, value: 1057029888\n"   // 0x3F00FF00
                              "Vertex: 2, value: 1056964863\n"   // 0x3F0000FF
                              "Vertex: 3, value: 1058157654\n" + // 0x3F123456
                              started +
                              report + "\n" + started +
                              "Header information of file saved to text.\n"
                              "It is located in the same folder as the surface file.\n");
    EXPECT_EQ(readFile(folder + "/tetrahedron.txt"), report);
}

// Each case spoils the valid tetrahedron in one place, or is a small file of its own, and expects
// the reason to name the spot.
TEST(Session, AMalformedPlySurfaceIsRefusedWithItsReason)
{
    std::string good = tetrahedron;
    struct BadFile {
        const char* what;
        std::string contents;
        const char* reason;
    };
    const BadFile cases[] = {
        {"truncated", good.substr(0, good.size() - 10), "face 2: line 19: too few values"},
        {"wrong counts", good + "3 0 1 2\n", "counts are too small"},
        {"bad index", good.substr(0, good.size() - 8) + "3 1 2 4\n", "face 3 refers to vertex 4"},
        {"a value too many", good.substr(0, good.size() - 8) + "3 1 2 3 0\n",
            "face 3: line 20: 1 value more than the header declares"},
        {"a fraction", good.substr(0, good.size() - 8) + "3 1 2.5 3\n",
            "face 3: line 20: \"2.5\" is not a whole number (the property's type is int)"},
        {"no z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1 2\n",
            "the vertex element has no property z"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = freshFolder("bad-ply");
        writeFile(folder + "/bad.ply", c.contents);
        SessionResult result = runWithAnswers(folder, "2\n", {"--runs", "1", "--surface", "bad.ply"});
        // The same exit code as for options that cannot be used.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(contains(result.err, "Talvenor: cannot use the surface file \"bad.ply\": ")) << result.err;
        EXPECT_TRUE(contains(result.err, c.reason)) << result.err;
        // The surface is read before the first run begins, so a bad file must not let the plug-in
        // execute at all.
        EXPECT_FALSE(contains(result.out, "Talvenor: run 1"));
    }
    std::string folder = freshFolder("missing-ply");
    SessionResult result = runWithAnswers(folder, "2\n", {"--surface", "missing.ply"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(contains(result.err, "cannot open the file")) << result.err;
}

// Two codes are kept apart: 3 when the module cannot be loaded, whether absent or no library, and
// 4 when it loads but lacks the createPlugin export.
TEST(Session, APlugInThatCannotBeLoadedIsReportedNotRun)
{
    std::string folder = freshFolder("no-plugin");
    SessionResult missing = runWithAnswers(folder, "2\n", {"--plugin", folder + "/Missing.so"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_TRUE(contains(missing.err, "Talvenor: cannot load the plug-in \"" + folder + "/Missing.so\": "))
        << missing.err;
    EXPECT_FALSE(contains(missing.out, "Talvenor: run"));

    // A file that exists and can be read but is no library, so the failure comes from the loader
    // and not from looking for the file.
    writeFile(folder + "/garbage.so", "not a library");
    SessionResult garbage = runWithAnswers(folder, "2\n", {"--plugin", "garbage.so"});
    EXPECT_EQ(garbage.exitCode, 3);
    EXPECT_TRUE(contains(garbage.err, "cannot load the plug-in \"garbage.so\"")) << garbage.err;

    SessionResult notAPlugin = runWithAnswers(folder, "2\n", {"--plugin", NOT_A_PLUGIN});
    EXPECT_EQ(notAPlugin.exitCode, 4);
    EXPECT_TRUE(contains(notAPlugin.err, "is not a Talvenor plug-in: it does not export createPlugin"))
        << notAPlugin.err;
    EXPECT_FALSE(contains(notAPlugin.out, "Talvenor: run"));
}

// The crashing module reads the place from the environment. For each place the host has to end
// with its own code 8, name the function and the signal, and print nothing else on standard error.
TEST(Session, APlugInThatCrashesIsReportedWithWhereAndHow)
{
    struct CrashCase {
        const char* place; // TALVENOR_TEST_CRASH
        const char* report;
        const char* before; // the last line on the terminal before the crash, or empty
    };
    // The signal's name comes from how the plug-in died: an abort shows SIGABRT, the others
    // SIGSEGV. An empty last field means that the last line on the terminal is not checked for
    // that place.
    const CrashCase cases[] = {
        {"loading", "while loading (SIGSEGV)", ""},
        {"createPlugin", "in createPlugin (SIGSEGV)", "Volume:      present"},
        {"getPluginName", "in getPluginName (SIGSEGV)", ""},
        {"getPluginDescription", "in getPluginDescription (SIGSEGV)", ""},
        {"getAuthor", "in getAuthor (SIGSEGV)", ""},
        {"getHelpFile", "in getHelpFile (SIGSEGV)", ""},
        {"isAvailable", "in isAvailable (SIGSEGV)", "Volume:      present"},
        {"execute", "in execute (SIGSEGV)", "Talvenor: run 1: execute"},
        {"execute-abort", "in execute (SIGABRT)", "Talvenor: run 1: execute"},
        // The report needs a stack of its own here.
        {"execute-overflow", "in execute (SIGSEGV)", "Talvenor: run 1: execute"},
        {"destructor", "in the tool's destructor (SIGSEGV)", "Talvenor: execute returned true"},
        // What standard output still held is written out.
        {"execute-printed", "in execute (SIGSEGV)", "the plug-in's unfinished line"},
    };
    // The module's unload code writes detached.txt: a crash ends the
    // process without running it (it may crash again).
    const std::string marker = "export TALVENOR_TEST_DETACH_MARKER=detached.txt && ";
    // Each case starts in a fresh folder, so a detached.txt found there can only come from this
    // case's process.
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.place);
        std::string folder = freshFolder("crash");
        SessionResult result = runTalvenor(
            folder, {"--plugin", CRASHING_PLUGIN, "--runs", "1"}, "", marker + "export TALVENOR_TEST_CRASH=" + c.place);
        EXPECT_EQ(result.exitCode, 8) << result.err;
        EXPECT_EQ(result.err, std::string("Talvenor: the plug-in crashed ") + c.report + "\n");
        std::vector<std::string> lines = linesOf(result.out);
        // The vector must not be empty before back() is called on it, hence the ASSERT in front of
        // the comparison.
        if (*c.before != '\0') {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.before) << result.out;
        }
        // After a crash the host does not go on to its usual end of the tool, in contrast to a
        // refused answer, where this line is printed.
        EXPECT_FALSE(contains(result.out, "Talvenor: tool ended"));
        EXPECT_FALSE(fileExists(folder + "/detached.txt"));
    }
    // Without a crash the same module runs to its end, and its unload code.
    std::string folder = freshFolder("no-crash");
    // The marker text ends in "&&", so a command has to follow it; "true" fills that place. This
    // run also proves that the module does write detached.txt, without which its absence above
    // would say nothing.
    SessionResult clean = runTalvenor(folder, {"--plugin", CRASHING_PLUGIN, "--runs", "1"}, "", marker + "true");
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_TRUE(contains(clean.out, "Talvenor: tool ended\n"));
    EXPECT_TRUE(fileExists(folder + "/detached.txt"));
}

// Where standard output and standard error reach one place (a terminal, a
// log of both), what the plug-in printed before it crashed comes before the
// report, as it happened.
TEST(Session, WhatThePlugInPrintedBeforeItCrashedComesBeforeTheReport)
{
    std::string folder = freshFolder("crash-order");
    // "2>&1" stands after the redirection to both.txt, so the two streams share one file and one
    // position, and the text lies there in the order in which it was written. With exec the
    // program takes the shell's place: were it killed by a signal, WIFEXITED would be false, where
    // a shell in between could turn that into an ordinary exit status.
    std::string command = "cd " + folder + " && TALVENOR_TEST_CRASH=execute-printed exec " + TALVENOR_EXE +
                          " --plugin " + CRASHING_PLUGIN + " --runs 1 --log log.txt < /dev/null > both.txt 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 8);
    std::string both = readFile(folder + "/both.txt");
    size_t printed = both.find("the plug-in's unfinished line");
    size_t report = both.find("Talvenor: the plug-in crashed in execute (SIGSEGV)");
    // Both pieces must be found before their places are compared: npos is the largest size_t, so a
    // missing report would otherwise pass as coming later.
    ASSERT_NE(printed, std::string::npos) << both;
    ASSERT_NE(report, std::string::npos) << both;
    EXPECT_LT(printed, report) << both;
}

// A plug-in that ends the program itself ends no session silently: the host
// says so, puts the transcript in place as after a crash and ends with 8,
// whatever status the plug-in gave.
TEST(Session, APlugInThatEndsTheProgramIsReportedWithItsStatus)
{
    // Status 0 is tried as well as 3, since a plug-in that leaves with 0 could otherwise pass for
    // a session that ended well.
    for (int status : {0, 3}) {
        SCOPED_TRACE(status);
        std::string folder = freshFolder("plugin-exit");
        SessionResult result =
            runTalvenor(folder, {"--plugin", CRASHING_PLUGIN, "--runs", "3", "--transcript", "calls.jsonl"}, "",
                "export TALVENOR_TEST_CRASH=execute-exit" + std::to_string(status));
        std::string line =
            "Talvenor: the plug-in ended the program (exit status " + std::to_string(status) + ") in execute, run 1";
        EXPECT_EQ(result.exitCode, 8) << result.err;
        EXPECT_EQ(result.err, line + "\n");
        EXPECT_FALSE(contains(result.out, "Talvenor: run 2"));
        std::vector<std::string> calls = linesOf(readFile(folder + "/calls.jsonl"));
        ASSERT_FALSE(calls.empty());
        // The transcript's last line repeats the message of standard error. It can be put into the
        // JSON text unchanged because it holds no quote or backslash.
        EXPECT_EQ(calls.back(), "{\"ended\":\"" + line + "\"}");
        // No file with ".tmp-" in its name may be left behind: the transcript has to be in place
        // under its own name even though the program was ended from within.
        for (const std::string& name : namesIn(folder)) {
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        }
    }
}

// Run by hand, without the sanitizer options the tests set: a sanitizer
// build of the program carries its own (a plain build has none to need).
TEST(Session, RunsWithoutSanitizerOptionsInTheEnvironment)
{
    std::string folder = freshFolder("by-hand");
    // Five runs that use each menu function once: 2, then 5, then 3 with the range 0 to 3, then 4
    // with ABC, then 1 with the range 0 to 9, a colour and no saving.
    writeFile(folder + "/answers.txt", "2\n5\n3\n0\n3\n4\nABC\n1\n0\n9\nFF0000\nn\n");
    SessionResult result = runTalvenor(
        folder, {"--answers", "answers.txt", "--runs", "5"}, "", "unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS");
    expectCleanEnd(result);
    // Sanitizers report on standard error unless told otherwise, so an empty one also means that
    // none of them had anything to say.
    EXPECT_EQ(result.err, "");
}

// Here the input ends one question earlier than in the test of the cancelled colour. Without a
// last vertex the run stops: no colour is asked for and no picture is drawn, while there the
// redraw still happened.
TEST(Session, TheEndOfInputWhileADialogWaitsCancelsIt)
{
    std::string folder = freshFolder("end-of-input");
    // The last vertex number is never given; no --runs, and no "Run again?"
    // after a script out of step.
    SessionResult result = runWithAnswers(folder, "1\n5\n");
    // Ended inside the run: a script out of step.
    EXPECT_EQ(result.exitCode, 7) << result.err;
    EXPECT_TRUE(contains(result.err, "ended at line 2, before the answer to the number dialog of run 1")) << result.err;
    EXPECT_TRUE(contains(result.out, "Talvenor: tool ended\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "+-- Enter a whole number from 0 to 40961 (an empty line cancels): 5\n"));
    EXPECT_TRUE(contains(result.out, "(an empty line cancels): (end of input)\n"));
    EXPECT_FALSE(contains(result.out, "Run again?"));
    EXPECT_FALSE(contains(result.log, "The color entered"));
    // The preamble is logged before the range is asked for, so it is there even though the run got
    // no further.
    EXPECT_TRUE(contains(result.log, started + paintPreamble));
    EXPECT_FALSE(fileExists(folder + "/talvenor-view.png"));
    EXPECT_FALSE(contains(result.out, "Talvenor: run 2"));
}

// The same stream answers the plug-in's dialogs and the host's own "Run again?". The last answer
// is the whole word "no", which is taken as "n" would be.
TEST(Session, StandardInputThatIsNoTerminalAnswersLikeAFile)
{
    std::string folder = freshFolder("stdin");
    SessionResult result = runTalvenor(folder, {}, "2\ny\n4\nABC\nno\n");
    expectCleanEnd(result);
    EXPECT_TRUE(contains(result.out, "+-- Run again? [y/N]: y\n"));
    EXPECT_TRUE(contains(result.out, "+-- Run again? [y/N]: no\n"));
    EXPECT_TRUE(contains(result.out, "Talvenor: run 2: execute\n"));
    EXPECT_FALSE(contains(result.out, "Talvenor: run 3"));
    // ABC is read as a plain hexadecimal number: 10 * 256 + 11 * 16 + 12 = 2748.
    EXPECT_EQ(result.log, started + demoReport + "\n" + started +
                              "The color entered in hexadecimal format is: ABC\n"
                              "The corresponding decimal value is: 2748\n");
}

TEST(Session, OptionsThatCannotBeUsedAreReported)
{
    std::string folder = freshFolder("options");
    struct OptionCase {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The second case needs a regular file stdin.txt in the session's folder: a path that goes on
    // below a file makes the system answer "Not a directory", which differs from a name that is
    // missing. 8x8 has the right form but lies below the least size of 16.
    const OptionCase cases[] = {
        {{"--answers", "missing.txt"}, "cannot open the answers file \"missing.txt\": no such file or folder"},
        {{"--answers", "stdin.txt/x"}, "cannot open the answers file \"stdin.txt/x\": Not a directory"},
        {{"--log", "no-such-folder/log.txt"}, "cannot open the log file \"no-such-folder/log.txt\""},
        {{"--size", "800"}, "--size must be WIDTHxHEIGHT"},
        {{"--size", "8x8"}, "--size must be WIDTHxHEIGHT"},

        {{"--no-surface", "--surface", "x.ply"}, "excludes"},
        {{"--bogus"}, "--bogus"},
    };
    // The cases share one folder. The message is only searched for, so a case may give just the
    // part that tells it from the others.
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.message);
        SessionResult result = runTalvenor(folder, c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
    }
    SessionResult help = runTalvenor(folder, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--plugin", "--runs", "--answers", "--log", "--surface", "--no-volume", "--no-surface",
             "--snapshot", "--size", "Exit codes"}) {
        EXPECT_TRUE(contains(help.out, option)) << option;
    }
    // What is not read by the session's own options is listed too.
    EXPECT_TRUE(contains(help.out, "\n  --validate ")) << help.out;
    EXPECT_TRUE(contains(help.out, "(options: Talvenor.exe --validate --help)\n")) << help.out;
    // These bounds are why 8x8 is refused above although it is written correctly.
    EXPECT_TRUE(contains(help.out, "WIDTH and HEIGHT each from 16 to 8192")) << help.out;
    // The exit codes, one a line, in the words of the documentation's table.
    std::string doc = readFile(TALVENOR_HOST_DOC);
    // The table is found by its exact heading, so the documentation has to keep that text. It
    // reaches to the next empty line.
    size_t table = doc.find("| Code | Meaning |\n|---|---|\n");
    ASSERT_NE(table, std::string::npos);
    std::vector<std::string> rows = linesOf(doc.substr(table, doc.find("\n\n", table) - table));
    // Ten rows are the heading, the rule below it and eight exit codes. A code added to the
    // documentation needs this number raised, and a line in the help text.
    ASSERT_EQ(rows.size(), 10u);
    for (size_t r = 2; r < rows.size(); ++r) {
        std::string row = rows[r];
        std::string words;
        // In "| 0 | text |" the first " | " stands at 3, so the words begin at 6. The length, 12 -
        // 3 - 5 = 4, leaves out the closing " |" as well.
        for (char c : row.substr(row.find(" | ") + 3, row.size() - row.find(" | ") - 5)) {
            // The documentation sets names in backticks, which the help text does not show.
            if (c != '`') {
                words += c;
            }
        }
        // Takes a single character as the code, so this comparison works for codes of one digit
        // only.
        std::string line = "\n  " + row.substr(2, 1) + "  " + words + "\n";
        EXPECT_TRUE(contains(help.out, line)) << line << help.out;
    }
}

// Files of /proc and /sys look regular but are the kernel's: none is read
// as a session file or written, and the reason says so.
TEST(Session, KernelInterfaceFilesAreRefusedForWhatTheyAre)
{
    // Some of these files exist and some do not, as with the picture below /proc/self: a name that
    // is only to be written has to be refused as well, before anything is created.
    const std::vector<std::vector<std::string>> cases = {
        {"--answers", "/proc/self/status"},
        {"--surface", "/proc/cpuinfo"},
        {"--log", "/proc/self/status"},
        {"--snapshot", "/proc/self/view.png"},
        {"--log", "/sys/kernel/talvenor.log"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments[1]);
        SessionResult result = runTalvenor(freshFolder("proc"), arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(
            result.err, "Talvenor: " + arguments[0] + " \"" + arguments[1] +
                            "\" is a file of the kernel's /proc or /sys interface, not a file to read or write\n");
    }
    // The save name is given in the middle of a session, so it cannot be refused at the start like
    // the options. The dialog reports it, the tool is ended in the usual way, and only the exit
    // code 6 tells of the failed save.
    std::string folder = freshFolder("proc-save");
    SessionResult save = runWithAnswers(folder, "1\n0\n3\n\ny\n/proc/self/painted.ply\n", {"--runs", "1"});
    EXPECT_EQ(save.exitCode, 6) << save.err; // a refused save
    EXPECT_TRUE(contains(save.out, "Talvenor: tool ended\n")) << save.out;
    EXPECT_TRUE(contains(save.out, "| Cannot save the surface to \"/proc/self/painted.ply\": it is a file of the "
                                   "kernel's /proc or /sys interface, not a file to read or write.\n"))
        << save.out;
}

// The kernel's other file systems (cgroup, debugfs, tracefs, ...) are
// refused by their type as well; those this machine has mounted are tried.
TEST(Session, EveryKernelFileSystemIsRefusedByItsType)
{
    // The list covers different arrangements of cgroup mounts and several other kernel file
    // systems; no single machine needs to have them all.
    const char* const files[] = {"/sys/fs/cgroup/cpu/cpu.shares", "/sys/fs/cgroup/unified/cgroup.controllers",
        "/sys/fs/cgroup/cgroup.controllers", "/sys/kernel/debug/tracing/trace", "/sys/kernel/security/lsm",
        "/sys/fs/pstore", "/proc/sys/fs/binfmt_misc/status"};
    int tried = 0;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::ifstream readable(file);
        // A file that cannot be opened here, because it is absent or closed to this user, says
        // nothing about the host and is passed over.
        if (!readable) {
            continue;
        }
        ++tried;
        SessionResult result = runTalvenor(freshFolder("kernel-fs"), {"--answers", file, "--runs", "1"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(
            result.err, std::string("Talvenor: --answers \"") + file +
                            "\" is a file of the kernel's /proc or /sys interface, not a file to read or write\n");
    }
    // With nothing tried the test would pass without having checked anything, so it is marked as
    // skipped instead.
    if (tried == 0) {
        GTEST_SKIP() << "no kernel file system but proc and sysfs is mounted here";
    }
}

TEST(Session, AnAnswersPipeWithoutAWriterSaysTheHostIsWaiting)
{
    std::string folder = freshFolder("fifo");
    // The writer comes only once the host has said that it waits (or after
    // a minute, so that a missing notice fails the test instead of hanging).
    std::string writer = "mkfifo answers.fifo && { "
                         "( for i in $(seq 600); do grep -q waiting stderr.txt 2>/dev/null && break; sleep 0.1; done;"
                         " printf '2\\n' > answers.fifo ) & }";
    // The writer goes into the background, so the program can start while it waits. Opening a pipe
    // for reading blocks until a writer opens it, which is why the notice has to come first. 600
    // rounds of 0.1 seconds make the minute.
    SessionResult result = runTalvenor(folder, {"--answers", "answers.fifo", "--runs", "1"}, "", writer);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Compared whole, so the notice appears once and nothing else is reported after the writer has
    // come.
    EXPECT_EQ(result.err, "Talvenor: the answers file \"answers.fifo\" is a named pipe; waiting for a program to "
                          "open it for writing...\n");
    EXPECT_TRUE(contains(result.log, demoReport));
}

// A current folder that takes no new file cannot hold the default snapshot:
// the message says how to put it elsewhere.
TEST(Session, AReadOnlyCurrentFolderSuggestsTheSnapshotOption)
{
    std::string folder = freshFolder("read-only");
    std::filesystem::create_directories(folder + "/ro");
    // Mode 0555 allows reading and entering the folder but no new files in it.
    std::filesystem::permissions(folder + "/ro", std::filesystem::perms(0555));
    // Root writes anywhere; the program runs as nobody then.
    std::string user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // The shell opens out.txt and err.txt itself, outside the read-only folder and before setpriv
    // changes the user, so the output can be written although the program has lost that right.
    std::string command = "cd '" + folder + "/ro' && " + user + "'" + TALVENOR_EXE + "' --runs 1 < /dev/null > '" +
                          folder + "/out.txt' 2> '" + folder + "/err.txt'";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(readFile(folder + "/err.txt"),
        "Talvenor: --snapshot \"talvenor-view.png\" cannot be written: no file can be created in the folder \".\": "
        "permission denied; name a file in a folder that takes new files with --snapshot FILE\n");
    // The checks above are EXPECT, so this line is reached after a failed comparison too, and the
    // folder does not stay read-only.
    std::filesystem::permissions(folder + "/ro", std::filesystem::perms(0755));
}

TEST(Session, RunsIsADecimalWholeNumber)
{
    std::string folder = freshFolder("runs");
    std::string tenRuns;
    // Eleven answers for ten runs: were an eleventh run started, it would have an answer and show
    // up, rather than stop for want of input.
    for (int run = 0; run < 11; ++run) {
        tenRuns += "2\n";
    }
    // "010" has to mean ten. Read as octal it would be 8, and "run 10" would not appear.
    SessionResult ten = runTalvenor(folder, {"--runs", "010"}, tenRuns);
    EXPECT_EQ(ten.exitCode, 0) << ten.err;
    EXPECT_TRUE(contains(ten.out, "Talvenor: run 10: execute\n"));
    EXPECT_FALSE(contains(ten.out, "Talvenor: run 11"));
    // These lie just outside the range at both ends, or use forms that number parsers often
    // accept: a hexadecimal prefix, an exponent, a sign, a leading blank, a fraction. The last is
    // too large for a 64-bit integer and must be refused, not wrapped round into the range.
    for (const char* wrong : {"0", "0x10", "1e3", "-1", "+5", " 5", "1000001", "2.0", "", "99999999999999999999999"}) {
        SCOPED_TRACE(wrong);
        SessionResult result = runTalvenor(folder, {"--runs", wrong});
        EXPECT_EQ(result.exitCode, 2);
        // CLI11's words around the validator's reading of numbers.
        EXPECT_EQ(result.err, std::string("--runs: must be a whole number from 1 to 1000000 (got \"") + wrong +
                                  "\")\nRun with --help for more information.\n");
    }
}

// The vertices of the tetrahedron fixtures: red, green, blue and #123456.
const char tetrahedronValues[] = "Vertex: 0, value: 1073676288\n"  // 0x3FFF0000
                                 "Vertex: 1, value: 1057029888\n"  // 0x3F00FF00
                                 "Vertex: 2, value: 1056964863\n"  // 0x3F0000FF
                                 "Vertex: 3, value: 1058157654\n"; // 0x3F123456

// Each fixture stores the same four colours in another type or byte order. They must all come out
// as the same values in the log, and the saved file must hold them again.
TEST(Session, SurfacesOtherToolsWroteKeepTheirColoursAndSayWhatIsNotKept)
{
    struct Fixture {
        const char* name;
        const char* note; // said once on the terminal, or empty
    };
    // The note is the part after the file's name, without its line end. An empty one means that
    // neither the note nor the warning before saving may appear.
    const Fixture fixtures[] = {
        {"tetrahedron-vtk-binary-big-endian-uchar-colours.ply", ""},
        {"tetrahedron-vtk-ascii-rgba-colours.ply", "the colours' alpha values are not kept"},
        {"tetrahedron-meshio-binary-double-coordinates-float-colours.ply",
            "the coordinates are stored as double; the host keeps them as float"},
        {"tetrahedron-meshio-ascii-ushort-colours.ply", ""},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        std::string folder = freshFolder("fixtures");
        // The file is copied into the session's folder, so it can be named without a path and the
        // messages quote just that name.
        std::filesystem::copy_file(std::string(TALVENOR_PLY_DATA) + "/" + f.name, folder + "/" + f.name);
        // Print the colours, then paint vertex 3 white and save.
        SessionResult result = runWithAnswers(
            folder, "3\n0\n3\n1\n3\n3\n\ny\n" + folder + "/saved.ply\n", {"--runs", "2", "--surface", f.name});
        expectCleanEnd(result);
        EXPECT_TRUE(contains(result.log, started + tetrahedronValues)) << result.log;
        std::string note = std::string("Talvenor: ") + f.name + ": ";
        // What the saved file will not hold is said once, before it is written.
        std::string notHeld = std::string("Talvenor: the saved file will not hold all that \"") + f.name + "\" held: ";
        if (*f.note != '\0') {
            // Exactly once, although there are two runs on the surface.
            EXPECT_EQ(occurrences(result.out, note + f.note + "\n"), 1u) << result.out;
            EXPECT_EQ(occurrences(result.out, notHeld), 1u) << result.out;
            size_t said = result.out.find(notHeld + f.note + "\n");
            // Both positions are in the same output, so the smaller one was printed first: the
            // warning has to stand before the line about the saved file.
            EXPECT_NE(said, std::string::npos) << result.out;
            EXPECT_LT(said, result.out.find("Talvenor: surface saved to "));
        } else {
            EXPECT_FALSE(contains(result.out, note)) << result.out;
            EXPECT_FALSE(contains(result.out, notHeld)) << result.out;
        }
        PlyMesh saved;
        std::string error;
        ASSERT_TRUE(readPlyFile(folder + "/saved.ply", saved, error)) << error;
        // Vertex 3 is white here because the second run painted it; the other three must have
        // passed through loading and saving unchanged.
        const std::vector<Rgb8> colors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        ASSERT_EQ(saved.colors.size(), 4u);
        for (size_t v = 0; v < 4; ++v) {
            EXPECT_EQ(rgbOfColorValue(saved.colors[v]), colors[v]) << "vertex " << v;
        }
    }
}

// The largest float is about 3.4028e38, so 1e38 + 3.4e38 = 4.4e38 does not fit. A centre worked
// out in float as (min + max) / 2 would be infinite, though the result, 2.2e38, does fit.
TEST(Session, AMeshNearTheFloatLimitHasAFiniteHeaderAndIsDrawn)
{
    std::string folder = freshFolder("float-limit");
    writeFile(folder + "/far.ply", "ply\nformat ascii 1.0\nelement vertex 4\n"
                                   "property float x\nproperty float y\nproperty float z\n"
                                   "element face 4\nproperty list uchar int vertex_indices\nend_header\n"
                                   "1e38 1e38 1e38\n3.4e38 1e38 1e38\n1e38 3.4e38 1e38\n1e38 1e38 3.4e38\n"
                                   "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n");
    SessionResult result = runWithAnswers(folder, "2\n1\n0\n3\nFF0000\nn\n", {"--runs", "2", "--surface", "far.ply"});
    expectCleanEnd(result);
    // Only the leading digits are compared: 2.2e38 has no exact float, and the nearest one prints
    // as 2199999 and further digits.
    EXPECT_TRUE(contains(result.log, "Mesh center: X: 2199999"));
    EXPECT_FALSE(contains(result.log, "inf")) << result.log;
    EXPECT_FALSE(contains(result.log, "nan")) << result.log;
    Snapshot snapshot = readSnapshot(folder + "/talvenor-view.png");
    // All four vertices were painted red, so a mesh that is scaled to the window properly shows a
    // good deal of it.
    EXPECT_GT(snapshot.countRed(), 1000u);
}

// Holds the list of host functions against the symbols that the built program really offers to a
// loaded module, so a function that is declared but not exported is found by name.
TEST(Exports, TheProgramExportsEveryHostFunctionByName)
{
    std::string folder = freshFolder("exports");
    // nm reads the dynamic symbol table (-D), which is what a loaded module can be linked against,
    // and leaves out names the program only asks for.
    std::string command =
        std::string(TALVENOR_NM) + " -D --defined-only '" + TALVENOR_EXE + "' > '" + folder + "/symbols.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::set<std::string> exported;
    for (const std::string& line : linesOf(readFile(folder + "/symbols.txt"))) {
        size_t space = line.rfind(' ');
        // A line has the form "address T name". The last space stands before the name and the
        // letter before it is the type; T is a global function in the code section. Requiring
        // space >= 2 keeps the look back within the line.
        if (space != std::string::npos && space >= 2 && line[space - 1] == 'T') {
            exported.insert(line.substr(space + 1));
        }
    }
    // The two macros turn the host function list into strings, one for each of its two kinds of
    // entry, so a new entry is checked here without further work.
    std::vector<std::string> names = {
#define NAME_OF_CALLED(name, FunctionType) #name,
#define NAME_OF_LOOKED_UP(name) #name,
        TALVENOR_HOST_FUNCTIONS(NAME_OF_CALLED, NAME_OF_LOOKED_UP)
#undef NAME_OF_CALLED
#undef NAME_OF_LOOKED_UP
    };
    // Guards against a list that shrinks unnoticed, as the loop would pass with fewer names. The
    // number has to be changed together with the list.
    ASSERT_EQ(names.size(), 75u);
    for (const std::string& name : names) {
        EXPECT_EQ(exported.count(name), 1u) << name << " is not exported";
    }
}

} // namespace
