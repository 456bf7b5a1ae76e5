// Sessions with FreeSurfer and GIFTI files: what each option takes, what is
// refused (one line, exit 2, before the plug-in is loaded, within a memory
// limit), and saving by the name's extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "host/freesurfer/big_endian.h"
#include "host/freesurfer/freesurfer.h"
#include "host/gifti/gifti.h"
#include "host/mesh/color_value.h"
#include "session_runner.h"

namespace {

using namespace talvenor;

// Packs a number into four bytes, most significant first, as the binary headers built by hand here
// need; be32(20) gives 00 00 00 14.
std::string be32(uint32_t value)
{
    std::string out;
    appendBigEndian32(out, value);
    return out;
}

// A closed solid: each edge is shared by two triangles that run along it in opposite directions
// (0-2 in the first, 2-0 in the third). Its four vertices set the count that a matching curvature
// or annotation must have; changing them changes the counts in the expected messages below.
const Mesh tetrahedron = [] {
    Mesh mesh;
    mesh.positions = {{100, 100, 100}, {150, 100, 100}, {100, 150, 100}, {100, 100, 150}};
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return mesh;
}();

// The bytes that follow the geometry in a FreeSurfer file. The save test compares them whole after
// a load and a save, so the three words and the text must come back byte for byte.
const std::string volumeTail = be32(2) + be32(0) + be32(20) + "valid = 1  # volume info valid\nfilename = x.mgz\n";

// Runs the host's own writer into a string through a sink that accepts every piece. The comment
// line has a fixed text, and so a fixed length of 24 characters, which the case that cuts the file
// at byte 60 relies on.
std::string freeSurferBytes(const Mesh& mesh = tetrahedron, const std::string& tail = volumeTail)
{
    std::string out;
    writeFreeSurferSurface(mesh, "created by test on today", tail, [&](const char* data, size_t size) {
        out.append(data, size);
        return true;
    });
    return out;
}

// Every vertex gets the same colour, 10,20,30, so that a test that paints one vertex can tell the
// others by it afterwards.
std::string giftiBytes(const Mesh& mesh = tetrahedron)
{
    std::string out;
    writeGiftiSurface(
        mesh,
        [](size_t) {
            return Rgb8 {10, 20, 30};
        },
        GiftiKept {},
        [&](const char* data, size_t size) {
            out.append(data, size);
            return true;
        });
    return out;
}

// Builds the file by hand: the three FF bytes, three big-endian words of which the first is the
// number of values, then a float for each. The count follows from `values`, so a file of the wrong
// count is made just by passing more or fewer of them.
std::string morphBytes(const std::vector<float>& values)
{
    std::string out = std::string("\xFF\xFF\xFF", 3) + be32(static_cast<uint32_t>(values.size())) + be32(0) + be32(1);
    for (float v : values) {
        appendBigEndianFloat(out, v);
    }
    return out;
}

// The labels go through the writer the host saves with, so the file loaded by the test below and
// the one it saves come from the same code.
std::string annotationBytes(const VertexLabels& labels)
{
    std::string out;
    writeFreeSurferAnnotation(labels, [&](const char* data, size_t size) {
        out.append(data, size);
        return true;
    });
    return out;
}

// A shell command for the runner to put before the program. The unit of ulimit -v is 1024 bytes,
// so this is about 1 GB: the case of 2147483647 vertices would need some 25 GB for coordinates as
// floats, and passes only if the counts are held against the file's length before room is made for
// them.
const char* memoryLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    return ""; // AddressSanitizer cannot run within a limit on the address space
#else
    return "ulimit -v 1000000";
#endif
}

TEST(SessionCortical, TheFirstBytesDecideAndEveryBadFileIsOneLineAndExit2)
{
    // Three values fit neither the tetrahedron's 4 vertices nor the demo surface's 40962, so one
    // file serves both curvature cases.
    std::string tooManyValues = morphBytes({1, 2, 3});
    std::string cutGzip = giftiBytes();
    // Eight characters are two whole groups of base64, so what is left still decodes and the
    // damage is in the compressed stream itself.
    cutGzip.erase(cutGzip.find("</Data>") - 8, 8);
    // The contents are std::string, not C strings, because they hold zero bytes. The case cut at
    // byte 60 keeps the 3 first bytes, the comment with its two newlines (26) and the two counts
    // (8), 37 in all; the 23 bytes left are fewer than the 48 that four vertices take.
    struct Case {
        const char* what;
        std::string surface; // written as the file "lh.white" unless empty
        std::string option;  // "--curvature" or "--annotation" for `data`, else empty
        std::string data;    // written as "data"
        std::string reason;  // the message's end
    } cases[] = {
        {"a morph file as the surface", morphBytes({1, 2, 3, 4}), "", "",
            "Talvenor: cannot use the surface file \"lh.white\": it is a FreeSurfer quad surface or a morph file (both "
            "start FF FF FF), not a triangle surface (FF FF FE)\n"},
        {"a float quad surface", "\xFF\xFF\xFD" + std::string(40, '\0'), "", "",
            "Talvenor: cannot use the surface file \"lh.white\": it is a FreeSurfer quad surface (FF FF FD), not a "
            "triangle surface (FF FF FE)\n"},
        {"something else", "solid cube\n", "", "",
            "Talvenor: cannot use the surface file \"lh.white\": it is not a PLY, FreeSurfer or GIFTI surface\n"},
        {"counts past the data", freeSurferBytes().substr(0, 60) + std::string(""), "", "",
            "Talvenor: cannot use the surface file \"lh.white\": its counts (4 vertices, 4 triangles) do not fit in "
            "the file\n"},
        {"huge counts", std::string("\xFF\xFF\xFE\n\n", 5) + be32(0x7FFFFFFF) + be32(0x7FFFFFFF), "", "",
            "Talvenor: cannot use the surface file \"lh.white\": its counts (2147483647 vertices, 2147483647 "
            "triangles) do not fit in the file\n"},
        {"a cut zlib stream", cutGzip, "", "", "Talvenor: cannot use the surface file \"lh.white\": the "},
        {"a curvature of the wrong count", freeSurferBytes(), "--curvature", tooManyValues,
            "Talvenor: cannot use the curvature file \"data\": it holds 3 values, and the surface has 4 vertices\n"},
        {"a curvature of the demo surface", "", "--curvature", tooManyValues,
            "Talvenor: cannot use the curvature file \"data\": it holds 3 values, and the surface has 40962 "
            "vertices\n"},
        {"an annotation of the wrong count", freeSurferBytes(), "--annotation", be32(5) + std::string(40, '\0'),
            "Talvenor: cannot use the annotation file \"data\": it labels 5 vertices, and the surface has 4\n"},
        {"an annotation of an entity bomb", freeSurferBytes(), "--annotation",
            "<?xml version=\"1.0\"?><!DOCTYPE GIFTI [<!ENTITY a \"aaaa\">]><GIFTI>&a;</GIFTI>",
            "Talvenor: cannot use the annotation file \"data\": its XML has a DOCTYPE with an internal subset, which "
            "the host does not read (line 1)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = freshFolder("cortical-bad");
        std::vector<std::string> arguments = {"--runs", "1"};
        // Without --surface the host takes its demo surface, which is how the 40962 vertices come
        // into the message.
        if (!c.surface.empty()) {
            writeFile(folder + "/lh.white", c.surface);
            arguments.insert(arguments.end(), {"--surface", "lh.white"});
        }
        if (!c.option.empty()) {
            writeFile(folder + "/data", c.data);
            arguments.insert(arguments.end(), {c.option, "data"});
        }
        // The answer is there so that a session that wrongly took the file could go on into its
        // run and be caught by the checks below, not stopped by a lack of input.
        SessionResult result = runTalvenor(folder, arguments, "2\n", memoryLimit());
        EXPECT_EQ(result.exitCode, 2);
        // rfind from position 0 can match only at the very start, so `reason` is a prefix of
        // standard error; the zlib case leaves the decoder's own words open in this way. The count
        // of lines then rules out a second message.
        EXPECT_EQ(result.err.rfind(c.reason, 0), 0u) << result.err;
        EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
        EXPECT_FALSE(contains(result.out, "Plug-in:")) << result.out;
        EXPECT_FALSE(fileExists(folder + "/talvenor-view.png")) << "nothing drawn";
    }
}

TEST(SessionCortical, AFifoOrAFolderIsRefusedForEveryVertexDataOption)
{
    std::string folder = freshFolder("cortical-fifo");
    writeFile(folder + "/lh.white", freeSurferBytes());
    // Nothing ever writes to this pipe, and opening it to read would wait for a writer. The test
    // ends only if the host looks at the kind of file before it opens it.
    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
    for (const char* option : {"--curvature", "--annotation"}) {
        SCOPED_TRACE(option);
        for (const char* path : {"pipe", "."}) {
            SessionResult result = runTalvenor(folder, {"--surface", "lh.white", option, path, "--runs", "1"}, "2\n");
            EXPECT_EQ(result.exitCode, 2);
            // The surface is a good one, so the refusal can come only from the option. The words
            // after "is " differ between a pipe and a folder and are left open.
            EXPECT_TRUE(contains(result.err, std::string("Talvenor: ") + option + " \"" + path + "\" is "))
                << result.err;
            EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
        }
    }
}

// Function 3 prints the colour store's values: the curvature colour (0) or
// 0x3F000000 + RRGGBB, as signed numbers.
TEST(SessionCortical, CurvatureAndLabelsShowAndEachNameSavesItsFormat)
{
    std::string folder = freshFolder("cortical-saves");
    writeFile(folder + "/lh.white", freeSurferBytes());
    // Vertices 0 and 2 go on showing their curvature to the end; vertex 1 is covered by the label
    // and vertex 3 by the paint, so their values do not show.
    writeFile(folder + "/lh.curv", morphBytes({0.5f, -0.5f, 0, 2}));
    VertexLabels labels;
    labels.labels = {{{0x11, 0x22, 0x33}, "precentral"}};
    // Each entry is an index into `labels`, or `none`: only vertex 1 has the label "precentral".
    labels.label = {VertexLabels::none, 0, VertexLabels::none, VertexLabels::none};
    writeFile(folder + "/lh.aparc.annot", annotationBytes(labels));
    // Paint vertex 3 red, save as each name; then print the store.
    std::string answers;
    // One run for each name, and one more to print the store, make the 5 of --runs. "painted" has
    // no extension and takes the surface's own format; "painted.ANNOT" shows that capitals in an
    // extension make no difference.
    for (const char* name : {"painted", "painted.ANNOT", "painted.gii", "painted.ply"}) {
        answers += std::string("1\n3\n3\nFF0000\ny\n") + folder + "/" + name + "\n";
    }
    answers += "3\n0\n3\n";
    writeFile(folder + "/answers.txt", answers);
    SessionResult result =
        runTalvenor(folder, {"--surface", "lh.white", "--curvature", "lh.curv", "--annotation", "lh.aparc.annot",
                                "--answers", "answers.txt", "--runs", "5", "--snapshot", "view.png"});
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_TRUE(contains(result.out, "Talvenor: a FreeSurfer surface holds no colours: the vertices' colours are not "
                                     "kept (save as .annot, .gii or .ply to keep them)\n"))
        << result.out;
    // The FreeSurfer save: the geometry and the tail as they were.
    std::string saved = readFile(folder + "/painted");
    FreeSurferSurface back;
    std::string error;
    ASSERT_TRUE(parseFreeSurferSurface(saved, back, error)) << error;
    EXPECT_EQ(back.tail, volumeTail);
    EXPECT_EQ(back.mesh.triangles, tetrahedron.triangles);
    // Only the start is compared, since what follows it is not the same from one session to the
    // next.
    EXPECT_EQ(back.createdBy.rfind("created by Talvenor on ", 0), 0u) << back.createdBy;
    // The annotation: the loaded label keeps its name, the painted colour is named by its value.
    VertexLabels annotated;
    ASSERT_TRUE(parseFreeSurferAnnotation(readFile(folder + "/painted.ANNOT"), 4, annotated, error)) << error;
    // An ASSERT, because the checks after it index into `labels`. They go through each vertex's
    // own index, so the order in which the two labels are stored does not matter.
    ASSERT_EQ(annotated.labels.size(), 2u);
    EXPECT_EQ(annotated.label[0], VertexLabels::none);
    EXPECT_EQ(annotated.label[2], VertexLabels::none);
    EXPECT_EQ(annotated.labels[static_cast<size_t>(annotated.label[1])].name, "precentral");
    EXPECT_EQ(annotated.labels[static_cast<size_t>(annotated.label[3])].name, "FF0000");
    // GIFTI and PLY: the displayed colours, the curvature from the file (vertex
    // 0 above 0: concave, vertex 2 at 0: convex).
    GiftiSurface gifti;
    ASSERT_TRUE(parseGiftiSurface(readFile(folder + "/painted.gii"), gifti, error)) << error;
    ASSERT_EQ(gifti.colors.size(), 4u);
    EXPECT_EQ(gifti.colors[1], colorValueOfRgb({0x11, 0x22, 0x33}));
    EXPECT_EQ(gifti.colors[3], colorValueOfRgb({255, 0, 0}));
    // The two curvature colours are not pinned, only that concave and convex differ.
    EXPECT_NE(gifti.colors[0], gifti.colors[2]);
    EXPECT_TRUE(readFile(folder + "/painted.ply").rfind("ply\n", 0) == 0);
    // The store the plug-in sees: vertex 1 the label's colour of its own.
    EXPECT_TRUE(contains(result.out, std::to_string(0x3F000000 + 0x112233))) << result.out;
}

TEST(SessionCortical, AGiftiSurfaceOpensAndSavesAsGiftiUnderAnyOtherName)
{
    std::string folder = freshFolder("cortical-gifti");
    writeFile(folder + "/lh.surf.gii", giftiBytes());
    // The extension .surf belongs to none of the formats, so the save falls back to that of the
    // loaded surface.
    writeFile(folder + "/answers.txt", "1\n0\n0\n00FF00\ny\n" + folder + "/copy.surf\n");
    SessionResult result = runTalvenor(
        folder, {"--surface", "lh.surf.gii", "--answers", "answers.txt", "--runs", "1", "--snapshot", "view.png"});
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_TRUE(contains(result.out, "Surface:     lh.surf.gii (4 vertices, 4 triangles)\n")) << result.out;
    GiftiSurface back;
    std::string error;
    ASSERT_TRUE(parseGiftiSurface(readFile(folder + "/copy.surf"), back, error)) << error;
    ASSERT_EQ(back.colors.size(), 4u);
    EXPECT_EQ(back.colors[0], colorValueOfRgb({0, 255, 0}));
    // Vertex 1 was not painted and keeps the colour giftiBytes gave it: the file's colours survive
    // loading and saving.
    EXPECT_EQ(back.colors[1], colorValueOfRgb({10, 20, 30}));
}

} // namespace
