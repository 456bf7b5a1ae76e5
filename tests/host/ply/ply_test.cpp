/*
 * Exercises the PLY writer and reader end to end: surfaces are written to memory or to a file,
 * read back and compared, and hand-built texts and bytes are read and held against the surface,
 * notes or error they must give. The small functions between the tests build those inputs, and
 * colours reach the writer as a function from vertex number to colour. Several tests read into a
 * surface and an error text used before, so a reader that failed to replace their old contents
 * would show. Expected messages are spelled out, so rewording one means changing it here too.
 */
#include "host/mesh/color_value.h"
#include "host/ply/ply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace talvenor;

// The colour of vertex v in `colors` (values as the reader gives them),
// black past its end.
PlyColorOf colorsOf(const std::vector<int32_t>& colors)
{
    // The function keeps a reference, so the vector has to outlive it; here it is used up within
    // the call it is passed to. The bound check lets an uncoloured mesh, with an empty vector, be
    // written as black.
    return [&colors](size_t v) { return v < colors.size() ? rgbOfColorValue(colors[v]) : Rgb8 {}; };
}

// The bytes writePly makes of `mesh` coloured `colors`.
std::string plyBytes(const Mesh& mesh, const std::vector<int32_t>& colors)
{
    std::string bytes;
    // Appending the pieces in the order given rebuilds the file; true asks for the next one.
    writePly(mesh, colorsOf(colors), [&](const char* data, size_t size) {
        bytes.append(data, size);
        return true;
    });
    return bytes;
}

// A square of two triangles and a lone vertex, coloured.
PlyMesh sampleMesh()
{
    PlyMesh ply;
    // Every coordinate here is exact in binary, so the copy read back can be compared with ==.
    // Vertex 4 belongs to no triangle and must survive all the same.
    ply.mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, -2.25f, 1e6f}};
    ply.mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
    for (Rgb8 c : {Rgb8 {255, 0, 0}, Rgb8 {0, 255, 0}, Rgb8 {0, 0, 255}, Rgb8 {1, 2, 3}, Rgb8 {250, 251, 252}}) {
        ply.colors.push_back(colorValueOfRgb(c));
    }
    return ply;
}

// Compares exactly, without a tolerance, because a float goes into the file as its own four bytes.
// The sizes are asserted first because the loops index both sides by the length of a.
void expectSameMesh(const PlyMesh& a, const PlyMesh& b)
{
    ASSERT_EQ(a.mesh.positions.size(), b.mesh.positions.size());
    for (size_t v = 0; v < a.mesh.positions.size(); ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(a.mesh.positions[v].x, b.mesh.positions[v].x);
        EXPECT_EQ(a.mesh.positions[v].y, b.mesh.positions[v].y);
        EXPECT_EQ(a.mesh.positions[v].z, b.mesh.positions[v].z);
    }
    EXPECT_EQ(a.mesh.triangles, b.mesh.triangles);
    ASSERT_EQ(a.colors.size(), b.colors.size());
    for (size_t v = 0; v < a.colors.size(); ++v) {
        EXPECT_EQ(a.colors[v], b.colors[v]) << "vertex " << v;
    }
}

TEST(PlyWriter, WritesBinaryLittleEndianThatReadsBack)
{
    PlyMesh original = sampleMesh();
    std::string bytes = plyBytes(original.mesh, original.colors);
    // rfind with position 0 looks at the start alone, so this asks that the file begins with these
    // lines.
    EXPECT_EQ(bytes.rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
    EXPECT_NE(bytes.find("element vertex 5\n"), std::string::npos);
    EXPECT_NE(bytes.find("property uchar red\nproperty uchar green\nproperty uchar blue\n"), std::string::npos);
    EXPECT_NE(bytes.find("element face 2\nproperty list uchar int vertex_indices\nend_header\n"), std::string::npos);
    // A vertex is three 4-byte floats and three colour bytes, a triangle one count byte and three
    // 4-byte indices: 5 * 15 + 2 * 13 = 101 bytes after the header.
    size_t body = bytes.find("end_header\n") + strlen("end_header\n");
    // 15 bytes per vertex, 13 per triangle, nothing else.
    EXPECT_EQ(bytes.size() - body, 5u * 15 + 2u * 13);
    // Little-endian float 1.0 is 00 00 80 3F: vertex 1's x.
    EXPECT_EQ(bytes.substr(body + 15, 4), std::string("\x00\x00\x80\x3f", 4));

    PlyMesh back;
    std::string error;
    ASSERT_TRUE(parsePly(bytes, back, error)) << error;
    expectSameMesh(original, back);
}

// A mesh of `vertices` vertices in a row and a triangle for each three.
PlyMesh rowMesh(int vertices)
{
    PlyMesh ply;
    for (int v = 0; v < vertices; ++v) {
        ply.mesh.positions.push_back({static_cast<float>(v), -0.5f, 2.0f * static_cast<float>(v)});
        ply.colors.push_back(colorValueOfRgb({static_cast<uint8_t>(v), static_cast<uint8_t>(3 * v), 200}));
    }
    // Neighbouring triangles share two vertices: 9 vertices give 7. Testing t + 2 gives none for
    // fewer than three vertices.
    for (int32_t t = 0; t + 2 < vertices; ++t) {
        ply.mesh.triangles.push_back({t, t + 1, t + 2});
    }
    return ply;
}

TEST(PlyWriter, PiecesAreFullAndNeverLargerThanTheirSize)
{
    // Headers, 15-byte vertex and 13-byte triangle records meet the ends of
    // pieces at every offset.
    PlyMesh mesh = rowMesh(9);
    // The bytes at the writer's default piece size are the reference for the small pieces below.
    std::string whole = plyBytes(mesh.mesh, mesh.colors);
    // 15 bytes is the smallest piece that can hold a vertex record whole.
    for (size_t pieceSize = 15; pieceSize <= 64; ++pieceSize) {
        SCOPED_TRACE(pieceSize);
        std::vector<std::string> pieces;
        ASSERT_TRUE(writePly(
            mesh.mesh, colorsOf(mesh.colors),
            [&](const char* data, size_t size) {
                pieces.emplace_back(data, size);
                return true;
            },
            pieceSize));
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_LE(pieces[i].size(), pieceSize);
            EXPECT_GT(pieces[i].size(), 0u);
            // The last piece may be short. For the others, at a piece size of 32, 17 bytes would
            // leave room for another 15-byte vertex, so at least 18 are expected.
            if (i + 1 < pieces.size()) {
                // Handed on only when the next record does not fit.
                EXPECT_GT(pieces[i].size() + 15, pieceSize);
            }
            joined += pieces[i];
        }
        EXPECT_EQ(joined, whole);
    }
}

TEST(PlyWriter, StopsAtTheFirstPieceTheSinkRefuses)
{
    PlyMesh mesh = rowMesh(40);
    int calls = 0;
    // The sink takes the first piece and refuses the second. The 40 vertices alone need 600 bytes,
    // far more than two pieces of 32, so a count of 2 shows that nothing was offered after the
    // refusal.
    EXPECT_FALSE(writePly(
        mesh.mesh, colorsOf(mesh.colors), [&](const char*, size_t) { return ++calls < 2; }, 32));
    EXPECT_EQ(calls, 2);
}

TEST(PlyWriter, FileRoundTripAndAFileThatCannotBeCreated)
{
    PlyMesh original = sampleMesh();
    std::string path = testing::TempDir() + "ply_writer_round_trip.ply";
    std::string error;
    ASSERT_TRUE(writePlyFile(path, original.mesh, colorsOf(original.colors), error)) << error;
    PlyMesh back;
    ASSERT_TRUE(readPlyFile(path, back, error)) << error;
    expectSameMesh(original, back);
    std::remove(path.c_str());

    // The folder does not exist, so the file cannot be made. error has been in use since the round
    // trip and must now hold the reason.
    EXPECT_FALSE(
        writePlyFile(testing::TempDir() + "no-such-folder/x.ply", original.mesh, colorsOf(original.colors), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(readPlyFile(testing::TempDir() + "no-such-file.ply", back, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(PlyReader, ReadsAsciiWithPolygonsOtherPropertiesAndOtherElements)
{
    // Five vertices, then a quad with flags 7 and a triangle with flags 0, then an edge. The nx,
    // alpha and flags values and the edge have to be stepped over exactly, or the numbers after
    // them would land in the wrong property. The uneven blanks and the tab in the second face
    // separate values just as one blank does.
    const char* text = "ply\r\n"
                       "format ascii 1.0\r\n"
                       "comment made by hand\r\n"
                       "obj_info nothing\r\n"
                       "element vertex 5\r\n"
                       "property double x\r\n"
                       "property float nx\r\n"
                       "property float y\r\n"
                       "property float z\r\n"
                       "property uchar red\r\n"
                       "property uchar green\r\n"
                       "property uchar blue\r\n"
                       "property uchar alpha\r\n"
                       "element face 2\r\n"
                       "property list uchar uint vertex_index\r\n"
                       "property int flags\r\n"
                       "element edge 1\r\n"
                       "property list int int ends\r\n"
                       "end_header\r\n"
                       "0 9 0 0 10 20 30 255\r\n"
                       "1 9 0 0 40 50 60 255\r\n"
                       "1 9 1 0 70 80 90 255\r\n"
                       "0 9 1 0 100 110 120 255\r\n"
                       "-0.5e1 9 2.5 -3 0 0 0 0\r\n"
                       "4 0 1 2 3 7\r\n"
                       "3  4 0   1\t 0\r\n"
                       "2 0 4\r\n";
    PlyMesh ply;
    std::string error;
    ASSERT_TRUE(parsePly(text, ply, error)) << error;
    ASSERT_EQ(ply.mesh.positions.size(), 5u);
    EXPECT_EQ(ply.mesh.positions[4].x, -5.0f);
    EXPECT_EQ(ply.mesh.positions[4].y, 2.5f);
    EXPECT_EQ(ply.mesh.positions[4].z, -3.0f);
    // The quad becomes a fan of two triangles.
    std::vector<Triangle> expected = {{0, 1, 2}, {0, 2, 3}, {4, 0, 1}};
    EXPECT_EQ(ply.mesh.triangles, expected);
    ASSERT_EQ(ply.colors.size(), 5u);
    EXPECT_EQ(ply.colors[1], colorValueOfRgb({40, 50, 60}));
}

// A vertex-only ascii file whose one vertex has the colour properties
// `colorProperties` with the values `colorValues`.
std::string oneColouredVertex(const std::string& colorProperties, const std::string& colorValues)
{
    // The property lines go in just before end_header and must each end in a line feed, as
    // rgbProperties makes them.
    return "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n" +
           colorProperties + "end_header\n0 0 0 " + colorValues + "\n";
}

std::string rgbProperties(const char* type)
{
    std::string t = type;
    return "property " + t + " red\nproperty " + t + " green\nproperty " + t + " blue\n";
}

bool hasNote(const PlyMesh& ply, const std::string& part)
{
    for (const std::string& note : ply.notes) {
        if (note.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(PlyReader, ColoursOfEveryTypeCommonToolsWrite)
{
    struct ColorCase {
        std::string properties;
        const char* values;
        Rgb8 expected;
    };
    // As a ushort 32896 / 257 is exactly 128, while 128 / 257 rounds to 0 and 129 / 257 to 1. As a
    // float 0.5 * 255 = 127.5 goes up to 128, 0.0019 * 255 = 0.48 down to 0, 0.002 * 255 = 0.51 up
    // to 1 and 0.998 * 255 = 254.49 down to 254. 1.5 and -0.25 are clamped to 255 and 0, and nan
    // gives 0. The diffuse_ names count as colours too.
    const ColorCase cases[] = {
        {rgbProperties("uchar"), "0 128 255", {0, 128, 255}},
        {rgbProperties("uint8"), "1 2 3", {1, 2, 3}},
        // ushort from 0..65535: 257 a step.
        {rgbProperties("ushort"), "65535 32896 257", {255, 128, 1}},
        {rgbProperties("uint16"), "0 128 129", {0, 0, 1}},
        // float and double from 0..1, rounded, clamped.
        {rgbProperties("float"), "1 0.5 0", {255, 128, 0}},
        {rgbProperties("float32"), "1.5 -0.25 0.0019", {255, 0, 0}},
        {rgbProperties("double"), "0.0705882 0.2039216 0.3372549", {18, 52, 86}},
        {rgbProperties("float64"), "nan 0.002 0.998", {0, 1, 254}},
        // Mixed types, alpha after them.
        {"property uchar red\nproperty ushort green\nproperty float blue\nproperty uchar alpha\n", "10 65535 1 7",
            {10, 255, 255}},
        {"property uchar diffuse_red\nproperty uchar diffuse_green\nproperty uchar diffuse_blue\n", "4 5 6", {4, 5, 6}},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.properties + c.values);
        PlyMesh ply;
        std::string error;
        ASSERT_TRUE(parsePly(oneColouredVertex(c.properties, c.values), ply, error)) << error;
        ASSERT_EQ(ply.colors.size(), 1u);
        EXPECT_EQ(ply.colors[0], colorValueOfRgb(c.expected));
    }
}

TEST(PlyReader, SaysOnceWhatItDoesNotKeep)
{
    struct NoteCase {
        std::string file;
        bool colorsKept;
        std::vector<std::string> notes; // exactly these, in order
    };
    // A file kept whole gets no note, as the first case shows. Colours of a type that is not read,
    // or without all three channels, are dropped while the vertices are still read. The last file
    // declares a material element with no instances and gets no note for it, since nothing is
    // lost.
    const NoteCase cases[] = {
        {oneColouredVertex(rgbProperties("uchar"), "1 2 3"), true, {}},
        {oneColouredVertex(rgbProperties("int"), "1 2 3"), false,
            {"the vertex colours are stored as int, which the host does not read (it reads uchar, ushort, float and "
             "double): they are not kept"}},
        {oneColouredVertex("property uchar red\nproperty uchar green\n", "1 2"), false,
            {"the vertices have only some of red, green and blue: their colours are not kept",
                "the vertex properties red and green are not kept"}},
        {oneColouredVertex(rgbProperties("uchar") + "property uchar alpha\nproperty float nx\n", "1 2 3 4 0.5"), true,
            {"the colours' alpha values are not kept", "the vertex property nx is not kept"}},
        {"ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\nproperty double z\n"
         "element face 1\nproperty list uchar int vertex_indices\nproperty int flags\nelement edge 1\n"
         "property int a\nproperty int b\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 9\n0 1\n",
            false,
            {"the coordinates are stored as double; the host keeps them as float",
                "the face property flags is not kept", "the file's element edge is not kept"}},
        {"ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nelement material 0\nproperty int a\n"
         "end_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n",
            false, {"faces of more than three vertices are split into triangles"}},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.file);
        PlyMesh ply;
        std::string error;
        ASSERT_TRUE(parsePly(c.file, ply, error)) << error;
        // Dropped colours leave an empty list, not one filled with black.
        EXPECT_EQ(ply.colors.empty(), !c.colorsKept);
        // Comparing whole lists also checks the order and that no further note is given.
        EXPECT_EQ(ply.notes, c.notes);
    }
}

TEST(PlyReader, AcceptsPointCloudsAndEmptySurfaces)
{
    PlyMesh ply;
    std::string error;
    ASSERT_TRUE(parsePly("ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                         "property float z\nend_header\n1 2 3\n4 5 6", // no line end after the last
        ply, error))
        << error;
    EXPECT_EQ(ply.mesh.positions.size(), 2u);
    EXPECT_TRUE(ply.mesh.triangles.empty());
    // The surface still holds the two points from above, so reading an empty file into it must
    // clear them. An element with a count of 0 is valid.
    ASSERT_TRUE(parsePly(plyBytes(Mesh {}, {}), ply, error)) << error;
    EXPECT_TRUE(ply.mesh.positions.empty());
}

// A binary file of `vertices` declared vertices and `faces` declared faces
// whose data is `body`.
std::string binaryFile(const std::string& vertices, const std::string& faces, const std::string& body)
{
    // The counts are texts so that a test can declare one that a 32-bit int cannot hold, such as
    // 3000000000, or one that the body does not match.
    return "ply\nformat binary_little_endian 1.0\nelement vertex " + vertices +
           "\nproperty float x\nproperty float y\nproperty float z\nelement face " + faces +
           "\nproperty list uchar int vertex_indices\nend_header\n" + body;
}

std::string bigEndianFile(const std::string& vertices, const std::string& faces, const std::string& body)
{
    std::string file = binaryFile(vertices, faces, body);
    // The first "little" stands in the format line; the header alone changes, so body must already
    // be big-endian or the same in both orders.
    return file.replace(file.find("little"), 6, "big");
}

std::string vertexBytes(int count)
{
    // Three floats of 4 bytes; zero bytes are 0.0 in either byte order.
    return std::string(static_cast<size_t>(count) * 12, '\0');
}

std::string faceBytes(int32_t a, int32_t b, int32_t c)
{
    // The list count is the single byte 3, then each index goes out low byte first by shifts,
    // whatever the machine's own order: -1 becomes FF FF FF FF.
    std::string out(1, '\3');
    for (int32_t v : {a, b, c}) {
        for (int i = 0; i < 4; ++i) {
            out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
        }
    }
    return out;
}

const char asciiHead[] =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";

// Three vertices at the origin and one face whose list count is a char,
// followed by `face`.
std::string signedCountFile(const std::string& format, const std::string& face)
{
    // Binary vertices are zero bytes and ascii ones lines of zeros; face is added as it is and has
    // to suit the format.
    bool ascii = format == "ascii";
    return "ply\nformat " + format +
           " 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
           "element face 1\nproperty list char int vertex_indices\nend_header\n" +
           (ascii ? std::string("0 0 0\n0 0 0\n0 0 0\n") : vertexBytes(3)) + face;
}

struct BadCase {
    const char* what;
    std::string data;
    const char* reason; // part of the error text
};

TEST(PlyReader, RefusesMalformedFilesWithAClearReason)
{
    std::string good = plyBytes(sampleMesh().mesh, sampleMesh().colors);
    // Several cases sit just past a limit. Of the last face's 12 index bytes, good without 5 bytes
    // keeps 7 and without 1 keeps 11. 2000000000 vertices could be numbered by a 32-bit int but
    // the data holds three; 3000000000 passes 2147483647 and is refused for that. A byte FF as a
    // char count is -1. The value of 65 digits is one over the 64 allowed, and 1e39 fits a double
    // but is beyond float's 3.4e38.
    const BadCase cases[] = {
        {"empty", "", "not a PLY file"},
        {"other file", "solid cube\n", "not a PLY file"},
        {"no end of header", "ply\nformat ascii 1.0\nelement vertex 0\n", "no end_header"},
        {"no format", "ply\nelement vertex 0\nend_header\n", "no format"},
        {"other version", "ply\nformat binary_big_endian 2.0\nend_header\n", "1.0"},
        {"cut in the first line", "pl", "not a PLY file"},
        {"a longer first line", "ply and more\nformat ascii 1.0\n", "not a PLY file"},
        {"endless header", "ply\nformat ascii 1.0\n" + std::string(plyHeaderLimit, 'c'), "header is longer than"},
        {"unknown format", "ply\nformat utf8 1.0\nend_header\n", "unknown format"},
        {"bad count", "ply\nformat ascii 1.0\nelement vertex -3\nend_header\n", "element <name> <count>"},
        {"unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty real x\nend_header\n",
            "unknown property type"},
        {"float list count", "ply\nformat ascii 1.0\nelement face 1\nproperty list float int v\nend_header\n",
            "bad list property types"},
        {"property first", "ply\nformat ascii 1.0\nproperty float x\nend_header\n", "before any element"},
        {"unknown keyword", "ply\nformat ascii 1.0\nvertices 3\nend_header\n", "unknown keyword"},
        {"no vertices", "ply\nformat ascii 1.0\nelement face 0\nproperty list uchar int vertex_indices\nend_header\n",
            "no vertex element"},
        {"no z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1 2\n",
            "the vertex element has no property z"},
        {"no y and z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n1\n",
            "the vertex element has no properties y and z"},
        {"no index list",
            "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 1\nproperty list uchar int corners\nend_header\n0 0 0\n3 0 0 0\n",
            "vertex_indices"},
        {"float indices",
            "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 1\nproperty list uchar float vertex_indices\nend_header\n0 0 0\n3 0 0 0\n",
            "not integers"},
        // Truncated data.
        {"binary cut in the faces", good.substr(0, good.size() - 5), "more than the rest of the data can hold"},
        {"binary cut in the last index", good.substr(0, good.size() - 1), "face 1: a list of 3 items"},
        {"big endian cut short", bigEndianFile("3", "0", vertexBytes(2) + "abc"), "more than the data can hold"},
        {"ascii list longer than the file", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n200 0 1 2\n",
            "a list of 200 items, more than the rest of the data can hold"},
        {"binary cut in the vertices", binaryFile("3", "0", vertexBytes(2) + "abc"), "more than the data can hold"},
        {"ascii cut in the vertices", std::string(asciiHead) + "0 0 0\n1 0 0\n", "more than the data can hold"},
        {"ascii without its faces", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n", "1 face elements"},
        {"ascii line cut short", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1\n3 0 1 2\n", "too few values"},
        // Counts that do not match the data.
        {"binary data left over", good + "x", "1 bytes of data after the last element"},
        {"ascii data left over", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 2\n",
            "counts are too small"},
        {"ascii values left over", std::string(asciiHead) + "0 0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
            "vertex 0: line 10: 1 value more than the header declares"},
        {"ascii list longer than its count", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2 0 0\n",
            "face 0: line 13: 2 values more than the header declares"},
        {"huge vertex count", binaryFile("2000000000", "0", vertexBytes(3)), "more than the data can hold"},
        {"too many vertices", binaryFile("3000000000", "0", ""), "too many vertices"},
        // Bad indices and faces.
        {"index past the end", binaryFile("3", "1", vertexBytes(3) + faceBytes(0, 1, 3)),
            "face 0 refers to vertex 3, but the surface has 3 vertices"},
        {"negative index", binaryFile("3", "1", vertexBytes(3) + faceBytes(0, -1, 2)), "refers to vertex -1"},
        // A list count of a signed type below zero, in both formats.
        {"negative list count", signedCountFile("ascii", "-1 0 1 2\n"), "face 0: a list of negative length"},
        {"negative binary list count", signedCountFile("binary_little_endian", "\xFF"),
            "face 0: a list of negative length"},
        {"two-vertex face", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n2 0 1\n", "at least three"},
        // Values that are no numbers.
        {"word for a number", std::string(asciiHead) + "0 zero 0\n1 0 0\n0 1 0\n3 0 1 2\n", "is not a number"},
        // Decimal only: C's hexadecimal forms are no PLY numbers.
        {"hexadecimal float", std::string(asciiHead) + "0 0x10 0\n1 0 0\n0 1 0\n3 0 1 2\n",
            "vertex 0: line 10: \"0x10\" is not a number"},
        {"signed hexadecimal float", std::string(asciiHead) + "0 0 -0X1p4\n1 0 0\n0 1 0\n3 0 1 2\n",
            "vertex 0: line 10: \"-0X1p4\" is not a number"},
        {"hexadecimal index", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 0x2\n",
            "face 0: line 13: \"0x2\" is not a whole number"},
        {"fraction for an index", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n3 0 1.5 2\n",
            "face 0: line 13: \"1.5\" is not a whole number (the property's type is int)"},
        {"count out of its type", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n300 0 1 2\n",
            "\"300\" is out of range for type uchar (0 to 255)"},
        {"a value too long", std::string(asciiHead) + "0 " + std::string(65, '1') + " 0\n1 0 0\n0 1 0\n3 0 1 2\n",
            "a value of more than 64 characters"},
        {"not finite", std::string(asciiHead) + "0 nan 0\n1 0 0\n0 1 0\n3 0 1 2\n", "not a finite float"},
        {"beyond the float range", std::string(asciiHead) + "0 1e39 0\n1 0 0\n0 1 0\n3 0 1 2\n", "not a finite float"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlyMesh ply;
        std::string error;
        EXPECT_FALSE(parsePly(c.data, ply, error));
        // A part of the text is looked for, so the wording around it can change; the comparison of
        // the two readers below is exact.
        EXPECT_NE(error.find(c.reason), std::string::npos) << "error: " << error;
        // Some cases fail at a face, after good vertices; the reader must not hand out that half
        // surface.
        EXPECT_TRUE(ply.mesh.positions.empty());
        // The general reader alone refuses it in the same words.
        std::string generalError;
        EXPECT_FALSE(parsePly(c.data, PlyReadPath::General, ply, generalError));
        EXPECT_EQ(generalError, error);
    }
}

// One PLY scalar type as a test writes it.
struct TypeName {
    const char* name;
    size_t size;
    bool isFloat;
};

// The test below picks types by their place in this list (0, 2, 5, 7, 8, 9, 10 and 11), so new
// entries belong at the end.
const TypeName everyType[] = {{"char", 1, false}, {"int8", 1, false}, {"uchar", 1, false}, {"uint8", 1, false},
    {"short", 2, false}, {"int16", 2, false}, {"ushort", 2, false}, {"uint16", 2, false}, {"int", 4, false},
    {"int32", 4, false}, {"uint", 4, false}, {"uint32", 4, false}, {"float", 4, true}, {"float32", 4, true},
    {"double", 8, true}, {"float64", 8, true}};

// The numeric values index the format names in flavouredFile, so both have to keep the same order.
enum class Flavour { Ascii, Little, Big };

// `value` (a small whole number) stored as `type` in the file's encoding.
std::string encoded(Flavour flavour, const TypeName& type, int value)
{
    if (flavour == Flavour::Ascii) {
        // The blank separates this value from the next; line ends are added by the caller.
        return std::to_string(value) + " ";
    }
    unsigned char bytes[8] = {};
    if (type.isFloat && type.size == 4) {
        float f = static_cast<float>(value);
        memcpy(bytes, &f, 4);
    } else if (type.isFloat) {
        double d = value;
        memcpy(bytes, &d, 8);
    } else {
        uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(value));
        memcpy(bytes, &bits, 8);
    }
    // Takes the low bytes, which come first on the little-endian machines the tests run on: 7 as a
    // short is 07 00, reversed to 00 07 for a big-endian file.
    std::string out(reinterpret_cast<const char*>(bytes), type.size);
    if (flavour == Flavour::Big) {
        out.assign(out.rbegin(), out.rend());
    }
    return out;
}

// A quad and a triangle over five vertices, written with coordinates of type
// `coordinate`, a list count of type `count` and indices of type `index`,
// with an extra vertex list and an extra element of type `coordinate`.
std::string flavouredFile(Flavour flavour, const TypeName& coordinate, const TypeName& count, const TypeName& index)
{
    const char* formats[] = {"ascii", "binary_little_endian", "binary_big_endian"};
    std::string c = coordinate.name;
    std::string file = std::string("ply\nformat ") + formats[static_cast<int>(flavour)] +
                       " 1.0\nelement vertex 5\nproperty " + c + " x\nproperty " + c + " y\nproperty " + c +
                       " z\nproperty list " + count.name + " " + c + " extra\nelement face 2\nproperty list " +
                       count.name + " " + index.name + " vertex_indices\nelement note 1\nproperty " + c +
                       " value\nend_header\n";
    // Small enough for the narrowest type, char, and with different values on the axes where the
    // test looks: vertex 2 is (3, 2, 0) and vertex 4 (1, 1, 3).
    const int positions[5][3] = {{0, 0, 0}, {3, 0, 0}, {3, 2, 0}, {0, 2, 1}, {1, 1, 3}};
    for (const auto& p : positions) {
        for (int axis : p) {
            file += encoded(flavour, coordinate, axis);
        }
        // A list of one item holding 7. With a list in it a vertex has no fixed size, so the
        // reader has to go by each count to find the next vertex.
        file += encoded(flavour, count, 1) + encoded(flavour, coordinate, 7);
        if (flavour == Flavour::Ascii) {
            file += "\n";
        }
    }
    const std::vector<std::vector<int>> faces = {{0, 1, 2, 3}, {4, 0, 1}};
    for (const std::vector<int>& face : faces) {
        file += encoded(flavour, count, static_cast<int>(face.size()));
        for (int v : face) {
            file += encoded(flavour, index, v);
        }
        if (flavour == Flavour::Ascii) {
            file += "\n";
        }
    }
    // The value of the extra element comes after the faces and has to be read past, or it would
    // count as data left over. In ascii no line end follows it.
    file += encoded(flavour, coordinate, 5);
    return file;
}

TEST(PlyReader, ReadsEveryFormatScalarTypeAndListType)
{
    const std::vector<Triangle> triangles = {{0, 1, 2}, {0, 2, 3}, {4, 0, 1}};
    // One name for each width and signedness of integer. Float types are left out because a list
    // count or index of such a type is refused.
    const TypeName integerTypes[] = {
        everyType[0], everyType[2], everyType[5], everyType[7], everyType[9], everyType[11]};
    for (Flavour flavour : {Flavour::Ascii, Flavour::Little, Flavour::Big}) {
        for (const TypeName& coordinate : everyType) {
            for (const TypeName& count : integerTypes) {
                // The count's own type, then int and uint: 3 flavours, 16 coordinate types, 6
                // count types and 3 index types make 864 files.
                for (const TypeName& index : {count, everyType[8], everyType[10]}) {
                    SCOPED_TRACE(std::to_string(static_cast<int>(flavour)) + " " + coordinate.name + " " + count.name +
                                 " " + index.name);
                    PlyMesh ply;
                    std::string error;
                    ASSERT_TRUE(parsePly(flavouredFile(flavour, coordinate, count, index), ply, error)) << error;
                    ASSERT_EQ(ply.mesh.positions.size(), 5u);
                    // Vertices 2 and 4 come after lists that had to be skipped, so a wrong stride
                    // would show here.
                    EXPECT_EQ(ply.mesh.positions[2].x, 3.0f);
                    EXPECT_EQ(ply.mesh.positions[2].y, 2.0f);
                    EXPECT_EQ(ply.mesh.positions[4].z, 3.0f);
                    EXPECT_EQ(ply.mesh.triangles, triangles);
                }
            }
        }
    }
}

TEST(PlyReader, ABinaryElementOfScalarsBetweenVerticesAndFaces)
{
    // The "material" instances are 6 bytes, the vertices' 15: each element
    // is read at its own size.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        std::string file = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                           " 1.0\n"
                           "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                           "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                           "element material 3\nproperty uchar ambient_red\nproperty uchar ambient_green\n"
                           "property float shininess\n"
                           "element face 2\nproperty list uchar int vertex_indices\nend_header\n";
        // Shifting the value gives the chosen order on any machine: 1.0f has the bits 3F800000,
        // written 3F 80 00 00 with shifts 24, 16, 8, 0 and 00 00 80 3F the other way round.
        auto word = [&](uint32_t bits) {
            for (int b = 0; b < 4; ++b) {
                int shift = big ? 24 - 8 * b : 8 * b;
                file += static_cast<char>((bits >> shift) & 0xFFu);
            }
        };
        auto real = [&](float value) {
            uint32_t bits;
            // memcpy is the defined way to get at a float's bits; reading it through an integer
            // pointer is not.
            std::memcpy(&bits, &value, sizeof bits);
            word(bits);
        };
        // Vertex v is (v, 0.5, -v) with the colour (10v, 11v, 12v), so the last one, (3, 0.5, -3)
        // with (30, 33, 36), comes out right only if the three before it were passed at the right
        // size.
        for (int v = 0; v < 4; ++v) {
            real(static_cast<float>(v));
            real(0.5f);
            real(-static_cast<float>(v));
            file += static_cast<char>(10 * v);
            file += static_cast<char>(11 * v);
            file += static_cast<char>(12 * v);
        }
        // Two bytes and a float, 6 bytes. The 18 bytes of the three instances lie between the
        // vertices and the faces, so an error in skipping them would garble the face list.
        for (int m = 0; m < 3; ++m) {
            file += static_cast<char>(m);
            file += static_cast<char>(m + 1);
            real(0.25f * static_cast<float>(m));
        }
        for (int32_t first : {0, 1}) {
            file += static_cast<char>(3);
            word(static_cast<uint32_t>(first));
            word(static_cast<uint32_t>(first + 1));
            word(static_cast<uint32_t>(first + 2));
        }
        PlyMesh ply;
        std::string error;
        ASSERT_TRUE(parsePly(file, ply, error)) << error;
        ASSERT_EQ(ply.mesh.positions.size(), 4u);
        EXPECT_EQ(ply.mesh.positions[3].x, 3.0f);
        EXPECT_EQ(ply.mesh.positions[3].y, 0.5f);
        EXPECT_EQ(ply.mesh.positions[3].z, -3.0f);
        ASSERT_EQ(ply.colors.size(), 4u);
        EXPECT_EQ(ply.colors[3], colorValueOfRgb({30, 33, 36}));
        EXPECT_EQ(ply.mesh.triangles, (std::vector<Triangle> {{0, 1, 2}, {1, 2, 3}}));
        // The skipped element has to be reported, not dropped in silence.
        EXPECT_TRUE(hasNote(ply, "material")) << testing::PrintToString(ply.notes);
    }
}

TEST(PlyReader, BigEndianValuesOfEveryWidth)
{
    // -2 as char, 65534 as ushort, -3 as int, 1.5 as float, -0.25 as double.
    std::string file = "ply\nformat binary_big_endian 1.0\nelement vertex 1\nproperty char a\nproperty ushort b\n"
                       "property int c\nproperty float x\nproperty double y\nproperty float z\nend_header\n";
    // The explicit length keeps the zero bytes, at which a plain C string would end: 1 + 2 + 4 + 4
    // + 8 + 4 = 23. The unused a, b and c take 7 bytes, so x starts at an odd offset.
    file += std::string("\xFE\xFF\xFE\xFF\xFF\xFF\xFD\x3F\xC0\x00\x00\xBF\xD0\x00\x00\x00\x00\x00\x00"
                        "\x00\x00\x00\x00",
        23);
    PlyMesh ply;
    std::string error;
    ASSERT_TRUE(parsePly(file, ply, error)) << error;
    ASSERT_EQ(ply.mesh.positions.size(), 1u);
    EXPECT_EQ(ply.mesh.positions[0].x, 1.5f);
    EXPECT_EQ(ply.mesh.positions[0].y, -0.25f);
    EXPECT_EQ(ply.mesh.positions[0].z, 0.0f);
}

// Files other mesh tools wrote: a tetrahedron whose vertices are red, green,
// blue and #123456.
TEST(PlyReader, ReadsFilesOtherToolsWrote)
{
    struct Fixture {
        const char* name;
        const char* note; // one that must be given, or empty
    };
    const Fixture fixtures[] = {
        {"tetrahedron-vtk-binary-big-endian-uchar-colours.ply", ""},
        {"tetrahedron-vtk-ascii-rgba-colours.ply", "alpha"},
        {"tetrahedron-meshio-binary-double-coordinates-float-colours.ply", "stored as double"},
        {"tetrahedron-meshio-ascii-ushort-colours.ply", ""},
    };
    // 18, 52 and 86 are hexadecimal 12, 34 and 56, and they differ by channel, so swapped channels
    // would show.
    const std::vector<Rgb8> colors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {18, 52, 86}};
    const std::vector<Triangle> triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        PlyMesh ply;
        std::string error;
        ASSERT_TRUE(readPlyFile(std::string(TALVENOR_PLY_DATA) + "/" + f.name, ply, error)) << error;
        ASSERT_EQ(ply.mesh.positions.size(), 4u);
        EXPECT_EQ(ply.mesh.positions[3].z, 10.0f);
        EXPECT_EQ(ply.mesh.positions[1].x, 10.0f);
        EXPECT_EQ(ply.mesh.triangles, triangles);
        ASSERT_EQ(ply.colors.size(), 4u);
        for (size_t v = 0; v < 4; ++v) {
            EXPECT_EQ(ply.colors[v], colorValueOfRgb(colors[v])) << "vertex " << v;
        }
        // An empty note in the table means the reader must give no notes at all for that file.
        if (*f.note != '\0') {
            EXPECT_TRUE(hasNote(ply, f.note));
        } else {
            // front() is evaluated only when the check fails, and then there is a note.
            EXPECT_TRUE(ply.notes.empty()) << ply.notes.front();
        }
    }
}

// A face can only repeat the surface's vertices: one with more corners than
// the surface has vertices is refused before its list is read, so that the
// memory it takes follows the data, not the count it declares.
TEST(PlyReader, AFaceHasNoMoreCornersThanTheSurfaceHasVertices)
{
    // The count is a uint and an index one byte, so a list of ten million corners fits a file of
    // about 10 MB.
    const std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                               "property float y\nproperty float z\nelement face 1\n"
                               "property list uint uchar vertex_indices\nend_header\n";
    struct CornerCase {
        const char* what;
        uint32_t corners;
        const char* error; // empty: read
    };
    const CornerCase cases[] = {
        {"a triangle", 3, ""},
        {"a quad on three vertices", 4, "face 0: a face of 4 corners, more than the surface's 3 vertices"},
        {"ten million corners", 10000000, "face 0: a face of 10000000 corners, more than the surface's 3 vertices"},
    };
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = testing::TempDir() + "ply_corners_test.ply";
        std::string file = header + std::string(36, '\0');
        file.append(reinterpret_cast<const char*>(&c.corners), 4); // little-endian machines only, as the tests run
        {
            // Closed by the end of the block, before the file is resized.
            std::ofstream out(path, std::ios::binary);
            out << file;
            // The three bytes are the whole list of the triangle. For the other cases resize_file
            // then lengthens the file with zero bytes to the declared count, so that the refusal
            // cannot come from missing data.
            for (uint32_t corner = 0; corner < 3; ++corner) {
                out.put(static_cast<char>(corner));
            }
        }
        // The rest of the list, without taking room on disk.
        std::filesystem::resize_file(path, file.size() + c.corners);
        PlyMesh ply;
        std::string error;
        EXPECT_EQ(readPlyFile(path, ply, error), *c.error == '\0') << error;
        // A file that is read must leave the text empty.
        EXPECT_EQ(error, c.error);
        std::remove(path.c_str());
    }
}

// A file with thousands of properties not kept gets a note of one short
// line: the first few named, the rest counted.
TEST(PlyReader, ANoteNamesTheFirstFewPartsNotKeptAndCountsTheRest)
{
    std::string header = "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                         "property float z\n";
    std::string values = "0 0 0";
    // Eight names are spelled out and 40000 - 8 = 39992 counted. The header grows to about 869000
    // bytes, which plyHeaderLimit has to allow.
    for (int p = 0; p < 40000; ++p) {
        header += "property uchar p" + std::to_string(p) + "\n";
        values += " 1";
    }
    std::string path = testing::TempDir() + "ply_many_properties_test.ply";
    {
        std::ofstream out(path, std::ios::binary);
        out << header << "end_header\n" << values << "\n";
    }
    PlyMesh ply;
    std::string error;
    ASSERT_TRUE(readPlyFile(path, ply, error)) << error;
    ASSERT_EQ(ply.notes.size(), 1u);
    EXPECT_EQ(ply.notes[0], "the vertex properties p0, p1, p2, p3, p4, p5, p6, p7 and 39992 others are not kept");
    std::remove(path.c_str());
}

TEST(PlyReader, AFileIsReadAsAStream)
{
    // Larger than the reader's buffer, so that values straddle its refills.
    PlyMesh big;
    for (int v = 0; v < 200000; ++v) {
        // Whole numbers below 2^24 are exact floats, so 199999 comes back unchanged.
        big.mesh.positions.push_back({static_cast<float>(v), 0.5f, -static_cast<float>(v)});
        // Red is the low byte of v and green the next one, so vertices 65536 apart are the first
        // to share a colour.
        big.colors.push_back(colorValueOfRgb({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 7}));
    }
    // Steps by three, so no vertex is shared: 66666 triangles, with the last two vertices in none.
    for (int32_t t = 0; t + 2 < 200000; t += 3) {
        big.mesh.triangles.push_back({t, t + 1, t + 2});
    }
    std::string path = testing::TempDir() + "ply_stream_test.ply";
    std::string error;
    ASSERT_TRUE(writePlyFile(path, big.mesh, colorsOf(big.colors), error)) << error;
    PlyMesh back;
    ASSERT_TRUE(readPlyFile(path, back, error)) << error;
    expectSameMesh(big, back);
    std::remove(path.c_str());

    // A folder or a device is no PLY file: refused before a byte is read.
    EXPECT_FALSE(readPlyFile(testing::TempDir(), back, error));
    // The whole text is compared, which also shows that nothing of an earlier use of error
    // remains.
    EXPECT_EQ(error, "the path is a folder");
#if !defined(_WIN32)
    // This device yields zero bytes without end, so a reader that went by its content and not by
    // its kind would have no end of file to stop at. The path exists on Unix-like systems, hence
    // the condition.
    EXPECT_FALSE(readPlyFile("/dev/zero", back, error));
    EXPECT_EQ(error, "the path is not a regular file");
#endif
}

} // namespace
