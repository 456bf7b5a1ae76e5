// The reader's fast ways against its general reader: every file gives the
// same surface bit for bit, or the same refusal in the same words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/ply/ply.h"

namespace {

using namespace talvenor;

std::string fileBytes(const std::string& path)
{
    // Binary mode keeps line ends as stored, so a cut at byte n falls at the same place as in the
    // file on disk.
    std::ifstream file(path, std::ios::binary);
    // In one piece: a byte at a time is slow in an unoptimised build.
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The same outcome both ways, the coordinates compared as bits.
void expectSameBothWays(const PlyMesh& fast, bool fastOk, const std::string& fastError, const PlyMesh& general,
    bool generalOk, const std::string& generalError)
{
    ASSERT_EQ(fastOk, generalOk) << "fast: " << fastError << "; general: " << generalError;
    EXPECT_EQ(fastError, generalError);
    // The surfaces are compared after a refusal too: whatever the two ways leave behind must match
    // as well.
    ASSERT_EQ(fast.mesh.positions.size(), general.mesh.positions.size());
    // An empty vector's data() may be null, which memcmp must not be given even for zero bytes.
    if (!fast.mesh.positions.empty()) {
        EXPECT_EQ(memcmp(fast.mesh.positions.data(), general.mesh.positions.data(),
                      fast.mesh.positions.size() * sizeof(Vec3)),
            0);
    }
    EXPECT_EQ(fast.mesh.triangles, general.mesh.triangles);
    ASSERT_EQ(fast.colors.size(), general.colors.size());
    for (size_t v = 0; v < fast.colors.size(); ++v) {
        ASSERT_EQ(fast.colors[v], general.colors[v]) << "vertex " << v;
    }
    EXPECT_EQ(fast.notes, general.notes);
}

// Parses `data` both ways; true when it was read.
bool parsedAlike(const std::string& data)
{
    PlyMesh fast, general;
    std::string fastError, generalError;
    // Each way gets its own surface and error text, so nothing the first leaves can hide what the
    // second lacks.
    bool fastOk = parsePly(data, PlyReadPath::Fast, fast, fastError);
    bool generalOk = parsePly(data, PlyReadPath::General, general, generalError);
    expectSameBothWays(fast, fastOk, fastError, general, generalOk, generalError);
    return fastOk;
}

TEST(PlyReadPaths, EveryFixtureReadsTheSameBothWays)
{
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TALVENOR_PLY_DATA)) {
        if (entry.path().extension() != ".ply") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        ++files;
        PlyMesh fast, general;
        std::string fastError, generalError;
        // The whole file goes through readPlyFile, the cuts below through parsePly, so both the
        // file and the in-memory input are covered.
        bool fastOk = readPlyFile(entry.path().string(), PlyReadPath::Fast, fast, fastError);
        bool generalOk = readPlyFile(entry.path().string(), PlyReadPath::General, general, generalError);
        EXPECT_TRUE(fastOk) << fastError;
        expectSameBothWays(fast, fastOk, fastError, general, generalOk, generalError);
        // Every shorter piece of the file, cut anywhere, is refused alike.
        std::string bytes = fileBytes(entry.path().string());
        // Starts with the empty text and parses a prefix for each byte, twice, so the time grows
        // with the square of a fixture's size. The result is not looked at, since an ascii file
        // that lacks just its last line end can still be read.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            parsedAlike(bytes.substr(0, cut));
        }
    }
    // A folder without fixtures would otherwise pass with nothing compared.
    EXPECT_GT(files, 0u);
}

// A PLY scalar type as the files below store it.
struct Type {
    const char* name;
    size_t size;
    bool isFloat;
    // Consulted for index types, to tell whether -1 can be stored.
    bool isSigned;
};

const Type uchar8 = {"uchar", 1, false, false};
const Type ushort16 = {"ushort", 2, false, false};
const Type short16 = {"short", 2, false, true};
const Type int32 = {"int", 4, false, true};
const Type uint32 = {"uint", 4, false, false};
const Type float32 = {"float", 4, true, true};
const Type float64 = {"double", 8, true, true};

// `value` stored as `type`, in the byte order asked for.
std::string stored(const Type& type, double value, bool big)
{
    // Zeroed and as wide as the largest type, so the 8-byte copies below fit.
    unsigned char bytes[8] = {};
    if (type.isFloat && type.size == 4) {
        float f = static_cast<float>(value);
        memcpy(bytes, &f, 4);
    } else if (type.isFloat) {
        memcpy(bytes, &value, 8);
    } else {
        // Whole numbers beyond the widest integer type stay at its end.
        uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(std::max(-2e9, std::min(4e9, value))));
        // The clamp comes before the cast because casting a double such as 1e300 to an integer is
        // undefined. 4e9 still fits a uint; an int keeps its low four bytes and so holds
        // -294967296, an ordinary value for both readers.
        memcpy(bytes, &bits, 8);
    }
    // This counts on a little-endian machine, where the low bytes come first: the first type.size
    // bytes are the value cut to the type's width, and reversing them gives big-endian. 40 as an
    // int is 28 00 00 00, or 00 00 00 28 reversed.
    std::string out(reinterpret_cast<const char*>(bytes), type.size);
    return big ? std::string(out.rbegin(), out.rend()) : out;
}

// What goes wrong in a file, if anything.
enum class Fault { None, NotFinite, BeyondFloat, Quad, IndexTooLarge, NegativeIndex, EmptyFace, LeftOver };

// The choices that shape a binary file: coordinate type, colours, an extra vertex property, the
// two types of the face list and the byte order. color points at one of the constants above, which
// outlive a layout.
struct Layout {
    Type coordinate;
    const Type* color; // null: no colours
    bool extraProperty;
    Type count;
    Type index;
    bool big;
};

// A little surface of 40 vertices and 60 faces in `layout`, with `fault`
// placed in the middle of the data.
std::string layoutFile(const Layout& l, Fault fault)
{
    const int vertices = 40, faces = 60;
    std::string c = l.coordinate.name;
    std::string file = std::string("ply\nformat ") + (l.big ? "binary_big_endian" : "binary_little_endian") +
                       " 1.0\nelement vertex " + std::to_string(vertices) + "\nproperty " + c + " x\n";
    // The extra byte sits between x and y, so the three coordinates are no longer side by side and
    // y starts at an odd offset in the vertex.
    if (l.extraProperty) {
        file += "property uchar quality\n";
    }
    file += "property " + c + " y\nproperty " + c + " z\n";
    if (l.color != nullptr) {
        for (const char* channel : {"red", "green", "blue"}) {
            file += std::string("property ") + l.color->name + " " + channel + "\n";
        }
    }
    file += "element face " + std::to_string(faces) + "\nproperty list " + l.count.name + " " + l.index.name +
            " vertex_indices\nend_header\n";
    // A fixed seed and unsigned arithmetic that wraps give the same file on each run. The draws do
    // not depend on the fault, so a faulty file differs from the whole one only at the fault.
    uint32_t random = 12345;
    auto next = [&random] {
        random = random * 1103515245u + 12345u;
        return random >> 8;
    };
    for (int v = 0; v < vertices; ++v) {
        // Whole, fractional, tiny and negative-zero values.
        double values[3] = {static_cast<double>(next() % 2000) / 7.0 - 100.0, v == 3 ? -0.0 : 1e-39 * v,
            static_cast<double>(next()) * 1e20};
        // An integer type has no NaN, so such a layout gets a plain 0 and the file has no fault.
        if (v == 25 && fault == Fault::NotFinite) {
            values[1] = l.coordinate.isFloat ? std::nan("") : 0;
        }
        if (v == 25 && fault == Fault::BeyondFloat) {
            // Finite as a double but past float's 3.4e38. A float file holds infinity here, an int
            // file the 4e9 that stored clamps to.
            values[2] = 1e300;
        }
        file += stored(l.coordinate, values[0], l.big);
        if (l.extraProperty) {
            file += stored(uchar8, 7, l.big);
        }
        file += stored(l.coordinate, values[1], l.big) + stored(l.coordinate, values[2], l.big);
        if (l.color != nullptr) {
            for (int channel = 0; channel < 3; ++channel) {
                // Runs from -0.05 to 1.049, so channels can fall outside 0..1 at either end and
                // have to be clamped.
                double value = l.color->isFloat ? static_cast<double>(next() % 1100) / 1000.0 - 0.05
                                                : static_cast<double>(next() % (l.color->size == 1 ? 256 : 65536));
                file += stored(*l.color, value, l.big);
            }
        }
    }
    for (int f = 0; f < faces; ++f) {
        // The remainders keep 60 faces within 40 vertices: face 30 is 30, 31 and 213 % 40 = 13.
        std::vector<int> corners = {f % vertices, (f + 1) % vertices, (f * 7 + 3) % vertices};
        if (f == 30 && fault == Fault::Quad) {
            corners.push_back(9);
        }
        if (f == 30 && fault == Fault::IndexTooLarge) {
            corners[1] = vertices;
        }
        if (f == 30 && fault == Fault::NegativeIndex) {
            // An unsigned index cannot be negative; 0 leaves such a file without a fault.
            corners[2] = l.index.isSigned ? -1 : 0;
        }
        if (f == 30 && fault == Fault::EmptyFace) {
            corners.clear();
        }
        file += stored(l.count, static_cast<double>(corners.size()), l.big);
        for (int v : corners) {
            file += stored(l.index, v, l.big);
        }
    }
    if (fault == Fault::LeftOver) {
        file += "x";
    }
    return file;
}

// Tries 864 layouts (3 coordinate types, 6 colour choices, with and without the extra property, 4
// count types, 3 index types, 2 byte orders) with 8 fault settings each, 6912 files, and three
// cuts of each faultless one.
TEST(PlyReadPaths, EveryBinaryLayoutAndFaultReadsTheSameBothWays)
{
    const Type* colors[] = {nullptr, &uchar8, &ushort16, &float32, &float64, &short16};
    const Fault faults[] = {Fault::None, Fault::NotFinite, Fault::BeyondFloat, Fault::Quad, Fault::IndexTooLarge,
        Fault::NegativeIndex, Fault::EmptyFace, Fault::LeftOver};
    size_t read = 0;
    for (const Type& coordinate : {float32, float64, int32}) {
        for (const Type* color : colors) {
            for (bool extra : {false, true}) {
                for (const Type& count : {uchar8, int32, uint32, ushort16}) {
                    for (const Type& index : {int32, uint32, short16}) {
                        for (bool big : {false, true}) {
                            Layout layout = {coordinate, color, extra, count, index, big};
                            for (Fault fault : faults) {
                                SCOPED_TRACE(std::string(coordinate.name) + " " +
                                             (color != nullptr ? color->name : "no colours") +
                                             (extra ? " extra " : " ") + count.name + " " + index.name +
                                             (big ? " big " : " little ") + std::to_string(static_cast<int>(fault)));
                                std::string file = layoutFile(layout, fault);
                                read += parsedAlike(file);
                                // With a short index the cut of two bytes drops the last index
                                // whole; with int and uint it falls inside it.
                                if (fault == Fault::None) {
                                    // Cut short in the vertices, in the faces and in the last face.
                                    for (size_t cut : {file.size() / 3, file.size() / 2 + 1, file.size() - 2}) {
                                        parsedAlike(file.substr(0, cut));
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // Two readers that refused everything would agree too; this rules that out.
    EXPECT_GT(read, 1000u); // most of the files are surfaces
}

TEST(PlyReadPaths, LargeFilesStraddlingTheBufferReadTheSameBothWays)
{
    // Big enough that records and values straddle the input buffer's fills.
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        std::string file;
        // A binary vertex takes 15 bytes and a face 13, about 3.4 million bytes in all. Such odd
        // sizes do not divide a buffer whose size is a power of two, so its ends meet the records
        // at changing places.
        const int vertices = ascii ? 60000 : 120000;
        file = std::string("ply\nformat ") + (ascii ? "ascii" : "binary_big_endian") + " 1.0\nelement vertex " +
               std::to_string(vertices) +
               "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
               "property uchar green\nproperty uchar blue\nelement face " +
               std::to_string(vertices) + "\nproperty list uchar int vertex_indices\nend_header\n";
        for (int v = 0; v < vertices; ++v) {
            double values[3] = {v * 0.3, -v / 7.0, 1e30 / (v + 1)};
            if (ascii) {
                char line[120];
                // Seventeen digits are more than a float can hold, so both ways have to round the
                // same text to the same float.
                std::snprintf(line, sizeof line, "%.9g %.17g %.9g %d %d %d\n", values[0], values[1], values[2], v % 256,
                    (v / 3) % 256, 255 - v % 256);
                file += line;
            } else {
                for (double value : values) {
                    file += stored(float32, value, true);
                }
                file += std::string(1, static_cast<char>(v)) + std::string(1, static_cast<char>(v / 3)) +
                        std::string(1, static_cast<char>(255 - v % 256));
            }
        }
        for (int f = 0; f < vertices; ++f) {
            int corners[3] = {f, (f + 1) % vertices, (f + 17) % vertices};
            if (ascii) {
                file += "3 " + std::to_string(corners[0]) + " " + std::to_string(corners[1]) + " " +
                        std::to_string(corners[2]) + (f % 5 == 0 ? " \r\n" : "\n");
            } else {
                file += stored(uchar8, 3, true);
                for (int v : corners) {
                    file += stored(int32, v, true);
                }
            }
        }
        std::string path = testing::TempDir() + "ply_read_paths_test.ply";
        {
            // The inner block closes the stream, and so writes out its buffer, before the file is
            // read.
            std::ofstream out(path, std::ios::binary);
            out << file;
        }
        PlyMesh fast, general;
        std::string fastError, generalError;
        bool fastOk = readPlyFile(path, PlyReadPath::Fast, fast, fastError);
        bool generalOk = readPlyFile(path, PlyReadPath::General, general, generalError);
        // Equal refusals would satisfy the comparison below, so success is asked for on its own.
        EXPECT_TRUE(fastOk) << fastError;
        expectSameBothWays(fast, fastOk, fastError, general, generalOk, generalError);
        EXPECT_EQ(fast.mesh.positions.size(), static_cast<size_t>(vertices));
        std::remove(path.c_str());
    }
}

// Ascii words from_chars reads and those it leaves to the general reading:
// signs, forms of infinity, numbers out of range, blanks of every kind.
TEST(PlyReadPaths, AsciiWordsOfEveryFormReadTheSameBothWays)
{
    // A format string: its three %s take the type of the colours.
    const char* head = "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty double y\n"
                       "property float z\nproperty %s red\nproperty %s green\nproperty %s blue\nend_header\n";
    // Pairs lie on both sides of a limit: 3.4028235e38 still rounds to the largest float and
    // 3.4028236e38 overflows, 255 and 256 meet the end of uchar, 65535 and 65536 that of ushort.
    // 4e-320 is a subnormal double, 1e-400 below even those.
    const char* numbers[] = {"0", "-0", "+1.5", "1e38", "3.4028235e38", "3.4028236e38", "1e39", "-1e39", "1e-50",
        "4e-320", "1e-400", "-1e-400", ".5", "5.", "-.5e+3", "1e", "1e+", "e5", "+-1", "-+1", "++1", "--1", "0x1p3",
        "inf", "-infinity", "NaN", "nan(123)", "1,5", "1.5.2", "0012", "\v7", "\f8", "7\v", "١", "1_000",
        "99999999999999999999", "-9223372036854775809", "9223372036854775807", "255", "256", "-1", "+255", "65535",
        "65536", "0.999", "1.0000001", "12e-1"};
    size_t read = 0;
    for (const char* color : {"uchar", "ushort", "float", "double", "int", "char"}) {
        char header[400];
        std::snprintf(header, sizeof header, head, color, color, color);
        for (const char* number : numbers) {
            for (int place = 0; place < 6; ++place) {
                SCOPED_TRACE(std::string(color) + " \"" + number + "\" at " + std::to_string(place));
                // The other five values are plain numbers, so a refusal comes from the word under
                // test.
                std::string values[6] = {"1", "2", "3", "4", "5", "6"};
                values[place] = number;
                std::string line;
                for (const std::string& v : values) {
                    line += v + (place % 2 == 0 ? " " : "\t ");
                }
                read += parsedAlike(header + line + "\r\n");
            }
        }
    }
    EXPECT_GT(read, 500u);
    // Face lines of every kind among good ones, with every count and index type.
    const char* faceLines[] = {"3 0 1 2", "4 0 1 2 3", "3 0 1 4", "3 -1 0 1", "3 0 1", "3 0 1 2 3", "2 0 1",
        "3 0 1 2\r", "3 0 1 2.0", "+3 0 1 2", "3 0 1 +2", " \t3 0  1\t2 ", "3 0 1 2x", "03 00 01 02", "3 0 1 2 \r",
        "300 0 1 2", "3 0 1 99999999999"};
    for (const char* countType : {"uchar", "int", "uint", "short"}) {
        for (const char* indexType : {"int", "uint", "uchar", "char"}) {
            for (const char* faceLine : faceLines) {
                SCOPED_TRACE(std::string(countType) + " " + indexType + " \"" + faceLine + "\"");
                // The line under test stands between two good faces, so a reader that takes too
                // few or too many words from it goes wrong on the next one.
                std::string file = std::string("ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                                               "property float y\nproperty float z\nelement face 3\nproperty list ") +
                                   countType + " " + indexType +
                                   " vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n1 1 1\n3 0 1 2\n" + faceLine +
                                   "\n3 1 2 3\n";
                // Whether a file is read depends on the types, so only agreement is asked: a count
                // of 300 fits int, uint and short but not uchar.
                parsedAlike(file);
            }
        }
    }
    // Blanks, line ends and words at the data's very end.
    const char* tails[] = {"1 2 3 4 5 6", "1 2 3 4 5 6\n\n \t", "1 2 3 4 5 6 7", "1 2 3 4 5", "1 2 3 4 5 6 \r",
        "  1\t2\r3 4 5 6\n", "1 2 3 4 5 6\nx"};
    // Each tail is the data of the file's one vertex, x to blue; too few values, too many and a
    // carriage return in mid-line are among them.
    for (const char* tail : tails) {
        SCOPED_TRACE(tail);
        char header[400];
        std::snprintf(header, sizeof header, head, "uchar", "uchar", "uchar");
        parsedAlike(std::string(header) + tail);
    }
}

} // namespace
