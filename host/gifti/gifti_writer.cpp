// The GIFTI writer of gifti.h: each array's bytes deflated and encoded as
// they are made, so that no copy of the whole file is held.
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "host/gifti/base64.h"
#include "host/gifti/gifti.h"

namespace talvenor {

namespace {

// zlib's fastest level: the files are a little larger, and written several
// times faster than at the default level.
constexpr int compressionLevel = Z_BEST_SPEED;

// Replaces the characters one at a time from the input, so the ampersands it adds are not escaped
// again: "a<b" gives "a&lt;b", and "&lt;" gives "&amp;lt;". Bytes of multi-byte UTF-8 characters
// match none of the cases and pass unchanged.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Nothing is added inside Name and Value, not even a line break, because the reader keeps their
// text untrimmed and would take the extra space as part of it. Without pairs it still gives an
// empty MetaData element.
std::string metadataText(const GiftiMetadata& metadata, const char* indent)
{
    std::string text = std::string(indent) + "<MetaData>\n";
    for (const auto& md : metadata) {
        text += std::string(indent) + "  <MD>\n" + indent + "    <Name>" + escaped(md.first) + "</Name>\n" + indent +
                "    <Value>" + escaped(md.second) + "</Value>\n" + indent + "  </MD>\n";
    }
    return text + indent + "</MetaData>\n";
}

std::string coordinateSystemText(const GiftiCoordinateSystem& system)
{
    std::string text = "    <CoordinateSystemTransformMatrix>\n      <DataSpace>" + escaped(system.dataSpace) +
                       "</DataSpace>\n      <TransformedSpace>" + escaped(system.transformedSpace) +
                       "</TransformedSpace>\n      <MatrixData>";
    for (size_t i = 0; i < 16; ++i) {
        char number[32];
        // 17 significant digits bring a double back exactly when it is read. The longest result,
        // such as -1.7976931348623157e+308, has 24 characters and fits the buffer.
        std::snprintf(number, sizeof number, "%.17g", system.matrix[i]);
        text += number;
        // Four numbers a line: a line break after numbers 3, 7 and 11, nothing after 15, a space
        // elsewhere.
        text += i % 4 == 3 ? (i == 15 ? "" : "\n") : " ";
    }
    return text + "</MatrixData>\n    </CoordinateSystemTransformMatrix>\n";
}

// Opens a DataArray that writeData() closes, with room for its metadata in between. Intent and
// type go in unescaped, so they must be plain constants. The order, encoding and byte order stated
// here must agree with what CompressedData and the fill functions produce.
std::string arrayStart(const char* intent, const char* type, size_t rows, size_t columns)
{
    return std::string("  <DataArray Intent=\"") + intent + "\" DataType=\"" + type +
           "\" ArrayIndexingOrder=\"RowMajorOrder\" Dimensionality=\"2\" Dim0=\"" + std::to_string(rows) +
           "\" Dim1=\"" + std::to_string(columns) +
           "\" Encoding=\"GZipBase64Binary\" Endian=\"LittleEndian\" ExternalFileName=\"\" ExternalFileOffset=\"0\">\n";
}

// Deflates the bytes handed to it and writes them as base64.
class CompressedData {
public:
    explicit CompressedData(PieceOutput& out) : out_(out)
    {
        ok_ = deflateInit(&stream_, compressionLevel) == Z_OK;
        // Kept apart from ok_, which also turns false when a later write fails; the stream must
        // then still be ended.
        started_ = ok_;
    }
    ~CompressedData()
    {
        if (started_) {
            deflateEnd(&stream_);
        }
    }
    CompressedData(const CompressedData&) = delete;
    CompressedData& operator=(const CompressedData&) = delete;

    bool add(const unsigned char* data, size_t size) { return run(data, size, Z_NO_FLUSH); }
    // To be called once, after the last add(). Only here may an incomplete group of 1 or 2 bytes
    // be encoded, since its padding ends the base64 text.
    bool finish()
    {
        if (!run(nullptr, 0, Z_FINISH)) {
            return false;
        }
        text_.clear();
        appendBase64(carry_, carried_, text_);
        carried_ = 0;
        return out_.add(text_);
    }

private:
    bool run(const unsigned char* data, size_t size, int flush)
    {
        stream_.next_in = const_cast<Bytef*>(data);
        // The size must fit zlib's uInt; writeData() hands over at most 16384 bytes at a time.
        stream_.avail_in = static_cast<uInt>(size);
        int result = Z_OK;
        do {
            stream_.next_out = compressed_;
            stream_.avail_out = sizeof compressed_;
            result = deflate(&stream_, flush);
            // Z_BUF_ERROR is let through: it only says that no progress was possible, as when the
            // last round filled the buffer exactly and nothing was left. After a failure ok_ stays
            // false, so later calls fail too.
            if (!ok_ || result == Z_STREAM_ERROR || !encode(compressed_, sizeof compressed_ - stream_.avail_out)) {
                ok_ = false;
                return false;
            }
        } while (flush == Z_FINISH ? result != Z_STREAM_END : stream_.avail_out == 0);
        return true;
    }

    // Base64 of whole groups of 3 bytes; the rest waits in carry_.
    bool encode(const unsigned char* data, size_t size)
    {
        text_.clear();
        // Completes the group left over from the last call first. With 2 bytes carried and 5 new
        // ones, one fills the group, three are encoded directly and one is carried on. If the new
        // bytes run out first, size is 0 and nothing more happens below.
        while (size > 0 && carried_ > 0 && carried_ < 3) {
            carry_[carried_++] = *data++;
            --size;
        }
        if (carried_ == 3) {
            appendBase64(carry_, 3, text_);
            carried_ = 0;
        }
        size_t whole = size / 3 * 3;
        appendBase64(data, whole, text_);
        for (size_t i = whole; i < size; ++i) {
            carry_[carried_++] = data[i];
        }
        return out_.add(text_);
    }

    PieceOutput& out_;
    z_stream stream_ {};
    bool ok_ = false;
    bool started_ = false;
    unsigned char compressed_[1 << 16];
    unsigned char carry_[3] {};
    size_t carried_ = 0;
    std::string text_;
};

// Shifts give the same bytes on any machine: 0x01020304 is written as 04 03 02 01.
void putLittle32(unsigned char* at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

// Writes `count` records of `recordSize` bytes, each made by fill(i, at).
template <class Fill> bool writeData(PieceOutput& out, size_t count, size_t recordSize, Fill fill)
{
    if (!out.add("    <Data>")) {
        return false;
    }
    CompressedData data(out);
    unsigned char chunk[1 << 14];
    // Whole records only: 1365 of 12 bytes or 4096 of 4 bytes. A record must be at least 1 byte
    // and no larger than the chunk. The chunk is used again, so fill must write every byte of its
    // record.
    size_t perChunk = sizeof chunk / recordSize;
    for (size_t start = 0; start < count; start += perChunk) {
        size_t end = start + perChunk < count ? start + perChunk : count;
        for (size_t i = start; i < end; ++i) {
            fill(i, chunk + (i - start) * recordSize);
        }
        if (!data.add(chunk, (end - start) * recordSize)) {
            return false;
        }
    }
    // finish() must come before the closing tag, as it writes the last of the base64. With no
    // records the data is still a complete, empty zlib stream.
    return data.finish() && out.add("</Data>\n  </DataArray>\n");
}

} // namespace

// Writes points, triangles and colours in that order, always all three, to match the count in the
// header, even when there are no triangles. colorOf is called once for each vertex, in order,
// after the geometry has been written.
bool writeGiftiSurface(
    const Mesh& mesh, const std::function<Rgb8(size_t)>& colorOf, const GiftiKept& kept, const ByteSink& sink)
{
    PieceOutput out(sink);
    size_t vertices = mesh.positions.size();
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE GIFTI SYSTEM \"http://www.nitrc.org/frs/download.php/115/gifti.dtd\">\n"
                       "<GIFTI Version=\"1.0\" NumberOfDataArrays=\"3\">\n" +
                       metadataText(kept.file, "  ") + "  <LabelTable/>\n" +
                       arrayStart("NIFTI_INTENT_POINTSET", "NIFTI_TYPE_FLOAT32", vertices, 3) +
                       metadataText(kept.points, "    ");
    if (kept.coordinateSystems.empty()) {
        GiftiCoordinateSystem identity;
        identity.dataSpace = "NIFTI_XFORM_UNKNOWN";
        identity.transformedSpace = "NIFTI_XFORM_UNKNOWN";
        for (size_t i = 0; i < 4; ++i) {
            // Steps of 5 through a 4 x 4 matrix in row order reach 0, 5, 10 and 15, its diagonal.
            identity.matrix[i * 5] = 1;
        }
        head += coordinateSystemText(identity);
    }
    for (const GiftiCoordinateSystem& system : kept.coordinateSystems) {
        head += coordinateSystemText(system);
    }
    if (!out.add(head)) {
        return false;
    }
    bool ok = writeData(out, vertices, 12, [&](size_t v, unsigned char* at) {
        const Vec3& p = mesh.positions[v];
        uint32_t bits[3];
        // Copies the float's bits, so the value is stored unrounded and only its byte order is set
        // by putLittle32().
        memcpy(&bits[0], &p.x, 4);
        memcpy(&bits[1], &p.y, 4);
        memcpy(&bits[2], &p.z, 4);
        putLittle32(at, bits[0]);
        putLittle32(at + 4, bits[1]);
        putLittle32(at + 8, bits[2]);
    });
    // From here on each step runs only if those before it succeeded, so nothing is added after a
    // failed write.
    ok = ok && out.add(arrayStart("NIFTI_INTENT_TRIANGLE", "NIFTI_TYPE_INT32", mesh.triangles.size(), 3) +
                       metadataText(kept.triangles, "    "));
    ok = ok && writeData(out, mesh.triangles.size(), 12, [&](size_t t, unsigned char* at) {
        for (size_t c = 0; c < 3; ++c) {
            putLittle32(at + 4 * c, static_cast<uint32_t>(mesh.triangles[t][c]));
        }
    });
    ok = ok && out.add(arrayStart("NIFTI_INTENT_RGBA_VECTOR", "NIFTI_TYPE_UINT8", vertices, 4) +
                       metadataText(GiftiMetadata(), "    "));
    ok = ok && writeData(out, vertices, 4, [&](size_t v, unsigned char* at) {
        Rgb8 color = colorOf(v);
        at[0] = color.red;
        at[1] = color.green;
        at[2] = color.blue;
        at[3] = 255;
    });
    // True only when the closing tag and the final pass() succeeded as well; after false, what the
    // sink received is not a whole document.
    return ok && out.add("</GIFTI>\n") && out.pass();
}

} // namespace talvenor
