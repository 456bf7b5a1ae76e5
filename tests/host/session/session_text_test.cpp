// Whole sessions about what reaches the terminal: texts of the plug-in and
// file names and bytes of files are shown escaped, one line each, never as
// raw control characters that would drive the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_runner.h"

namespace {

// A window title set and the screen cleared.
const std::string hostile = "\x1B]0;owned\x07\x1B[2J";
// The backslashes are doubled, so this holds the four printable characters \x1B where hostile has
// the single byte 0x1B; printable bytes such as ]0;owned stay as they are.
const std::string shown = "\\x1B]0;owned\\x07\\x1B[2J";

TEST(SessionText, ThePlugInsFourTextsAreShownEscaped)
{
    std::string folder = freshFolder("plugin-texts");
    // The shell's printf builds the bytes of hostile from octal escapes: \033 is 0x1B and \007 is
    // 0x07.
    SessionResult result = runTalvenor(folder, {"--plugin", CRASHING_PLUGIN, "--runs", "1"}, "",
        "export TALVENOR_TEST_TEXTS=\"$(printf '\\033]0;owned\\007\\033[2J')\"");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find('\x1B'), std::string::npos) << result.out;
    for (const char* label : {"Name:        ", "Author:      ", "Help file:   ", "  "}) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(contains(result.out, label + shown + "\n")) << result.out;
    }
}

TEST(SessionText, FileNamesAndFileBytesAreShownEscapedOnOneLine)
{
    std::string folder = freshFolder("file-texts");
    // A newline is legal in a POSIX file name; it has to appear as \x0A, or the name would split
    // the output line in two.
    const std::string name = "a" + hostile + "\nb.ply";
    const std::string nameShown = "a" + shown + "\\x0Ab.ply";
    // A valid surface of three vertices and one triangle, whose extra property q carries the
    // control bytes in its name, so the note about dropping it must escape them.
    writeFile(folder + "/" + name, "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                                   "property float z\nproperty uchar q" +
                                       hostile +
                                       "\nelement face 1\n"
                                       "property list uchar int vertex_indices\nend_header\n"
                                       "0 0 0 1\n1 0 0 1\n0 1 0 1\n3 0 1 2\n");
    // The header line has no PLY keyword before the hostile bytes, so reading fails and the error
    // has to quote them.
    writeFile(folder + "/bad.ply", "ply\nformat ascii 1.0\n" + hostile + " 3\nend_header\n");
    writeFile(folder + "/a5.txt", "2\n");
    SessionResult read = runTalvenor(folder, {"--surface", name, "--answers", "a5.txt", "--runs", "1"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out.find('\x1B'), std::string::npos) << read.out;
    EXPECT_TRUE(contains(read.out, "Surface:     " + nameShown + " (3 vertices, 1 triangles)\n")) << read.out;
    EXPECT_TRUE(contains(read.out, "Talvenor: " + nameShown + ": the vertex property q" + shown + " is not kept\n"))
        << read.out;

    SessionResult bad = runTalvenor(folder, {"--surface", "bad.ply", "--runs", "1"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err.find('\x1B'), std::string::npos) << bad.err;
    // One newline in the whole error output means one message on one line.
    EXPECT_EQ(occurrences(bad.err, "\n"), 1u) << bad.err;
    EXPECT_TRUE(contains(bad.err, shown)) << bad.err;

    SessionResult missing = runTalvenor(folder, {"--answers", name + ".missing", "--runs", "1"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err.find('\x1B'), std::string::npos) << missing.err;
    // The name holds a newline of its own, so a raw copy of it would raise this count to two.
    EXPECT_EQ(occurrences(missing.err, "\n"), 1u) << missing.err;
}

} // namespace
