/*
 * Checks a PLY writer and reader against each other and against input spelled out by hand. The
 * writer tests pass a small sample mesh through plyBytes or writePlyFile, read it back with
 * parsePly or readPlyFile and compare the two meshes exactly. The reader tests feed parsePly
 * literal headers and data, so they also cover layouts that differ from the writer's. Malformed
 * input comes from a table whose binary entries are put together by small helpers, and each entry
 * must fail with a given piece of error text. The tests share only constant data and these
 * helpers, so they can run in any order.
 */
#include "host/ply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace talvenor;

// A square of two triangles and a lone vertex, coloured.
PlyMesh sampleMesh()
{
    PlyMesh ply;
    // The last vertex belongs to no triangle, so a round trip that kept only referenced vertices
    // would fail. 0.5, -2.25 and 1e6 are all exact in a float, which suits the exact comparison in
    // expectSameMesh.
    ply.mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, -2.25f, 1e6f}};
    ply.mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
    // One colour per vertex, in the same order as the positions. The three channels differ in the
    // last two entries, so swapped channels would show up.
    ply.colors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}, {250, 251, 252}};
    return ply;
}

// The size checks are ASSERTs because the loops index both sides with a's length. A failing ASSERT
// leaves only this helper: the calling test is marked as failed but goes on with its next
// statement.
void expectSameMesh(const PlyMesh& a, const PlyMesh& b)
{
    ASSERT_EQ(a.mesh.positions.size(), b.mesh.positions.size());
    for (size_t v = 0; v < a.mesh.positions.size(); ++v) {
        SCOPED_TRACE(v);
        // Compared with plain equality rather than a tolerance, since the binary format has to
        // bring back the same float.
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
    // rfind with a start of 0 can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(bytes.rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
    EXPECT_NE(bytes.find("element vertex 5\n"), std::string::npos);
    EXPECT_NE(bytes.find("property uchar red\nproperty uchar green\nproperty uchar blue\n"), std::string::npos);
    EXPECT_NE(bytes.find("element face 2\nproperty list uchar int vertex_indices\nend_header\n"), std::string::npos);
    // The data starts right after the newline of end_header. For the sample that leaves 75 bytes
    // of vertices and 26 of triangles, 101 in all.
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

TEST(PlyWriter, FileRoundTripAndAFileThatCannotBeCreated)
{
    PlyMesh original = sampleMesh();
    // TempDir() already ends in a path separator, so the name is appended directly. The file is
    // removed only when the ASSERTs pass, as a failing one returns before the remove.
    std::string path = testing::TempDir() + "ply_writer_round_trip.ply";
    std::string error;
    ASSERT_TRUE(writePlyFile(path, original.mesh, original.colors, error)) << error;
    PlyMesh back;
    ASSERT_TRUE(readPlyFile(path, back, error)) << error;
    expectSameMesh(original, back);
    std::remove(path.c_str());

    // The parent folder is missing, so opening for writing must fail. The error string is reused
    // from the calls above, and the text looked for tells a failed create from a failed open.
    EXPECT_FALSE(writePlyFile(testing::TempDir() + "no-such-folder/x.ply", original.mesh, original.colors, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(readPlyFile(testing::TempDir() + "no-such-file.ply", back, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(PlyReader, ReadsAsciiWithPolygonsOtherPropertiesAndOtherElements)
{
    // Vertex columns are x, nx, y, z, red, green, blue, alpha, so the reader has to go by property
    // name and skip nx and alpha. In the last vertex line, "-0.5e1 9 2.5 -3" gives x -5, nx 9, y
    // 2.5 and z -3. The face line "4 0 1 2 3 7" is a count of 4, four indices and then flags 7.
    // The edge element has a list of its own that must be consumed without becoming a face. Line
    // ends are CRLF, and one face line mixes tabs with repeated spaces.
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
    // Quad 0 1 2 3 is split around its first corner into 0 1 2 and 0 2 3. The triangle 4 0 1
    // follows in file order.
    EXPECT_EQ(ply.mesh.triangles, expected);
    ASSERT_EQ(ply.colors.size(), 5u);
    EXPECT_EQ(ply.colors[1], (Rgb8 {40, 50, 60}));
}

TEST(PlyReader, ColoursOnlyWhenAllThreeAreUchar)
{
    const char* floatColors =
        "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
        "property float red\nproperty float green\nproperty float blue\nend_header\n0 0 0 1 0.5 0\n";
    const char* noBlue =
        "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
        "property uchar red\nproperty uchar green\nend_header\n0 0 0 1 2\n";
    // Colours that can't be used are no error: the parse succeeds, the position is kept and the
    // colour list stays empty.
    for (const char* text : {floatColors, noBlue}) {
        PlyMesh ply;
        std::string error;
        ASSERT_TRUE(parsePly(text, ply, error)) << error;
        EXPECT_EQ(ply.mesh.positions.size(), 1u);
        EXPECT_TRUE(ply.colors.empty());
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
    // ply still holds the two points from the parse above, so the empty result also shows that a
    // successful parse replaces the old contents.
    ASSERT_TRUE(parsePly(plyBytes(Mesh {}, {}), ply, error)) << error;
    EXPECT_TRUE(ply.mesh.positions.empty());
}

// A binary file of `vertices` declared vertices and `faces` declared faces
// whose data is `body`.
std::string binaryFile(const std::string& vertices, const std::string& faces, const std::string& body)
{
    // The counts are strings so that a case can declare a number that disagrees with the body or
    // doesn't fit an int. The body is appended as it is, zero bytes included.
    return "ply\nformat binary_little_endian 1.0\nelement vertex " + vertices +
           "\nproperty float x\nproperty float y\nproperty float z\nelement face " + faces +
           "\nproperty list uchar int vertex_indices\nend_header\n" + body;
}

// Three zero floats of 4 bytes per vertex, matching the header from binaryFile, which declares no
// colours. count must not be negative, since the cast would turn it into a huge size.
std::string vertexBytes(int count)
{
    return std::string(static_cast<size_t>(count) * 12, '\0');
}

std::string faceBytes(int32_t a, int32_t b, int32_t c)
{
    // '\3' is the byte with value 3, the uchar list count, not the digit. With three 4-byte
    // indices the face takes 13 bytes.
    std::string out(1, '\3');
    for (int32_t v : {a, b, c}) {
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first, whatever the host's byte order. Going through uint32_t keeps the
            // shift well defined for negative indices: -1 becomes FF FF FF FF.
            out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
        }
    }
    return out;
}

// Declares three vertices and one face. The cases append their own data lines, and "0 0 0\n1 0
// 0\n0 1 0\n3 0 1 2\n" would match it exactly.
const char asciiHead[] =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";

struct BadCase {
    const char* what;
    // A std::string, because binary bodies hold zero bytes and a C string would end at the first
    // one.
    std::string data;
    const char* reason; // part of the error text
};

TEST(PlyReader, RefusesMalformedFilesWithAClearReason)
{
    // Serves as the valid starting point for two cases. Dropping 5 bytes leaves 8 of the last
    // face's 13, and adding one byte leaves data after the last element.
    std::string good = plyBytes(sampleMesh().mesh, sampleMesh().colors);
    // Some neighbouring cases differ only in which check must answer. Three declared vertices need
    // 36 bytes and get 27 in the cut binary file. 2000000000 fits a signed 32-bit int and is
    // refused for lack of data, while 3000000000 doesn't fit and must be reported as too many,
    // even though its body is empty too. Index 3 is one past the last valid index of three
    // vertices, 300 exceeds the 255 of a uchar, and 1e39 lies above the largest float, about
    // 3.4e38.
    const BadCase cases[] = {
        {"empty", "", "not a PLY file"},
        {"other file", "solid cube\n", "not a PLY file"},
        {"no end of header", "ply\nformat ascii 1.0\nelement vertex 0\n", "no end_header"},
        {"no format", "ply\nelement vertex 0\nend_header\n", "no format"},
        {"big endian", "ply\nformat binary_big_endian 1.0\nend_header\n", "binary_big_endian"},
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
            "x, y and z"},
        {"no index list",
            "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 1\nproperty list uchar int corners\nend_header\n0 0 0\n3 0 0 0\n",
            "vertex_indices"},
        {"float indices",
            "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 1\nproperty list uchar float vertex_indices\nend_header\n0 0 0\n3 0 0 0\n",
            "not integers"},
        // Truncated data.
        {"binary cut in the faces", good.substr(0, good.size() - 5), "ends early"},
        {"binary cut in the vertices", binaryFile("3", "0", vertexBytes(2) + "abc"), "more than the data can hold"},
        {"ascii cut in the vertices", std::string(asciiHead) + "0 0 0\n1 0 0\n", "more than the data can hold"},
        {"ascii without its faces", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n", "1 face elements"},
        {"ascii line cut short", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1\n3 0 1 2\n", "too few values"},
        // Counts that do not match the data.
        {"binary data left over", good + "x", "1 bytes of data after the last element"},
        {"ascii data left over", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 2\n",
            "counts are too small"},
        {"ascii values left over", std::string(asciiHead) + "0 0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
            "more than the header declares"},
        {"ascii list longer than its count", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2 0\n",
            "more than the header declares"},
        {"huge vertex count", binaryFile("2000000000", "0", vertexBytes(3)), "more than the data can hold"},
        {"too many vertices", binaryFile("3000000000", "0", ""), "too many vertices"},
        // Bad indices and faces.
        {"index past the end", binaryFile("3", "1", vertexBytes(3) + faceBytes(0, 1, 3)),
            "face 0 refers to vertex 3, but the surface has 3 vertices"},
        {"negative index", binaryFile("3", "1", vertexBytes(3) + faceBytes(0, -1, 2)), "refers to vertex -1"},
        {"two-vertex face", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n2 0 1\n", "at least three"},
        // Values that are no numbers.
        {"word for a number", std::string(asciiHead) + "0 zero 0\n1 0 0\n0 1 0\n3 0 1 2\n", "is not a number"},
        {"fraction for an index", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n3 0 1.5 2\n", "is not a int"},
        {"count out of its type", std::string(asciiHead) + "0 0 0\n1 0 0\n0 1 0\n300 0 1 2\n", "is not a uchar"},
        {"not finite", std::string(asciiHead) + "0 nan 0\n1 0 0\n0 1 0\n3 0 1 2\n", "not a finite float"},
        {"beyond the float range", std::string(asciiHead) + "0 1e39 0\n1 0 0\n0 1 0\n3 0 1 2\n", "not a finite float"},
    };
    // EXPECT rather than ASSERT in the loop lets the remaining cases run after one fails, and the
    // trace names the case at fault.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlyMesh ply;
        std::string error;
        EXPECT_FALSE(parsePly(c.data, ply, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << "error: " << error;
        // Also holds for cases such as "index past the end", where three good vertices come before
        // the bad face: a refused file must leave no partial mesh behind.
        EXPECT_TRUE(ply.mesh.positions.empty());
    }
}

} // namespace
