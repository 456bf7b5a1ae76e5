/*
 * Checks the GIFTI reader and writer and the base64 coder they rest on. Helpers turn a table of
 * numbers into a DataArray element and then into a whole XML document, so a test can vary the
 * encoding, byte order or index order, or damage one spot in the text. Documents are read from
 * memory, from a source that hands them out in pieces, and from a file on disk. Results are
 * compared with the numbers the document was made from, or with what another way of reading the
 * same bytes gives. A refusal is checked by its message as well as by its return value.
 */
#include "host/gifti/gifti.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

#include <zlib.h>

#include "host/gifti/base64.h"
#include "host/gifti/xml_source.h"
#include "host/mesh/color_value.h"
#include "host/surface_file/surface_file.h"

namespace {

using namespace talvenor;

// The order matters: dataArray uses the enumerator's value as an index into its table of Encoding
// attribute names, so a new enumerator needs its name at the same place there.
enum class Encoding { Ascii, Base64, GZip };

// The dimensions are written out as given and are not checked against the number of values, so the
// two have to agree unless a test wants a mismatch. Doubles hold the UINT8, INT32 and FLOAT32
// values used here without loss beyond the final cast to the type.
struct ArraySpec {
    std::string intent;
    std::string type; // FLOAT32, INT32, UINT8, FLOAT64
    std::vector<size_t> dims;
    std::vector<double> values; // row by row
};

// Takes one of the four type names of ArraySpec. INT32 and FLOAT32 share the fallback of 4 bytes,
// so a type of another width has to be added here and in bytesOf together: the last branch there
// copies 8 bytes into a string of this size.
size_t sizeOf(const std::string& type)
{
    return type == "UINT8" ? 1 : type == "FLOAT64" ? 8 : 4;
}

// The value's bytes in little-endian order.
std::string bytesOf(const std::string& type, double value)
{
    // The memcpy calls below take the bytes as the machine holds them, so the little-endian result
    // depends on the tests running on a little-endian host.
    std::string out(sizeOf(type), '\0');
    if (type == "UINT8") {
        // Going through uint8_t keeps the bit pattern of 128 to 255 where char is signed: 255
        // becomes the byte 0xFF.
        out[0] = static_cast<char>(static_cast<uint8_t>(value));
    } else if (type == "INT32") {
        int32_t v = static_cast<int32_t>(value);
        memcpy(&out[0], &v, 4);
    } else if (type == "FLOAT32") {
        float v = static_cast<float>(value);
        memcpy(&out[0], &v, 4);
    } else {
        memcpy(&out[0], &value, 8);
    }
    return out;
}

std::string compressed(const std::string& raw)
{
    // compressBound gives the worst case, so the buffer fits incompressible input too. compress2
    // then overwrites size with the length it really wrote, and the resize below cuts off the
    // unused zeros, which would otherwise follow the zlib stream as stray bytes.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
        static_cast<uLong>(raw.size()), 6);
    out.resize(size);
    return out;
}

std::string base64(const std::string& bytes)
{
    // appendBase64 adds to the end of its output, so the string starts empty.
    std::string out;
    appendBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    return out;
}

// A DataArray element holding `wanted` as `encoding` asks.
std::string dataArray(const ArraySpec& wanted, Encoding encoding, bool bigEndian = false, bool columnMajor = false,
    const std::string& extraAttributes = "", const std::string& inside = "")
{
    // At least one dimension is needed. Everything after the first counts as columns, so {4} with
    // 4 values is 4 rows of 1 column, and {4, 3} with 12 values is 4 rows of 3. The test for zero
    // rows only avoids a division by zero.
    size_t rows = wanted.dims[0];
    size_t columns = wanted.values.size() / (rows == 0 ? 1 : rows);
    std::vector<double> ordered = wanted.values;
    if (columnMajor) {
        for (size_t r = 0; r < rows; ++r) {
            for (size_t c = 0; c < columns; ++c) {
                // Transposes the values: with 4 rows and 3 columns, the 10.5 at row 1, column 0
                // moves from index 3 to index 1. The dimensions in the attributes stay 4 x 3; only
                // ArrayIndexingOrder tells the reader that the order differs.
                ordered[c * rows + r] = wanted.values[r * columns + c];
            }
        }
    }
    std::string data;
    if (encoding == Encoding::Ascii) {
        for (double v : ordered) {
            char number[40];
            // Nine significant digits bring a FLOAT32 back exactly. The space separates the values
            // and is also left after the last one, which decorated relies on when it looks at how
            // the text ends.
            snprintf(number, sizeof number, "%.9g ", v);
            data += number;
        }
    } else {
        std::string raw;
        for (double v : ordered) {
            std::string b = bytesOf(wanted.type, v);
            if (bigEndian) {
                // Each value is reversed by itself, since byte order concerns the bytes within a
                // value and not the order of values. A UINT8 is one byte and stays as it was.
                b.assign(b.rbegin(), b.rend());
            }
            raw += b;
        }
        // The bytes are put in order first, then compressed, then encoded as base64; the reader
        // has to undo these steps from the last to the first.
        data = base64(encoding == Encoding::GZip ? compressed(raw) : raw);
    }
    // The refusal tests damage this text by searching for exact pieces such as Dim0="4" or
    // ExternalFileName="". If the spelling here changes, those searches find nothing and the
    // documents stay valid, so the tests' search strings have to change with it.
    std::string text = "<DataArray Intent=\"" + wanted.intent + "\" DataType=\"NIFTI_TYPE_" + wanted.type +
                       "\" ArrayIndexingOrder=\"" + (columnMajor ? "ColumnMajorOrder" : "RowMajorOrder") +
                       "\" Dimensionality=\"" + std::to_string(wanted.dims.size()) + "\"";
    for (size_t d = 0; d < wanted.dims.size(); ++d) {
        text += " Dim" + std::to_string(d) + "=\"" + std::to_string(wanted.dims[d]) + "\"";
    }
    // Indexed by Encoding, in the order of its enumerators.
    const char* encodings[] = {"ASCII", "Base64Binary", "GZipBase64Binary"};
    text += std::string(" Encoding=\"") + encodings[static_cast<int>(encoding)] + "\" Endian=\"" +
            (bigEndian ? "BigEndian" : "LittleEndian") + "\" ExternalFileName=\"\" ExternalFileOffset=\"0\"" +
            extraAttributes + ">" + inside + "<Data>" + data + "</Data></DataArray>\n";
    return text;
}

std::string gifti(const std::string& body, const std::string& before = "")
{
    // The DOCTYPE has an external identifier but no internal subset, and the documents with it are
    // expected to be read; a subset in square brackets is what the refusal test expects to be
    // turned down. Text in `before` lands ahead of the arrays, where file metadata and a label
    // table go.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE GIFTI SYSTEM \"http://www.nitrc.org/frs/download.php/115/gifti.dtd\">\n"
           "<GIFTI Version=\"1.0\">\n" +
           before + body + "</GIFTI>\n";
}

// Four vertices with one coordinate or none away from zero. 10.5 and -3.25 are exact in binary,
// while 1e-7 is not and prints with an exponent in ASCII, so it tests rounding and number parsing.
// The first value being 0 is used by the test that replaces "<Data>0".
const ArraySpec points = {"NIFTI_INTENT_POINTSET", "FLOAT32", {4, 3}, {0, 0, 0, 10.5, 0, 0, 0, -3.25, 0, 0, 0, 1e-7}};
// The four faces of a closed tetrahedron. Its corners run from 0 to 3, so 3 is the largest index
// that four vertices allow.
const ArraySpec triangles = {"NIFTI_INTENT_TRIANGLE", "INT32", {4, 3}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}};

// Compares exactly, without a tolerance: the expected value is the double cast to float, which
// each encoding has to reproduce. A failed ASSERT leaves only this function, so the calling test
// goes on after it.
void expectTetrahedron(const GiftiSurface& surface)
{
    ASSERT_EQ(surface.mesh.positions.size(), 4u);
    for (size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(surface.mesh.positions[v].x, static_cast<float>(points.values[v * 3]));
        EXPECT_EQ(surface.mesh.positions[v].y, static_cast<float>(points.values[v * 3 + 1]));
        EXPECT_EQ(surface.mesh.positions[v].z, static_cast<float>(points.values[v * 3 + 2]));
    }
    ASSERT_EQ(surface.mesh.triangles.size(), 4u);
    for (size_t t = 0; t < 4; ++t) {
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(surface.mesh.triangles[t][c], static_cast<int32_t>(triangles.values[t * 3 + c]));
        }
    }
}

TEST(GiftiReader, ReadsEveryEncodingByteOrderAndIndexOrderInAnyArrayOrder)
{
    // Three encodings, two byte orders, two index orders and two array orders make 24 documents
    // that must give one and the same surface. For ASCII the Endian attribute changes while the
    // data does not, so there it must have no effect.
    for (Encoding encoding : {Encoding::Ascii, Encoding::Base64, Encoding::GZip}) {
        for (bool big : {false, true}) {
            for (bool columnMajor : {false, true}) {
                for (bool trianglesFirst : {false, true}) {
                    SCOPED_TRACE(std::to_string(static_cast<int>(encoding)) + (big ? " big" : " little") +
                                 (columnMajor ? " column-major" : " row-major") +
                                 (trianglesFirst ? " triangles first" : ""));
                    std::string p = dataArray(points, encoding, big, columnMajor);
                    std::string t = dataArray(triangles, encoding, big, columnMajor);
                    GiftiSurface surface;
                    std::string error;
                    // With the triangles first, their corners name vertices the document has not
                    // given yet, so the check of corners against the vertex count cannot depend on
                    // the points having come before.
                    ASSERT_TRUE(parseGiftiSurface(gifti(trianglesFirst ? t + p : p + t), surface, error)) << error;
                    expectTetrahedron(surface);
                    EXPECT_TRUE(surface.colors.empty());
                }
            }
        }
    }
}

TEST(GiftiReader, ReadsFloat64PointsColoursMetadataAndCoordinateSystems)
{
    ArraySpec doublePoints = points;
    doublePoints.type = "FLOAT64";
    // The fourth component differs from vertex to vertex (255, 128, 0, 4), yet the colours
    // expected below are made from the first three alone: vertex 3 with 1, 2, 3, 4 must give the
    // value of {1, 2, 3}.
    ArraySpec rgba = {
        "NIFTI_INTENT_RGBA_VECTOR", "UINT8", {4, 4}, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4}};
    // One value per vertex is nothing a surface stores. The document must still be read, with a
    // note that names this array's intent.
    ArraySpec shape = {"NIFTI_INTENT_SHAPE", "FLOAT32", {4}, {1, 2, 3, 4}};
    // Goes inside the pointset's DataArray, so its metadata is expected under kept.points and not
    // under kept.file. The 0.25 is the fourth number of the matrix, hence matrix[3].
    std::string coordinates = "<MetaData><MD><Name>AnatomicalStructurePrimary</Name><Value><![CDATA[CortexLeft]]>"
                              "</Value></MD></MetaData>"
                              "<CoordinateSystemTransformMatrix><DataSpace>NIFTI_XFORM_UNKNOWN</DataSpace>"
                              "<TransformedSpace>NIFTI_XFORM_TALAIRACH</TransformedSpace><MatrixData>1 0 0 0.25 "
                              "0 1 0 0 0 0 1 0 0 0 0 1</MatrixData></CoordinateSystemTransformMatrix>";
    // Each array uses another encoding than the one before it, so nothing about decoding may carry
    // over from one array to the next.
    std::string doc = gifti(dataArray(doublePoints, Encoding::GZip, false, false, "", coordinates) +
                                dataArray(triangles, Encoding::Base64) + dataArray(rgba, Encoding::Ascii) +
                                dataArray(shape, Encoding::Base64),
        "<MetaData><MD><Name>UserName</Name><Value>a &amp; b</Value></MD></MetaData>");
    GiftiSurface surface;
    std::string error;
    ASSERT_TRUE(parseGiftiSurface(doc, surface, error)) << error;
    expectTetrahedron(surface);
    ASSERT_EQ(surface.colors.size(), 4u);
    EXPECT_EQ(surface.colors[1], colorValueOfRgb({0, 255, 0}));
    EXPECT_EQ(surface.colors[3], colorValueOfRgb({1, 2, 3}));
    ASSERT_EQ(surface.kept.file.size(), 1u);
    // The value is written as "a &amp; b" and must come back with the entity resolved.
    EXPECT_EQ(surface.kept.file[0], (std::pair<std::string, std::string>("UserName", "a & b")));
    ASSERT_EQ(surface.kept.points.size(), 1u);
    EXPECT_EQ(surface.kept.points[0].second, "CortexLeft");
    ASSERT_EQ(surface.kept.coordinateSystems.size(), 1u);
    EXPECT_EQ(surface.kept.coordinateSystems[0].transformedSpace, "NIFTI_XFORM_TALAIRACH");
    EXPECT_EQ(surface.kept.coordinateSystems[0].matrix[3], 0.25);
    // What is not kept is said.
    bool shapeNoted = false;
    // Looks through the notes instead of at a fixed place, so further notes or another order do
    // not break the test.
    for (const std::string& note : surface.notes) {
        shapeNoted = shapeNoted || note.find("NIFTI_INTENT_SHAPE") != std::string::npos;
    }
    EXPECT_TRUE(shapeNoted);
}

TEST(GiftiReader, ScalarMapsOfNAndNx1AndLabelFiles)
{
    // A list of N values and a table of N x 1 mean the same to the scalar reader.
    for (std::vector<size_t> dims : {std::vector<size_t> {4}, std::vector<size_t> {4, 1}}) {
        SCOPED_TRACE(dims.size());
        ArraySpec map = {"NIFTI_INTENT_SHAPE", "FLOAT32", dims, {0.5, -1, 0, 2}};
        std::vector<float> values;
        std::string error;
        ASSERT_TRUE(parseGiftiScalars(gifti(dataArray(map, Encoding::GZip)), values, error)) << error;
        EXPECT_EQ(values, (std::vector<float> {0.5f, -1, 0, 2}));
    }
    // Four kinds of entry: key 0, an ordinary colour, a fully transparent one, and one that gives
    // its number as Index instead of Key and has no colour.
    std::string table = "<LabelTable><Label Key=\"0\" Red=\"1\" Green=\"1\" Blue=\"1\" Alpha=\"1\">unknown</Label>"
                        "<Label Key=\"7\" Red=\"1\" Green=\"0.5\" Blue=\"0\" Alpha=\"1\">motor</Label>"
                        "<Label Key=\"8\" Red=\"0\" Green=\"0\" Blue=\"1\" Alpha=\"0\">hidden</Label>"
                        "<Label Index=\"9\">no colour</Label></LabelTable>";
    // One key per vertex: 7 is in the table, 0 stands for no label, 8 is transparent, 9 is the
    // entry without a colour, and 3 is not in the table.
    ArraySpec keys = {"NIFTI_INTENT_LABEL", "INT32", {5}, {7, 0, 8, 9, 3}};
    VertexLabels labels;
    std::string error;
    ASSERT_TRUE(parseGiftiLabels(gifti(dataArray(keys, Encoding::Base64), table), 5, labels, error)) << error;
    ASSERT_EQ(labels.label.size(), 5u);
    // Has to be an ASSERT: a negative label cast to size_t would index far outside the table on
    // the next line.
    ASSERT_GE(labels.label[0], 0);
    EXPECT_EQ(labels.labels[static_cast<size_t>(labels.label[0])].name, "motor");
    // A Green of 0.5 is 127.5 on the scale of 255 and has to round up to 128.
    EXPECT_EQ(labels.labels[static_cast<size_t>(labels.label[0])].color, (Rgb8 {255, 128, 0}));
    EXPECT_EQ(labels.label[1], VertexLabels::none); // key 0
    EXPECT_EQ(labels.label[2], VertexLabels::none); // Alpha 0
    ASSERT_GE(labels.label[3], 0);                  // no colour given: black, opaque
    EXPECT_EQ(labels.labels[static_cast<size_t>(labels.label[3])].color, (Rgb8 {0, 0, 0}));
    EXPECT_EQ(labels.label[4], VertexLabels::none); // in no label
    // The same five labels offered to a surface of six vertices are refused, since the count of
    // labels must equal the count of vertices.
    EXPECT_FALSE(parseGiftiLabels(gifti(dataArray(keys, Encoding::Base64), table), 6, labels, error));
    EXPECT_NE(error.find("it labels 5 vertices, and the surface has 6"), std::string::npos) << error;
}

// A GZip array whose data is `compressedBytes`, declared `rows` x 3 FLOAT32.
std::string gzipPoints(const std::string& compressedBytes, size_t rows)
{
    // The declared rows and the real data are independent, which lets a test claim any size over a
    // small stream. ArrayIndexingOrder and the external file attributes are left out, so the size
    // checks must be reached without them.
    return "<DataArray Intent=\"NIFTI_INTENT_POINTSET\" DataType=\"NIFTI_TYPE_FLOAT32\" Dimensionality=\"2\" "
           "Dim0=\"" +
           std::to_string(rows) + "\" Dim1=\"3\" Encoding=\"GZipBase64Binary\" Endian=\"LittleEndian\"><Data>" +
           base64(compressedBytes) + "</Data></DataArray>";
}

TEST(GiftiReader, RefusesMalformedFilesWithTheirReason)
{
    // 48 bytes are exactly 4 x 3 values of 4 bytes, so this stream is right for 4 rows and wrong
    // for other counts.
    std::string raw(48, '\0');
    std::string zipped = compressed(raw);
    ArraySpec badCorners = triangles;
    // Index 11 is the third corner of triangle 3. Four is the first corner past the valid 0 to 3.
    badCorners.values[11] = 4;
    std::string good = dataArray(points, Encoding::Base64);
    // Changes the first occurrence only and returns the text as it was when there is none. The
    // text is taken by value, so `good` can be damaged anew for each case.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // `reason` is a part of the expected message, specific enough to show which check refused the
    // document. The numbers follow from the shapes: 600000 x 3 is 1800000 values, 500 x 3 is 1500,
    // and Dim0 changed to 3 declares 3 x 3 x 4 = 36 bytes over data of 48. The streams of 36 and
    // 60 zeros lie 12 bytes to either side of 48. Cutting 5 bytes from a stream removes zlib's
    // 4-byte checksum and the byte before it.
    struct Case {
        const char* what;
        std::string doc;
        std::string reason;
    } cases[] = {
        {"not GIFTI", "<?xml version=\"1.0\"?><html/>", "its root element is html, not GIFTI"},
        {"no pointset", gifti(dataArray(triangles, Encoding::Ascii)), "no NIFTI_INTENT_POINTSET"},
        {"an entity bomb",
            "<!DOCTYPE GIFTI [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><GIFTI>&b;</GIFTI>",
            "internal subset"},
        {"an external file", gifti(replaced(good, "Encoding=\"Base64Binary\"", "Encoding=\"ExternalFileBinary\"")),
            "ExternalFileBinary"},
        {"an external file name", gifti(replaced(good, "ExternalFileName=\"\"", "ExternalFileName=\"/etc/passwd\"")),
            "keeps its data in another file"},
        {"a huge declared dimension", gifti(gzipPoints(zipped, 2000000000)), "more values than the host holds"},
        {"more than zlib can inflate", gifti(gzipPoints(zipped, 600000)),
            "declares 1800000 values, more than its data holds"},
        {"a cut zlib stream", gifti(gzipPoints(zipped.substr(0, zipped.size() - 5), 4)), "is cut short or damaged"},
        {"inflates to less", gifti(gzipPoints(compressed(std::string(36, '\0')), 4)),
            "inflates to 36 bytes, not its declared size (48 bytes)"},
        {"inflates to more", gifti(gzipPoints(compressed(std::string(60, '\0')), 4)),
            "inflates to more than its declared size (48 bytes)"},
        {"bad base64", gifti(replaced(good, "<Data>", "<Data>*")), "is not valid base64"},
        {"other than the declared bytes", gifti(replaced(good, "Dim0=\"4\"", "Dim0=\"3\"")),
            "holds 48 bytes, and its dimensions declare 36"},
        {"counts past the data", gifti(replaced(good, "Dim0=\"4\"", "Dim0=\"500\"")),
            "declares 1500 values, more than its data holds"},
        {"ascii too short", gifti(replaced(dataArray(points, Encoding::Ascii), "Dim0=\"4\"", "Dim0=\"5\"")),
            "fewer values than its dimensions declare"},
        {"ascii not a number", gifti(replaced(dataArray(points, Encoding::Ascii), "<Data>0", "<Data>zero")),
            "\"zero\", which is not a number of its type"},
        {"corner past the vertices", gifti(good + dataArray(badCorners, Encoding::GZip)),
            "triangle 3 has the corner 4, which is not one of its 4 vertices"},
        {"unknown data type", gifti(replaced(good, "NIFTI_TYPE_FLOAT32", "NIFTI_TYPE_INT16")), "no DataType"},
        {"unknown encoding", gifti(replaced(good, "Base64Binary", "Base85")), "no Encoding"},
        {"no byte order", gifti(replaced(good, "LittleEndian", "MiddleEndian")), "no Endian"},
        // The points are read, the triangles after them refused: their data is read over.
        {"triangles without a byte order",
            gifti(good + replaced(dataArray(triangles, Encoding::Base64), "LittleEndian", "MiddleEndian")),
            "data array 1 (NIFTI_INTENT_TRIANGLE) has no Endian"},
        {"a pointset of 2 columns", gifti(replaced(good, "Dim1=\"3\"", "Dim1=\"2\"")), "is 4 x 2, not N x 3"},
        {"bad coordinate system",
            gifti(dataArray(points, Encoding::Ascii, false, false, "",
                "<CoordinateSystemTransformMatrix><MatrixData>1 2 3</MatrixData></CoordinateSystemTransformMatrix>")),
            "MatrixData is not 16 numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GiftiSurface surface;
        std::string error;
        EXPECT_FALSE(parseGiftiSurface(c.doc, surface, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A refusal must leave no half-read surface behind, not even when the points were good and
        // only the triangles after them were refused.
        EXPECT_TRUE(surface.mesh.positions.empty());
    }
}

// The exact bound: a declared size past 1032 times the compressed bytes,
// however little past, is refused before anything is inflated.
TEST(GiftiReader, AGzipArrayJustPastZlibsBoundIsRefused)
{
    std::string zipped = compressed(std::string(400, '\0'));
    for (size_t extra : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(extra);
        // If the stream had 12 bytes, 258 x 12 = 3096 values would declare 12384 bytes, just 1032
        // x 12; one value more declares 12388 and passes the bound.
        size_t count = 258 * zipped.size() + extra; // 4 bytes a value: 1032 x the compressed bytes, then past
        std::string doc =
            gifti("<DataArray Intent=\"NIFTI_INTENT_SHAPE\" DataType=\"NIFTI_TYPE_FLOAT32\" "
                  "Dimensionality=\"1\" Dim0=\"" +
                  std::to_string(count) + "\" Encoding=\"GZipBase64Binary\" Endian=\"LittleEndian\"><Data>" +
                  base64(zipped) + "</Data></DataArray>");
        std::vector<float> values;
        std::string error;
        // Both counts are refused, because the stream really inflates to only 400 bytes. What
        // differs is the reason, which is checked below.
        EXPECT_FALSE(parseGiftiScalars(doc, values, error));
        std::string pastBound = "declares " + std::to_string(4 * count) + " bytes, more than its " +
                                std::to_string(zipped.size()) + " compressed bytes can hold";
        // The bound's message must appear for the count one past it and must not appear at the
        // bound itself, so an error of one in either direction is caught.
        EXPECT_EQ(error.find(pastBound) != std::string::npos, extra == 1) << error;
    }
}

TEST(GiftiWriter, WritesWhatReadsBackWithWhatItKeeps)
{
    GiftiSurface original;
    std::string error;
    // 0.1 has no exact binary form and 1e-300 is too small for a float, so the matrix compares
    // equal at the end only if it is held as doubles and written with enough digits.
    std::string coordinates = "<MetaData><MD><Name>GeometricType</Name><Value>Anatomical</Value></MD></MetaData>"
                              "<CoordinateSystemTransformMatrix><DataSpace>NIFTI_XFORM_TALAIRACH</DataSpace>"
                              "<TransformedSpace>NIFTI_XFORM_MNI_152</TransformedSpace><MatrixData>0.1 0 0 1e-300 "
                              "0 1 0 0 0 0 1 0 0 0 0 1</MatrixData></CoordinateSystemTransformMatrix>";
    // The metadata holds quotes, an ampersand and angle brackets once its entities are resolved.
    // The writer has to escape them again, or the document it writes would not read back the same.
    ASSERT_TRUE(parseGiftiSurface(gifti(dataArray(points, Encoding::Ascii, false, false, "", coordinates) +
                                            dataArray(triangles, Encoding::Ascii, false, false, "",
                                                "<MetaData><MD><Name>Name</Name><Value>&lt;tri&gt;</Value></MD>"
                                                "</MetaData>"),
                                      "<MetaData><MD><Name>UserName</Name><Value>\"quoted\" &amp;</Value></MD>"
                                      "</MetaData>"),
        original, error))
        << error;
    // The document above has no colours. These reach the writer through the callback, which it
    // asks by vertex number, and they differ so that a mix-up of vertices shows.
    std::vector<Rgb8> colors = {{1, 2, 3}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Small pieces reach the ends of the compressed data's pieces.
    for (size_t piece : {size_t(7), size_t(1) << 16}) {
        SCOPED_TRACE(piece);
        std::string written;
        ASSERT_TRUE(writeGiftiSurface(
            original.mesh, [&](size_t v) { return colors[v]; }, original.kept,
            [&](const char* data, size_t size) {
                for (size_t at = 0; at < size; at += piece) {
                    // The last piece is what remains: 20 bytes with a piece of 7 are appended as
                    // 7, 7 and 6.
                    written.append(data + at, size - at < piece ? size - at : piece);
                }
                return true;
            }));
        EXPECT_NE(written.find("Encoding=\"GZipBase64Binary\" Endian=\"LittleEndian\""), std::string::npos);
        GiftiSurface back;
        ASSERT_TRUE(parseGiftiSurface(written, back, error)) << error;
        // The original came from ASCII and the written form is compressed binary, so this compares
        // the values across two encodings.
        expectTetrahedron(back);
        ASSERT_EQ(back.colors.size(), 4u);
        for (size_t v = 0; v < 4; ++v) {
            EXPECT_EQ(back.colors[v], colorValueOfRgb(colors[v]));
        }
        EXPECT_EQ(back.kept.file, original.kept.file);
        EXPECT_EQ(back.kept.points, original.kept.points);
        EXPECT_EQ(back.kept.triangles, original.kept.triangles);
        ASSERT_EQ(back.kept.coordinateSystems.size(), 1u);
        EXPECT_EQ(back.kept.coordinateSystems[0].dataSpace, "NIFTI_XFORM_TALAIRACH");
        EXPECT_EQ(back.kept.coordinateSystems[0].transformedSpace, "NIFTI_XFORM_MNI_152");
        EXPECT_EQ(back.kept.coordinateSystems[0].matrix, original.kept.coordinateSystems[0].matrix);
    }
    std::string refused;
    // The sink's return value tells the writer whether its data was taken. A sink that refuses
    // must make the whole write report failure.
    EXPECT_FALSE(writeGiftiSurface(
        original.mesh, [&](size_t v) { return colors[v]; }, original.kept, [&](const char*, size_t) { return false; }));
}

// Each Data text of `doc` cut in three by a comment and a CDATA section,
// and its last base64 or digit character given as a character reference:
// the same data to an XML reader.
std::string decorated(std::string doc)
{
    // The 6 is the length of "<Data>". Searching on from at + 1 makes progress because the
    // rewritten text contains no such tag, and the replacement begins after `at`, which therefore
    // stays valid. Each opening tag needs its closing one.
    for (size_t at = doc.find("<Data>"); at != std::string::npos; at = doc.find("<Data>", at + 1)) {
        size_t start = at + 6, end = doc.find("</Data>", start);
        std::string text = doc.substr(start, end - start);
        // Taken before a last character is removed. Of 16 characters, third is 5; with the last
        // one gone, the parts are 0 to 4, 5 to 9 and 10 to 14, and the reference follows them. In
        // ASCII data a cut may fall inside a number, whose halves must still be read as one.
        size_t third = text.size() / 3;
        std::string last;
        // Padding and the space that ends ASCII data are left as they are, so `last` stays empty
        // for them. Otherwise a final 'A' becomes "&#65;".
        if (!text.empty() && text.back() != '=' && text.back() != ' ') {
            last = "&#" + std::to_string(static_cast<int>(text.back())) + ";";
            text.pop_back();
        }
        std::string middle = text.substr(third, third);
        // The line breaks and spaces around the data must not count as data, in base64 just as in
        // ASCII.
        std::string rewritten = "\n " + text.substr(0, third) + "<!-- a comment - with -- dashes -->" + "<![CDATA[" +
                                middle + "]]>" + text.substr(2 * third) + last + " \n";
        doc.replace(start, end - start, rewritten);
    }
    return doc;
}

// The documents every reader is given in pieces of every size: the fuzzers'
// seeds, nibabel's own files when it is installed, and documents made here,
// read and refused.
std::vector<std::pair<std::string, std::string>> pieceCorpus()
{
    std::vector<std::pair<std::string, std::string>> corpus;
    // The first folder is given by the build. The second may not exist on a machine; opendir then
    // returns null, the loop below does not run, and the corpus is merely smaller.
    for (const std::string& folder :
        {std::string(TALVENOR_GIFTI_CORPUS), std::string("/usr/lib/python3/dist-packages/nibabel/gifti/tests/data")}) {
        DIR* dir = opendir(folder.c_str());
        for (dirent* entry = dir != nullptr ? readdir(dir) : nullptr; entry != nullptr; entry = readdir(dir)) {
            std::string name = entry->d_name;
            // The length is tested first so that the subtraction cannot wrap around for short
            // names.
            if (name.size() > 4 && name.substr(name.size() - 4) == ".gii") {
                // Binary mode keeps the bytes as they are on disk, line ends included.
                std::ifstream in(folder + "/" + name, std::ios::binary);
                std::stringstream bytes;
                bytes << in.rdbuf();
                corpus.emplace_back(name, bytes.str());
            }
        }
        if (dir != nullptr) {
            closedir(dir);
        }
    }
    ArraySpec rgb = {"NIFTI_INTENT_RGB_VECTOR", "UINT8", {4, 3}, {255, 0, 0, 0, 255, 0, 0, 0, 255, 7, 8, 9}};
    for (Encoding encoding : {Encoding::Ascii, Encoding::Base64, Encoding::GZip}) {
        std::string name = std::to_string(static_cast<int>(encoding));
        // Big-endian points stand beside little-endian triangles and colours, so the byte order
        // has to be taken from each array. The metadata mixes a CDATA section, plain text, a
        // comment and references within single values.
        std::string plain =
            gifti(dataArray(points, encoding, true) + dataArray(triangles, encoding) + dataArray(rgb, encoding),
                "<MetaData><MD><Name><![CDATA[a]]>b<!-- c --></Name><Value>&lt;&#x42;&gt;</Value></MD></MetaData>");
        corpus.emplace_back("tetrahedron " + name, plain);
        corpus.emplace_back("decorated tetrahedron " + name, decorated(plain));
        std::string data = plain.substr(plain.find("<Data>"));
        // The offset 8 is the six characters of "<Data>" and two of the data, so the comment opens
        // inside the data. The document then ends after 20 more characters without closing it.
        corpus.emplace_back("an open comment in the data " + name,
            plain.substr(0, plain.find("<Data>") + 8) + "<!-- never closed " + data.substr(8, 20));
        corpus.emplace_back("an open CDATA section in the data " + name,
            plain.substr(0, plain.find("<Data>") + 8) + "<![CDATA[ never " + data.substr(8, 20));
        corpus.emplace_back("a stray ']]>' in the data " + name,
            plain.substr(0, plain.find("<Data>") + 9) + "]]>" + plain.substr(plain.find("<Data>") + 9));
        // Puts an asterisk in place of the third character from the end of the first data text,
        // leaving the length unchanged, so only its content can be the reason for a refusal.
        corpus.emplace_back("a bad character in the data " + name,
            plain.substr(0, plain.find("</Data>") - 3) + "*" + plain.substr(plain.find("</Data>") - 2));
        // Removes the last 8 characters of the first data text. For the uncompressed points, 48
        // bytes are 64 base64 characters; the 56 that remain are whole groups and still decode,
        // but to only 42 bytes.
        corpus.emplace_back(
            "the data cut " + name, plain.substr(0, plain.find("</Data>") - 8) + plain.substr(plain.find("</Data>")));
    }
    // The blank lines before the reference move it down the document, so a line number in the
    // message is wrong if line ends are miscounted between pieces.
    corpus.emplace_back("an unknown entity", gifti("<MetaData>\n\n&bomb;</MetaData>"));
    corpus.emplace_back(
        "an internal subset", "<?xml version=\"1.0\"?>\n<!DOCTYPE GIFTI [\n<!ENTITY a \"b\">]><GIFTI/>");
    corpus.emplace_back("a long ASCII value",
        gifti(dataArray({"NIFTI_INTENT_SHAPE", "FLOAT32", {1}, {1}}, Encoding::Ascii, false, false, "", "")) + " ");
    // Changes the document added just before, so the two statements must stay together. With 5000
    // more digits the single value is longer than the largest piece used, 1000 bytes, and has to
    // be gathered over several pieces.
    corpus.back().second.insert(corpus.back().second.find("<Data>") + 6, std::string(5000, '1'));
    return corpus;
}

void expectSameSurfaces(const GiftiSurface& a, const GiftiSurface& b)
{
    ASSERT_EQ(a.mesh.positions.size(), b.mesh.positions.size());
    // The bytes are compared, so 0 and -0 count as different and equal NaN patterns as the same.
    // The sizes were asserted equal above, which keeps memcmp within both arrays, and the test for
    // empty keeps a null pointer away from it.
    EXPECT_TRUE(a.mesh.positions.empty() ||
                memcmp(a.mesh.positions.data(), b.mesh.positions.data(), a.mesh.positions.size() * sizeof(Vec3)) == 0);
    EXPECT_EQ(a.mesh.triangles, b.mesh.triangles);
    EXPECT_EQ(a.colors, b.colors);
    EXPECT_EQ(a.kept.file, b.kept.file);
    EXPECT_EQ(a.kept.points, b.kept.points);
    EXPECT_EQ(a.kept.triangles, b.kept.triangles);
    // Has to stop here on a mismatch, since the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ(a.kept.coordinateSystems.size(), b.kept.coordinateSystems.size());
    for (size_t i = 0; i < a.kept.coordinateSystems.size(); ++i) {
        EXPECT_EQ(a.kept.coordinateSystems[i].dataSpace, b.kept.coordinateSystems[i].dataSpace);
        EXPECT_EQ(a.kept.coordinateSystems[i].transformedSpace, b.kept.coordinateSystems[i].transformedSpace);
        EXPECT_EQ(a.kept.coordinateSystems[i].matrix, b.kept.coordinateSystems[i].matrix);
    }
    EXPECT_EQ(a.notes, b.notes);
}

// Pieces of 1 to 17 bytes put a piece's end at every offset of every tag,
// reference, comment, CDATA section and Data text of the corpus: each
// reader gives what it gives the whole document read in place, its
// refusals word for word (their lines too).
TEST(GiftiReader, ADocumentInPiecesOfAnySizeReadsAsTheWholeDocument)
{
    size_t read = 0, refused = 0;
    for (const auto& [name, doc] : pieceCorpus()) {
        SCOPED_TRACE(name);
        GiftiSurface whole;
        std::string wholeError;
        bool wholeOk = parseGiftiSurface(doc, whole, wholeError);
        std::vector<float> wholeValues;
        std::string wholeValuesError;
        bool wholeValuesOk = parseGiftiScalars(doc, wholeValues, wholeValuesError);
        // The label reader must be told the vertex count. A document that reads as scalars gives
        // its own count; otherwise 4 is used, the number of vertices in the tetrahedron documents.
        size_t labelled = wholeValuesOk ? wholeValues.size() : 4;
        VertexLabels wholeLabels;
        std::string wholeLabelsError;
        bool wholeLabelsOk = parseGiftiLabels(doc, labelled, wholeLabels, wholeLabelsError);
        // Each bool counts as 0 or 1, so a document adds three to the two counters together.
        read += wholeOk + wholeValuesOk + wholeLabelsOk;
        refused += !wholeOk + !wholeValuesOk + !wholeLabelsOk;
        for (size_t piece : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 64, 1000}) {
            SCOPED_TRACE(piece);
            // Reading uses a source up, so each of the three readers gets a new one over the same
            // document.
            MemoryXmlSource source(doc, piece);
            GiftiSurface surface;
            std::string error;
            EXPECT_EQ(readGiftiSurface(source, surface, error), wholeOk);
            EXPECT_EQ(error, wholeError);
            // Compared after a refusal too: what a failed read leaves in the surface must not
            // depend on the size of the pieces.
            expectSameSurfaces(surface, whole);
            MemoryXmlSource again(doc, piece);
            std::vector<float> values;
            // Cleared so that a message from the reader before cannot pass for one of this
            // reader's.
            error.clear();
            EXPECT_EQ(readGiftiScalars(again, values, error), wholeValuesOk);
            EXPECT_EQ(error, wholeValuesError);
            EXPECT_EQ(values, wholeValues);
            MemoryXmlSource third(doc, piece);
            VertexLabels labels;
            error.clear();
            EXPECT_EQ(readGiftiLabels(third, labelled, labels, error), wholeLabelsOk);
            EXPECT_EQ(error, wholeLabelsError);
            EXPECT_EQ(labels.label, wholeLabels.label);
            // Stops on a mismatch, because the loop below indexes both tables.
            ASSERT_EQ(labels.labels.size(), wholeLabels.labels.size());
            for (size_t i = 0; i < labels.labels.size(); ++i) {
                EXPECT_EQ(labels.labels[i].name, wholeLabels.labels[i].name);
                EXPECT_EQ(labels.labels[i].color, wholeLabels.labels[i].color);
            }
        }
    }
    // The corpus reaches both ways of every reader.
    EXPECT_GT(read, 10u);
    EXPECT_GT(refused, 20u);
}

// What the decorated documents hold is what the plain ones hold: comments
// and CDATA sections inside the data, character references in it.
TEST(GiftiReader, DataTextWithCommentsCdataAndReferencesReadsAsPlainText)
{
    ArraySpec rgb = {"NIFTI_INTENT_RGB_VECTOR", "UINT8", {4, 3}, {255, 0, 0, 0, 255, 0, 0, 0, 255, 7, 8, 9}};
    for (Encoding encoding : {Encoding::Ascii, Encoding::Base64, Encoding::GZip}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        // The points are big-endian here as well, so the decorated text is decoded and swapped in
        // the same run.
        std::string plain =
            gifti(dataArray(points, encoding, true) + dataArray(triangles, encoding) + dataArray(rgb, encoding));
        GiftiSurface surface;
        std::string error;
        ASSERT_TRUE(parseGiftiSurface(decorated(plain), surface, error)) << error;
        expectTetrahedron(surface);
        // Three bytes a vertex, made into the colour store's values in place.
        EXPECT_EQ(surface.colors, (std::vector<int32_t> {colorValueOfRgb({255, 0, 0}), colorValueOfRgb({0, 255, 0}),
                                      colorValueOfRgb({0, 0, 255}), colorValueOfRgb({7, 8, 9})}));
    }
}

// A file larger than the reader's window is read in pieces, twice, through
// the surface-file seam, and gives what the same bytes give from memory.
TEST(GiftiReader, AFileIsReadInPiecesThroughTheSurfaceFileSeam)
{
    Mesh mesh;
    // The second and third coordinates are fractions with varied digits, which compress poorly and
    // help to keep the file large.
    for (int32_t v = 0; v < 100003; ++v) {
        mesh.positions.push_back({static_cast<float>(v), -static_cast<float>(v) / 7, 1.0f / static_cast<float>(v + 1)});
    }
    // Neighbouring triangles share one vertex. The last one starts at 100000 and uses vertex
    // 100002, the highest there is, so the limit of the corner check is reached.
    for (int32_t t = 0; t + 2 < 100003; t += 2) {
        mesh.triangles.push_back({t, t + 1, t + 2});
    }
    std::string bytes;
    ASSERT_TRUE(writeGiftiSurface(
        mesh,
        [](size_t v) {
            // Spreads the vertex number over the three channels, so no two vertices share a
            // colour: 100002 gives {162, 134, 1}. A colour shifted by even one vertex is noticed.
            return Rgb8 {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
        },
        GiftiKept {},
        [&](const char* data, size_t size) {
            bytes.append(data, size);
            return true;
        }));
    // The test means something only while the file is large. This fails if the written data ever
    // shrinks to 1 MiB or less, where reading in pieces might no longer happen.
    ASSERT_GT(bytes.size(), 1u << 20);
    std::string path = ::testing::TempDir() + "gifti-pieces.surf.gii";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Closing writes out what stdio still buffers; the file has to be complete before it is opened
    // for reading.
    std::fclose(file);
    SurfaceFile read;
    std::string error;
    ASSERT_TRUE(readSurfaceFile(path, read, error)) << error;
    // Removed as soon as it has been read, so a failure in the checks below leaves no file behind.
    std::remove(path.c_str());
    EXPECT_EQ(read.origin.format, SurfaceFormat::Gifti);
    ASSERT_EQ(read.mesh.positions.size(), mesh.positions.size());
    EXPECT_EQ(memcmp(read.mesh.positions.data(), mesh.positions.data(), mesh.positions.size() * sizeof(Vec3)), 0);
    EXPECT_EQ(read.mesh.triangles, mesh.triangles);
    ASSERT_EQ(read.colors.size(), mesh.positions.size());
    // Looks at 101 vertices from 0 to 99700. The step is odd, so the low byte of the vertex number
    // keeps changing from one sample to the next.
    for (size_t v = 0; v < read.colors.size(); v += 997) {
        EXPECT_EQ(read.colors[v],
            colorValueOfRgb({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)}));
    }
}

TEST(Base64, DecodesWhatItEncodesAndRefusesWhatIsNotBase64)
{
    // Lengths 0 to 4 cover the three possible remainders of division by 3, and so no padding, one
    // '=' and two. The last text starts with a zero byte and needs its length given, or it would
    // end there.
    for (const std::string& text :
        std::vector<std::string> {"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10\x80", 4)}) {
        SCOPED_TRACE(text.size());
        std::string encoded = base64(text);
        EXPECT_EQ(encoded.size() % 4, 0u);
        std::string decoded;
        size_t half = encoded.size() / 2;
        // White space before, inside and after the text is skipped. For "a" the line break falls
        // within the only group, between "YQ" and "==".
        ASSERT_TRUE(decodeBase64(" \n" + encoded.substr(0, half) + "\r\n" + encoded.substr(half) + " \n", decoded));
        EXPECT_EQ(decoded, text);
    }
    EXPECT_EQ(base64("Man"), "TWFu");
    EXPECT_EQ(base64("Ma"), "TWE=");
    // In turn: an incomplete group, data after padding within a group, a single character that
    // cannot fill a byte, a group after the padded end, a character outside the alphabet, a stray
    // character after the end, and one '=' too many.
    for (const char* bad : {"TWF", "TW=u", "T===", "TWE=TWFu", "TW!u", "TWE=x", "TWE=="}) {
        SCOPED_TRACE(bad);
        std::string decoded;
        EXPECT_FALSE(decodeBase64(bad, decoded));
    }
    // Text split anywhere, into two pieces or a character a piece, decodes
    // (or is refused) as it does whole.
    for (std::string text : {base64("any carnal pleasure."), " " + base64("any carnal pleasur") + "\n",
             base64("xy") + " \n", std::string("TW!u"), std::string("TWE=x"), std::string("TW=u")}) {
        SCOPED_TRACE(text);
        std::string whole;
        bool wholeOk = decodeBase64(text, whole);
        // Cuts at 0 and at the full length are included, so one of the two pieces can be empty.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            // The decoder carries an unfinished group from one add to the next, so each split
            // needs a new one.
            Base64Decoder decoder;
            std::string decoded;
            bool ok =
                decoder.add(text.substr(0, cut), decoded) && decoder.add(text.substr(cut), decoded) && decoder.finish();
            EXPECT_EQ(ok, wholeOk) << cut;
            // After a refusal the output may hold what was decoded before the fault, and how much
            // is not part of what is tested.
            if (ok) {
                EXPECT_EQ(decoded, whole) << cut;
            }
        }
        Base64Decoder decoder;
        std::string decoded;
        bool ok = true;
        for (char c : text) {
            // Once a character has been refused, `ok` keeps the decoder from being fed again, and
            // the check below does not call finish.
            ok = ok && decoder.add(std::string_view(&c, 1), decoded);
        }
        EXPECT_EQ(ok && decoder.finish(), wholeOk);
    }
}

} // namespace
