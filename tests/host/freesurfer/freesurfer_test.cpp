/*
 * Checks the readers and writers for FreeSurfer surfaces, morph files and annotations against
 * files built byte by byte in memory. Small builders assemble big-endian words into whole files,
 * and take counts separately from data or have bytes overwritten afterwards, so that a file can
 * contradict itself. Good files must give back the same numbers, labels and trailing bytes. Bad
 * ones must fail with a reason and leave the output empty. The last test sends a large surface
 * through a real file and readSurfaceFile.
 */
#include "host/freesurfer/freesurfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/freesurfer/big_endian.h"
#include "host/surface_file/surface_file.h"

namespace {

using namespace talvenor;

// The four bytes come most significant first. oldMorph relies on that when it cuts one or two
// bytes off the front to get three-byte and two-byte numbers.
std::string be32(uint32_t value)
{
    std::string out;
    appendBigEndian32(out, value);
    return out;
}

std::string beFloat(float value)
{
    std::string out;
    appendBigEndianFloat(out, value);
    return out;
}

// The volume geometry and a command line, as FreeSurfer ends its surfaces.
const std::string sampleTail = be32(2) + be32(1) + be32(20) +
                               "valid = 1  # volume info valid\nfilename = orig.mgz\nvolume = 256 256 256\n"
                               "voxelsize = 1 1 1\nxras   = -1 0 0\nyras   = 0 0 -1\nzras   = 0 1 0\n"
                               "cras   = 1.5 2 3\n" +
                               be32(3) + std::string("\0\0\0\0\0\0\0\x0b", 8) + std::string("mris_make\0\0", 11);

// A FreeSurfer triangle surface: a tetrahedron, with `tail` after it.
std::string tetrahedronBytes(const std::string& created = "created by someone on Mon Jan  1 00:00:00 2024\n\n",
    int32_t vertices = 4, int32_t triangles = 4, const std::string& tail = sampleTail)
{
    std::string out("\xFF\xFF\xFE", 3);
    // The counts are written as given, while the data below is always that of 4 vertices and 4
    // triangles. A test can thus claim 2147483647 vertices without supplying them.
    out += created + be32(static_cast<uint32_t>(vertices)) + be32(static_cast<uint32_t>(triangles));
    // 1e-7f has no exact binary form. As the test compares it exactly, the float's bits must come
    // through without any rounding or conversion to text.
    const float positions[4][3] = {{0, 0, 0}, {10.5f, 0, 0}, {0, -3.25f, 0}, {0, 0, 1e-7f}};
    for (const auto& p : positions) {
        for (float c : p) {
            out += beFloat(c);
        }
    }
    const int32_t corners[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (const auto& t : corners) {
        for (int32_t c : t) {
            out += be32(static_cast<uint32_t>(c));
        }
    }
    return out + tail;
}

// The second line end is optional. In the last case the byte after the single line end is already
// the first byte of the vertex count, a 0, and a reader that skipped it blindly would shift
// everything after it by one.
TEST(FreeSurferSurface, ReadsGeometryAndKeepsTheTailByteForByte)
{
    struct Case {
        const char* what;
        std::string created;
    } cases[] = {
        {"the usual line and empty line", "created by someone on Mon Jan  1 00:00:00 2024\n\n"},
        {"an empty line only", "\n\n"},
        {"one line end", "created by x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeSurferSurface surface;
        std::string error;
        ASSERT_TRUE(parseFreeSurferSurface(tetrahedronBytes(c.created), surface, error)) << error;
        ASSERT_EQ(surface.mesh.positions.size(), 4u);
        EXPECT_EQ(surface.mesh.positions[1].x, 10.5f);
        EXPECT_EQ(surface.mesh.positions[2].y, -3.25f);
        EXPECT_EQ(surface.mesh.positions[3].z, 1e-7f);
        ASSERT_EQ(surface.mesh.triangles.size(), 4u);
        EXPECT_EQ(surface.mesh.triangles[0], (Triangle {0, 2, 1}));
        EXPECT_EQ(surface.mesh.triangles[3], (Triangle {1, 2, 3}));
        // The tail contains zero bytes. Comparing the strings takes in their full length, where a
        // C string comparison would stop at the first zero.
        EXPECT_EQ(surface.tail, sampleTail);
    }
}

TEST(FreeSurferSurface, WritesWhatReadsBackWithTheTailUnchanged)
{
    FreeSurferSurface original;
    std::string error;
    ASSERT_TRUE(parseFreeSurferSurface(tetrahedronBytes(), original, error)) << error;
    std::string written;
    // The writer hands out its bytes through the callback, perhaps in several pieces, so they are
    // appended. Returning true tells it to go on.
    ASSERT_TRUE(writeFreeSurferSurface(
        original.mesh, "created by Talvenor on today", original.tail, [&](const char* data, size_t size) {
            written.append(data, size);
            return true;
        }));
    // Compares the whole file, not only what the reader makes of it. The line is passed without
    // line ends, and the writer adds both; reading back takes them off again.
    EXPECT_EQ(written, tetrahedronBytes("created by Talvenor on today\n\n"));
    FreeSurferSurface back;
    ASSERT_TRUE(parseFreeSurferSurface(written, back, error)) << error;
    EXPECT_EQ(back.createdBy, "created by Talvenor on today");
    EXPECT_EQ(back.tail, original.tail);
}

TEST(FreeSurferSurface, RefusesMalformedFilesWithTheirReason)
{
    std::string good = tetrahedronBytes();
    // Where the counts start. They take 8 bytes, the 4 vertices 4 × 3 × 4 = 48 and the triangles
    // 48 more. The first corner is thus at body + 56, and the last, the twelfth word, 44 bytes
    // further on.
    size_t body = good.find("\n\n") + 2;
    std::string badCorner = good;
    // Triangle 3's last corner (4) is the vertex count.
    memcpy(&badCorner[body + 8 + 48 + 44], be32(4).data(), 4);
    std::string negativeCorner = good;
    memcpy(&negativeCorner[body + 8 + 48], be32(0xFFFFFFFFu).data(), 4);
    std::string notFinite = good;
    // Past the 8 bytes of counts, 4 more bytes lead to the y of vertex 0.
    memcpy(&notFinite[body + 8 + 4], beFloat(std::numeric_limits<float>::quiet_NaN()).data(), 4);
    // The truncated case ends one byte short of its last corner. The one with counts past the end
    // would need 2147483647 × 24 = 51539607528 bytes of data, more than 32 bits can hold, so the
    // check has to be made in wider arithmetic and before memory is set aside.
    struct Case {
        const char* what;
        std::string data;
        const char* reason;
    } cases[] = {
        {"empty", "", "does not start as a FreeSurfer triangle surface"},
        {"wrong magic", "\xFF\xFF\xFF" + good.substr(3), "does not start as a FreeSurfer triangle surface"},
        {"no line end", good.substr(0, 3) + std::string(5000, 'x'), "no end within its first 4096 bytes"},
        {"no counts", good.substr(0, body + 6), "ends before its vertex and triangle counts"},
        {"truncated", good.substr(0, body + 8 + 48 + 47), "its counts (4 vertices, 4 triangles) do not fit"},
        {"counts past the end", tetrahedronBytes("\n\n", 0x7FFFFFFF, 0x7FFFFFFF, ""),
            "its counts (2147483647 vertices, 2147483647 triangles) do not fit in the file"},
        {"negative count", tetrahedronBytes("\n\n", -1, 4), "are negative"},
        {"corner past the vertices", badCorner, "triangle 3 has the corner 4, which is not one of its 4 vertices"},
        {"negative corner", negativeCorner, "triangle 0 has the corner -1"},
        {"not a number", notFinite, "vertex 0 has a coordinate that is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeSurferSurface surface;
        // Something left from an earlier read: a failed parse has to clear the output, not merely
        // leave it alone.
        surface.tail = "left over";
        std::string error;
        EXPECT_FALSE(parseFreeSurferSurface(c.data, surface, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(surface.mesh.positions.empty() && surface.tail.empty());
    }
}

// The reader turns and checks whole blocks of words at once, then the
// words left over: a fault at any word, in a block or after the last one,
// is found and named, and of two faults the first.
TEST(FreeSurferSurface, NamesTheFirstFaultAtEveryWordOfBothArrays)
{
    constexpr int32_t count = 41; // 123 words an array: seven blocks of 16, then 11
    Mesh mesh;
    for (int32_t v = 0; v < count; ++v) {
        mesh.positions.push_back({static_cast<float>(v), 0.5f, -static_cast<float>(v)});
        // The remainder keeps the corners within 0 to 40, so the mesh is valid before a fault is
        // put in.
        mesh.triangles.push_back({v, (v + 1) % count, (v + 2) % count});
    }
    std::string good;
    ASSERT_TRUE(writeFreeSurferSurface(mesh, "created by test", "", [&](const char* data, size_t size) {
        good.append(data, size);
        return true;
    }));
    // Counted from the end, which works because this file has no tail: the corners are the last 12
    // × 41 = 492 bytes and the coordinates the 492 before them. The length of the created line
    // then does not matter.
    size_t points = good.size() - 24 * count, corners = good.size() - 12 * count;
    const float notFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity()};
    for (size_t word = 0; word < 3 * count; ++word) {
        SCOPED_TRACE(word);
        std::string bad = good;
        // The three kinds of value take turns, so x is tried with the NaN, y with plus infinity
        // and z with minus infinity.
        memcpy(&bad[points + 4 * word], beFloat(notFinite[word % 3]).data(), 4);
        // Five words on is always a later vertex, so naming the wrong fault would show. With word
        // 10 the first fault is in vertex 3 and the second, at word 15 of the same block, in
        // vertex 5. The last five words have no room for a second fault.
        if (word + 5 < 3 * count) {
            memcpy(&bad[points + 4 * (word + 5)], beFloat(notFinite[0]).data(), 4);
        }
        FreeSurferSurface surface;
        std::string error;
        EXPECT_FALSE(parseFreeSurferSurface(bad, surface, error));
        EXPECT_EQ(error, "vertex " + std::to_string(word / 3) + " has a coordinate that is not a finite number");
        bad = good;
        // Even words get 41, the first number past the vertices; odd ones get a negative number,
        // -4 at word 3. Both ends of the range are thus tried across the array.
        int32_t corner = word % 2 == 0 ? count : -static_cast<int32_t>(word) - 1;
        memcpy(&bad[corners + 4 * word], be32(static_cast<uint32_t>(corner)).data(), 4);
        if (word + 3 < 3 * count) {
            // The same corner of the next triangle gets 48, also out of range, which must not be
            // reported in place of the first.
            memcpy(&bad[corners + 4 * (word + 3)], be32(count + 7).data(), 4);
        }
        EXPECT_FALSE(parseFreeSurferSurface(bad, surface, error));
        EXPECT_EQ(error, "triangle " + std::to_string(word / 3) + " has the corner " + std::to_string(corner) +
                             ", which is not one of its " + std::to_string(count) + " vertices");
        EXPECT_TRUE(surface.mesh.positions.empty());
    }
    FreeSurferSurface surface;
    std::string error;
    ASSERT_TRUE(parseFreeSurferSurface(good, surface, error)) << error;
    // Compares bits and not values: the z of vertex 0 is minus zero, which == would take as equal
    // to plain zero.
    EXPECT_EQ(memcmp(surface.mesh.positions.data(), mesh.positions.data(), mesh.positions.size() * sizeof(Vec3)), 0);
    EXPECT_EQ(surface.mesh.triangles, mesh.triangles);
}

// The count is given apart from the values, so the two can disagree. The 7 only fills the word
// between the count and the values per vertex; no test here depends on it.
std::string newMorph(int32_t count, int32_t perVertex, const std::vector<float>& values)
{
    std::string out = std::string("\xFF\xFF\xFF", 3) + be32(static_cast<uint32_t>(count)) + be32(7) +
                      be32(static_cast<uint32_t>(perVertex));
    for (float v : values) {
        out += beFloat(v);
    }
    return out;
}

// The old format has no marker at its start: two three-byte numbers, then two bytes a value in
// hundredths. For 150 these are 00 96, and for -32768 they are 80 00.
std::string oldMorph(uint32_t count, const std::vector<int16_t>& hundredths)
{
    std::string out = be32(count).substr(1) + be32(9).substr(1);
    for (int16_t h : hundredths) {
        out += be32(static_cast<uint16_t>(h)).substr(2);
    }
    return out;
}

TEST(FreeSurferMorph, ReadsBothFormats)
{
    std::vector<float> values;
    std::string error;
    ASSERT_TRUE(parseFreeSurferMorph(newMorph(3, 1, {0.5f, -0.25f, 0}), values, error)) << error;
    EXPECT_EQ(values, (std::vector<float> {0.5f, -0.25f, 0}));
    std::string old = oldMorph(3, {150, -32768, 0});
    // Without a marker, the length has to agree with the count: 6 + 2 × 3 = 12 bytes here. The
    // file with a count of 4 and only three values, refused in the next test, is 12 bytes long
    // where 14 are needed.
    EXPECT_TRUE(looksLikeOldMorph(old));
    ASSERT_TRUE(parseFreeSurferMorph(old, values, error)) << error;
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FLOAT_EQ(values[0], 1.5f);
    // Shows that the two bytes are read as a signed number; unsigned they would give 327.68. The
    // old values are compared within rounding, because hundredths are mostly not exact as floats.
    EXPECT_FLOAT_EQ(values[1], -327.68f);
    EXPECT_EQ(values[2], 0.0f);
}

TEST(FreeSurferMorph, RefusesMalformedFiles)
{
    struct Case {
        const char* what;
        std::string data;
        const char* reason;
    } cases[] = {
        {"values per vertex", newMorph(2, 3, {1, 2, 3, 4, 5, 6}), "gives 3 values a vertex, not one"},
        {"count past the end", newMorph(0x7FFFFFFF, 1, {1, 2}), "its count (2147483647 values) does not fit"},
        {"fewer values than the count", newMorph(642, 1, std::vector<float>(321, 1.0f)), "does not fit"},
        {"cut counts", newMorph(3, 1, {}).substr(0, 9), "ends before its counts"},
        {"old format of the wrong size", oldMorph(4, {1, 2, 3}), "not a FreeSurfer morph file"},
        {"nothing", "", "not a FreeSurfer morph file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One value from before, so that a refusal has to empty the list.
        std::vector<float> values {1};
        std::string error;
        EXPECT_FALSE(parseFreeSurferMorph(c.data, values, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(values.empty());
    }
}

struct AnnotEntry {
    // Written in the new table format only. In the old one an entry's place in the table is its
    // number.
    int32_t index;
    std::string name;
    // The colour, and a fourth number written after it. In these tests an entry with t at 255
    // gives its vertices no label.
    int32_t r, g, b, t;
};

// The length includes the closing zero byte: "unknown" is written as 8, its seven letters and the
// zero.
std::string lengthAndName(const std::string& name)
{
    return be32(static_cast<uint32_t>(name.size() + 1)) + name + '\0';
}

// Builds the count of pairs, the pairs of vertex and colour value, a tag of 1 and then the colour
// table. Nothing is checked or sorted, so tests can pass vertices out of order, twice or out of
// range.
std::string annotation(
    const std::vector<std::pair<int32_t, int32_t>>& pairs, const std::vector<AnnotEntry>& entries, bool newFormat)
{
    std::string out = be32(static_cast<uint32_t>(pairs.size()));
    for (const auto& p : pairs) {
        out += be32(static_cast<uint32_t>(p.first)) + be32(static_cast<uint32_t>(p.second));
    }
    out += be32(1);
    if (newFormat) {
        // A new table starts with its version as a negative number where an old one has its count
        // of entries, so the sign tells them apart. The count further on, straight before the
        // entries, says how many follow.
        out += be32(static_cast<uint32_t>(-2)) + be32(static_cast<uint32_t>(entries.size())) + lengthAndName("NOFILE") +
               be32(static_cast<uint32_t>(entries.size()));
    } else {
        out += be32(static_cast<uint32_t>(entries.size())) + lengthAndName("colortable.txt");
    }
    for (const AnnotEntry& e : entries) {
        if (newFormat) {
            out += be32(static_cast<uint32_t>(e.index));
        }
        out += lengthAndName(e.name) + be32(static_cast<uint32_t>(e.r)) + be32(static_cast<uint32_t>(e.g)) +
               be32(static_cast<uint32_t>(e.b)) + be32(static_cast<uint32_t>(e.t));
    }
    return out;
}

int32_t valueOf(int32_t r, int32_t g, int32_t b)
{
    // Red is in the lowest byte. For 25, 100, 40 this gives 25 + 25600 + 2621440 = 2647065, and a
    // vertex with that number belongs to the entry with that colour.
    return r + g * 256 + b * 65536;
}

const std::vector<AnnotEntry> sampleEntries = {
    {0, "unknown", 25, 5, 25, 0},
    {1, "bankssts", 25, 100, 40, 0},
    {2, "hidden", 1, 2, 3, 255},
};

TEST(FreeSurferAnnotation, ReadsBothColourTableFormatsInAnyVertexOrder)
{
    // The vertices come out of order, and each must still end up at its own index. Three kinds of
    // value must give no label: a transparent entry's, zero, and one that matches no entry.
    std::vector<std::pair<int32_t, int32_t>> pairs = {
        {3, valueOf(25, 100, 40)}, // bankssts
        {0, valueOf(25, 5, 25)},   // unknown, a label like any other
        {1, valueOf(1, 2, 3)},     // fully transparent: no label
        {2, 0},                    // no label
        {4, valueOf(9, 9, 9)},     // in no entry
    };
    for (bool newFormat : {true, false}) {
        SCOPED_TRACE(newFormat ? "new colour table" : "old colour table");
        VertexLabels labels;
        std::string error;
        ASSERT_TRUE(parseFreeSurferAnnotation(annotation(pairs, sampleEntries, newFormat), 5, labels, error)) << error;
        ASSERT_EQ(labels.label.size(), 5u);
        // Stops the test before the value is used as an index, since a negative number cast to
        // size_t would reach far outside the list.
        ASSERT_GE(labels.label[3], 0);
        // Looked up by name through the index, so the test does not depend on how the reader
        // orders the labels.
        EXPECT_EQ(labels.labels[static_cast<size_t>(labels.label[3])].name, "bankssts");
        EXPECT_EQ(labels.labels[static_cast<size_t>(labels.label[3])].color, (Rgb8 {25, 100, 40}));
        ASSERT_GE(labels.label[0], 0);
        EXPECT_EQ(labels.labels[static_cast<size_t>(labels.label[0])].name, "unknown");
        EXPECT_EQ(labels.label[1], VertexLabels::none);
        EXPECT_EQ(labels.label[2], VertexLabels::none);
        EXPECT_EQ(labels.label[4], VertexLabels::none);
    }
}

TEST(FreeSurferAnnotation, WritesWhatReadsBack)
{
    VertexLabels labels;
    labels.labels = {{{255, 0, 0}, "FF0000"}, {{25, 100, 40}, "bankssts"}};
    // Label 1 is used twice, label 0 once, and one vertex has none, which must also survive the
    // round trip.
    labels.label = {1, VertexLabels::none, 0, 1};
    std::string written;
    ASSERT_TRUE(writeFreeSurferAnnotation(labels, [&](const char* data, size_t size) {
        written.append(data, size);
        return true;
    }));
    VertexLabels back;
    std::string error;
    ASSERT_TRUE(parseFreeSurferAnnotation(written, 4, back, error)) << error;
    // The plain numbers are compared, so writing and reading must also keep the order of the
    // labels.
    EXPECT_EQ(back.label, labels.label);
    ASSERT_EQ(back.labels.size(), 2u);
    EXPECT_EQ(back.labels[1].name, "bankssts");
    EXPECT_EQ(back.labels[1].color, (Rgb8 {25, 100, 40}));
}

TEST(FreeSurferAnnotation, RefusesMalformedFiles)
{
    // Three pairs take 24 bytes after the 4 of the count, which puts the tag at byte 28 and the
    // table's version at byte 32. The altered files below use these places.
    std::vector<std::pair<int32_t, int32_t>> three = {{0, 0}, {1, 0}, {2, 0}};
    std::string good = annotation(three, sampleEntries, true);
    std::string hugeTable = annotation(three, {}, true);
    // The entry count of an empty new table is its last four bytes.
    memcpy(&hugeTable[hugeTable.size() - 4], be32(0x7FFFFFFF).data(), 4);
    // Cutting 6 bytes takes the last entry's fourth number and half of its blue, so the table ends
    // within an entry. The huge counts must be checked against the bytes that are left before they
    // are used to set aside memory.
    struct Case {
        const char* what;
        std::string data;
        size_t vertices;
        const char* reason;
    } cases[] = {
        {"empty", "", 3, "ends before its vertex count"},
        {"count past the end", be32(0x7FFFFFFF) + good.substr(4), 3, "its count (2147483647 vertices) does not fit"},
        {"count not the surface's", good, 4, "it labels 3 vertices, and the surface has 4"},
        {"vertex past the surface", annotation({{0, 0}, {1, 0}, {3, 0}}, sampleEntries, true), 3,
            "the vertex 3, which is not one of the surface's 3"},
        {"vertex twice", annotation({{0, 0}, {1, 0}, {1, 0}}, sampleEntries, true), 3, "the vertex 1 twice"},
        {"huge colour table", hugeTable, 3, "colour table's count (2147483647 entries) does not fit"},
        {"cut colour table", good.substr(0, good.size() - 6), 3, "colour table ends early"},
        {"colour out of range", annotation(three, {{0, "x", 256, 0, 0, 0}}, true), 3, "outside 0 to 255"},
        {"other version",
            [&] {
                std::string d = good;
                // The version, after the count, the pairs and the tag. It is still negative, so
                // the table is taken as a new one, but of a version the reader does not know.
                memcpy(&d[4 + 24 + 4], be32(static_cast<uint32_t>(-3)).data(), 4);
                return d;
            }(),
            3, "version 3, not 2"},
        {"other tag",
            [&] {
                std::string d = good;
                memcpy(&d[4 + 24], be32(5).data(), 4);
                return d;
            }(),
            3, "the tag 5 where its colour table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VertexLabels labels;
        std::string error;
        EXPECT_FALSE(parseFreeSurferAnnotation(c.data, c.vertices, labels, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Some of these files fail late, after good pairs or entries have been read; none of that
        // may be left in the output.
        EXPECT_TRUE(labels.label.empty() && labels.labels.empty());
    }
}

} // namespace

namespace {

// A file larger than the reader's buffer, read as a stream, gives what the
// same bytes give from memory: records that cross the buffer's end included.
TEST(FreeSurferSurface, AFileIsReadAsAStreamThroughTheSurfaceFileSeam)
{
    // 200003 vertices and 100001 triangles at 12 bytes each come to 3600048 bytes, besides the
    // header and the tail.
    Mesh mesh;
    for (int32_t v = 0; v < 200003; ++v) {
        // Sevenths and reciprocals fill the low bits of the floats, so a byte lost or swapped
        // where two reads meet would change the comparison below.
        mesh.positions.push_back({static_cast<float>(v), -static_cast<float>(v) / 7, 1.0f / static_cast<float>(v + 1)});
    }
    for (int32_t t = 0; t + 2 < 200003; t += 2) {
        mesh.triangles.push_back({t, t + 1, t + 2});
    }
    std::string bytes;
    ASSERT_TRUE(writeFreeSurferSurface(mesh, "created by test", sampleTail, [&](const char* data, size_t size) {
        bytes.append(data, size);
        return true;
    }));
    std::string path = ::testing::TempDir() + "freesurfer-stream.white";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    SurfaceFile read;
    std::string error;
    ASSERT_TRUE(readSurfaceFile(path, read, error)) << error;
    // Removed before the contents are compared, so a mismatch there leaves no file behind.
    std::remove(path.c_str());
    EXPECT_EQ(read.origin.format, SurfaceFormat::FreeSurfer);
    ASSERT_EQ(read.mesh.positions.size(), mesh.positions.size());
    EXPECT_EQ(memcmp(read.mesh.positions.data(), mesh.positions.data(), mesh.positions.size() * sizeof(Vec3)), 0);
    EXPECT_EQ(read.mesh.triangles, mesh.triangles);
    // The tail follows the last triangle, so it is right only if the stream stopped reading
    // triangles at exactly the right byte and then kept the rest.
    EXPECT_EQ(read.origin.freeSurferTail, sampleTail);
}

} // namespace
