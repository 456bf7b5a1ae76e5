// The GIFTI data arrays of gifti_array.h: attributes, then the data of
// each encoding.
#include "host/gifti/gifti_array.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include <zlib.h>

#include "host/gifti/base64.h"

namespace talvenor {

namespace {

// Most values an array may declare: the host's meshes count in int32.
constexpr uint64_t mostValues = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
// Most bytes zlib's deflate makes of one compressed byte.
constexpr uint64_t mostInflation = 1032;

// start() keeps this as an int in encoding_, which the later calls compare with. External is
// recognised only so that readGiftiArrayHeader() can refuse it with its own message.
enum class Encoding { Ascii, Base64, GZipBase64, External };

// The result is a view into `text` and lives no longer than it. Without the early return, text of
// white space alone would hand npos to substr(), which throws.
std::string_view trimmed(std::string_view text)
{
    const char* space = " \t\r\n";
    size_t start = text.find_first_not_of(space);
    if (start == std::string_view::npos) {
        return std::string_view();
    }
    size_t end = text.find_last_not_of(space);
    return text.substr(start, end - start + 1);
}

// Buffer sizes, value offsets and the byte swap all rest on this, so it has to match what
// parseAsciiValue() stores and GiftiArray::at() reads.
size_t typeSize(GiftiType type)
{
    switch (type) {
    case GiftiType::Uint8:
        return 1;
    case GiftiType::Int32:
    case GiftiType::Float32:
        return 4;
    case GiftiType::Float64:
        return 8;
    }
    return 1;
}

// The first byte in memory of a 16-bit 1 is 0 when the high byte comes first.
bool machineIsBigEndian()
{
    uint16_t one = 1;
    unsigned char first = 0;
    memcpy(&first, &one, 1);
    return first == 0;
}

// The whole trimmed text has to be digits: "12a" fails because parsing stops before its end, "-1"
// because an unsigned type takes no sign, and a number beyond 64 bits as out of range.
bool decimal(std::string_view text, uint64_t& value)
{
    text = trimmed(text);
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Missing or unknown text gives false and leaves `encoding` as it was, which encodingOfArray()
// uses for its default.
bool encodingOf(const std::string* text, Encoding& encoding)
{
    if (text == nullptr) {
        return false;
    }
    std::string_view e = trimmed(*text);
    if (e == "ASCII" || e == "GIFTI_ENCODING_ASCII") {
        encoding = Encoding::Ascii;
    } else if (e == "Base64Binary" || e == "GIFTI_ENCODING_B64BIN") {
        encoding = Encoding::Base64;
    } else if (e == "GZipBase64Binary" || e == "GIFTI_ENCODING_B64GZ") {
        encoding = Encoding::GZipBase64;
    } else if (e == "ExternalFileBinary" || e == "GIFTI_ENCODING_EXTBIN") {
        encoding = Encoding::External;
    } else {
        return false;
    }
    return true;
}

bool typeOf(const std::string* text, GiftiType& type)
{
    if (text == nullptr) {
        return false;
    }
    std::string_view t = trimmed(*text);
    if (t == "NIFTI_TYPE_UINT8") {
        type = GiftiType::Uint8;
    } else if (t == "NIFTI_TYPE_INT32") {
        type = GiftiType::Int32;
    } else if (t == "NIFTI_TYPE_FLOAT32") {
        type = GiftiType::Float32;
    } else if (t == "NIFTI_TYPE_FLOAT64") {
        type = GiftiType::Float64;
    } else {
        return false;
    }
    return true;
}

// The token has to be used up to its end, so "1.5x" is refused, as is an int32 out of range. `at`
// points into plain bytes with no promised alignment, hence the memcpy.
template <class T> bool parseToken(std::string_view token, char* at)
{
    T value {};
    auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec != std::errc() || result.ptr != token.data() + token.size()) {
        return false;
    }
    memcpy(at, &value, sizeof value);
    return true;
}

bool parseAsciiValue(GiftiType type, std::string_view token, char* at)
{
    switch (type) {
    case GiftiType::Uint8: {
        // Parsed wider than it is stored, so that the range can be tested: 255 is kept, 256
        // refused.
        uint32_t value = 0;
        auto result = std::from_chars(token.data(), token.data() + token.size(), value);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size() || value > 255) {
            return false;
        }
        *at = static_cast<char>(value);
        return true;
    }
    case GiftiType::Int32:
        return parseToken<int32_t>(token, at);
    case GiftiType::Float32:
        return parseToken<float>(token, at);
    case GiftiType::Float64:
        return parseToken<double>(token, at);
    }
    return false;
}

// Swaps the outer bytes of each value inward: 01 02 03 04 becomes 04 03 02 01. One-byte values
// have no pair to swap and stay as they are.
void swapBytes(GiftiType type, char* values, size_t bytes)
{
    size_t size = typeSize(type);
    for (size_t at = 0; at + size <= bytes; at += size) {
        for (size_t i = 0; i < size / 2; ++i) {
            std::swap(values[at + i], values[at + size - 1 - i]);
        }
    }
}

// Reads the attribute again from the element, so the XmlElement has to outlive the decoding. The
// header check has already refused arrays whose Encoding is not known.
Encoding encodingOfArray(const GiftiArray& array)
{
    Encoding encoding = Encoding::Ascii;
    encodingOf(array.element->attribute("Encoding"), encoding);
    return encoding;
}

// Bytes the array's base64 text decodes to, when it is base64.
uint64_t base64Bytes(const GiftiDataMeasure& data)
{
    // Eight characters, one of them '=', make 8 / 4 * 3 - 1 = 5 bytes. The comparison below keeps
    // the unsigned subtraction from wrapping.
    uint64_t groups = data.characters / 4 * 3;
    return groups > data.padding ? groups - data.padding : 0;
}

// Longest ASCII value read: longer is no number of any type.
constexpr size_t longestAsciiValue = 4096;

} // namespace

std::string giftiArrayName(const GiftiArray& array)
{
    return "data array " + std::to_string(array.number) + (array.intent.empty() ? "" : " (" + array.intent + ")");
}

// `row` and `column` have to lie within the dimensions, as nothing is checked here. With 3 columns
// in row-major order, row 2, column 1 is value 2 * 3 + 1 = 7; with 4 rows in column-major order it
// is 1 * 4 + 2 = 6. It reads `values`, which start() leaves alone when the array has a target.
double GiftiArray::at(uint64_t row, uint64_t column) const
{
    uint64_t index = columnMajor ? column * rows() + row : row * columns() + column;
    const char* at = values.data() + index * typeSize(type);
    switch (type) {
    case GiftiType::Uint8:
        return static_cast<unsigned char>(*at);
    case GiftiType::Int32: {
        int32_t v;
        memcpy(&v, at, sizeof v);
        return v;
    }
    case GiftiType::Float32: {
        float v;
        memcpy(&v, at, sizeof v);
        return v;
    }
    case GiftiType::Float64: {
        double v;
        memcpy(&v, at, sizeof v);
        return v;
    }
    }
    return 0;
}

// Uses the attributes alone, not the data. The array is reset first, so a target has to be set
// after this call, and it is left partly filled on failure. Number and intent are set before the
// checks because the messages name the array by them.
bool readGiftiArrayHeader(const XmlElement& element, size_t number, GiftiArray& array, std::string& error)
{
    array = GiftiArray {};
    array.element = &element;
    array.number = number;
    if (const std::string* intent = element.attribute("Intent")) {
        array.intent = std::string(trimmed(*intent));
    }
    std::string name = giftiArrayName(array);
    Encoding encoding = Encoding::Ascii;
    if (!encodingOf(element.attribute("Encoding"), encoding)) {
        error = name + " has no Encoding the host reads (ASCII, Base64Binary, GZipBase64Binary)";
        return false;
    }
    const std::string* external = element.attribute("ExternalFileName");
    // A file name refuses the array under any encoding; an empty or blank one counts as not given.
    if (encoding == Encoding::External || (external != nullptr && !trimmed(*external).empty())) {
        error =
            name + " keeps its data in another file (ExternalFileBinary); the host reads only the files it is given";
        return false;
    }
    if (!typeOf(element.attribute("DataType"), array.type)) {
        error = name + " has no DataType the host reads (NIFTI_TYPE_UINT8, INT32, FLOAT32, FLOAT64)";
        return false;
    }
    if (const std::string* order = element.attribute("ArrayIndexingOrder")) {
        std::string_view o = trimmed(*order);
        if (o == "ColumnMajorOrder") {
            array.columnMajor = true;
        } else if (o != "RowMajorOrder") {
            error =
                name + " has an ArrayIndexingOrder the host does not know (\"" + std::string(o.substr(0, 40)) + "\")";
            return false;
        }
    }
    uint64_t dimensionality = 0;
    const std::string* given = element.attribute("Dimensionality");
    if (given == nullptr || !decimal(*given, dimensionality) || dimensionality < 1 || dimensionality > 6) {
        error = name + " has no Dimensionality from 1 to 6";
        return false;
    }
    array.count = 1;
    for (uint64_t d = 0; d < dimensionality; ++d) {
        uint64_t dim = 0;
        const std::string* text = element.attribute("Dim" + std::to_string(d));
        if (text == nullptr || !decimal(*text, dim)) {
            error = name + " has no Dim" + std::to_string(d) + " that is a whole number";
            return false;
        }
        // Dividing tests the product before it is formed. With a count of 100000 so far and a
        // dimension of 30000, 2147483647 / 30000 is 71582, below 100000, so the array is refused.
        // A dimension of 0 is accepted, skips the division and makes the count 0.
        if (dim > mostValues || (dim > 0 && array.count > mostValues / dim)) {
            error = name + " declares more values than the host holds (at most " + std::to_string(mostValues) + ")";
            return false;
        }
        array.count *= dim;
        array.dims.push_back(dim);
    }
    return true;
}

// Can be called piece by piece, since the state carries over. White space before the first
// character is counted only in `all`; after it, spanned_ counts everything and trailingSpace_ the
// white run at the end. For " ab c " characters is 3, spanned_ 5 and trailingSpace_ 1, so the text
// without its outer white space is 4 long.
void GiftiDataMeasure::add(std::string_view piece)
{
    all += piece.size();
    for (char c : piece) {
        bool white = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (white) {
            trailingSpace_ += spanned_ > 0;
            spanned_ += spanned_ > 0;
            continue;
        }
        ++characters;
        padding += c == '=';
        ++spanned_;
        trailingSpace_ = 0;
    }
}

// Judges by sizes alone, so the data has to be measured but not decoded. The header's limit on the
// count keeps the product with the type size far below 64 bits.
bool giftiArrayFitsItsData(const GiftiArray& array, std::string& error)
{
    Encoding encoding = encodingOfArray(array);
    uint64_t text = array.data.length();
    uint64_t bound = text / 4 * 3 + 3;
    uint64_t bytes = array.count * typeSize(array.type);
    // ASCII values need a separator between them: "1 2 3" has 5 characters, and 5 / 2 + 1 allows 3
    // values.
    uint64_t room = encoding == Encoding::Ascii    ? (text / 2 + 1) * typeSize(array.type)
                    : encoding == Encoding::Base64 ? bound
                                                   : mostInflation * bound;
    if (bytes > room || bytes > std::numeric_limits<size_t>::max() / 2) {
        error =
            giftiArrayName(array) + " declares " + std::to_string(array.count) + " values, more than its data holds";
        return false;
    }
    return true;
}

// `started` is set only after inflateInit() succeeds, so the destructor does not end a stream that
// never began. `ended` records that the compressed stream reached its own end, which finish()
// demands.
struct GiftiArrayDecoder::Inflater {
    z_stream stream {};
    bool started = false;
    bool ended = false;
    ~Inflater()
    {
        if (started) {
            inflateEnd(&stream);
        }
    }
};

// Defined here because deleting the Inflater needs its complete type.
GiftiArrayDecoder::GiftiArrayDecoder() = default;
GiftiArrayDecoder::~GiftiArrayDecoder() = default;

// Comes before add() and finish(), with the array's header read and its data measured. It keeps a
// pointer to `array` and does not reset the counts or the base64 state, so each array takes a
// fresh decoder. The size checks come before the buffer is allocated.
bool GiftiArrayDecoder::start(GiftiArray& array, std::string& error)
{
    array_ = &array;
    Encoding encoding = encodingOfArray(array);
    encoding_ = static_cast<int>(encoding);
    bytes_ = array.count * typeSize(array.type);
    uint64_t text = array.data.length();
    if (encoding == Encoding::Ascii) {
        // Each value takes a character and a separator.
        if (array.count > text / 2 + 1) {
            error = giftiArrayName(array) + " declares " + std::to_string(array.count) +
                    " values, more than its data holds";
            return false;
        }
    } else {
        // Both binary encodings need an Endian, even for one-byte values; ASCII does not look at
        // it.
        const std::string* endian = array.element->attribute("Endian");
        std::string_view e = endian != nullptr ? trimmed(*endian) : std::string_view();
        if (e == "BigEndian" || e == "GIFTI_ENDIAN_BIG") {
            bigEndian_ = true;
        } else if (e != "LittleEndian" && e != "GIFTI_ENDIAN_LITTLE") {
            error = giftiArrayName(array) + " has no Endian the host reads (LittleEndian, BigEndian)";
            return false;
        }
        if (encoding == Encoding::Base64 && bytes_ > text / 4 * 3 + 3) {
            error = giftiArrayName(array) + " declares " + std::to_string(array.count) +
                    " values, more than its data holds";
            return false;
        }
        if (array.data.characters % 4 != 0 || array.data.padding > 2) {
            error = "the data of " + giftiArrayName(array) + " is not valid base64";
            return false;
        }
        if (encoding == Encoding::GZipBase64) {
            uint64_t compressed = base64Bytes(array.data);
            // 100 characters without padding hold 75 compressed bytes, which can inflate to at
            // most 77400.
            if (bytes_ > mostInflation * compressed) {
                error = giftiArrayName(array) + " declares " + std::to_string(bytes_) + " bytes, more than its " +
                        std::to_string(compressed) + " compressed bytes can hold";
                return false;
            }
            inflater_ = std::make_unique<Inflater>();
            if (inflateInit(&inflater_->stream) != Z_OK) {
                error = "the compressed data of " + giftiArrayName(array) + " cannot be read (zlib fails to start)";
                return false;
            }
            inflater_->started = true;
        }
    }
    if (bytes_ > std::numeric_limits<size_t>::max() / 2) {
        error = "not enough memory for " + giftiArrayName(array);
        return false;
    }
    // A target is written to directly and needs room for bytes_ bytes. Otherwise out_ points into
    // `values`, which must not be resized until finish() is done.
    out_ = array.target;
    if (out_ == nullptr) {
        array.values.resize(static_cast<size_t>(bytes_));
        out_ = &array.values[0];
    }
    return true;
}

// A failure is final: later calls return false without touching `error`. A true result does not
// yet mean good data, since inflate errors and wrong sizes come out in finish().
bool GiftiArrayDecoder::add(std::string_view piece, std::string& error)
{
    given_ += piece.size();
    if (failed_) {
        return false;
    }
    bool ok = true;
    if (encoding_ == static_cast<int>(Encoding::Ascii)) {
        ok = ascii(piece, error);
    } else {
        decoded_.clear();
        if (!base64_.add(piece, decoded_)) {
            error = "the data of " + giftiArrayName(*array_) + " is not valid base64";
            ok = false;
        } else {
            take(decoded_.data(), decoded_.size());
        }
    }
    failed_ = !ok;
    return ok;
}

// Decoded bytes: stored while the declared size has room (counted beyond),
// or inflated.
void GiftiArrayDecoder::take(const char* bytes, size_t size)
{
    if (encoding_ == static_cast<int>(Encoding::GZipBase64)) {
        // The error is kept for finish() and not returned, so add() goes on checking the base64
        // text. After the first error nothing more is inflated.
        if (inflateError_.empty()) {
            inflateSome(bytes, size, inflateError_);
        }
        return;
    }
    // With 12 bytes declared and 15 decoded, 12 are stored but produced_ becomes 15, so that
    // finish() can report the real size.
    uint64_t room = produced_ < bytes_ ? bytes_ - produced_ : 0;
    size_t stored = size < room ? size : static_cast<size_t>(room);
    if (stored > 0) {
        memcpy(out_ + produced_, bytes, stored);
    }
    produced_ += size;
}

// Feeds one piece to zlib until it is used up, writing straight into the output. produced_ never
// passes bytes_ here, because each round offers at most the room left; a byte landing in `spare`
// proves the data too long.
bool GiftiArrayDecoder::inflateSome(const char* bytes, size_t size, std::string& error)
{
    z_stream& stream = inflater_->stream;
    if (inflater_->ended) {
        return true; // bytes after the compressed stream are not read
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    stream.avail_in = static_cast<uInt>(size);
    constexpr uint64_t step = 1u << 30;
    char spare = 0;
    for (;;) {
        // Room for one byte past the declared size, to see whether more comes.
        bool inSpare = produced_ == bytes_;
        uint64_t room = bytes_ - produced_;
        stream.next_out = reinterpret_cast<Bytef*>(inSpare ? &spare : out_ + produced_);
        // zlib's uInt may be only 32 bits wide, so a large buffer is offered in steps of 2^30
        // bytes.
        stream.avail_out = inSpare ? 1 : static_cast<uInt>(room < step ? room : step);
        uInt before = stream.avail_out;
        int result = inflate(&stream, Z_NO_FLUSH);
        uInt made = before - stream.avail_out;
        if (inSpare && made > 0) {
            error = "the compressed data of " + giftiArrayName(*array_) + " inflates to more than its declared size (" +
                    std::to_string(bytes_) + " bytes)";
            return false;
        }
        produced_ += inSpare ? 0 : made;
        if (result == Z_STREAM_END) {
            inflater_->ended = true;
            return true;
        }
        // With the input used up, this code only means that no progress was possible, as after a
        // round that filled the output exactly.
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            return true; // more compressed bytes are needed
        }
        if (result != Z_OK) {
            error = "the compressed data of " + giftiArrayName(*array_) + " is cut short or damaged";
            return false;
        }
        // Room left in the output means zlib has nothing more to hand out. If the output is full
        // it may still hold bytes, so the loop goes round again.
        if (stream.avail_in == 0 && stream.avail_out > 0) {
            return true;
        }
    }
}

bool GiftiArrayDecoder::asciiValue(std::string_view token, std::string& error)
{
    // Tested before parsing, because the buffer has room for exactly `count` values.
    if (values_ == array_->count) {
        error = giftiArrayName(*array_) + " holds more values than its dimensions declare (" +
                std::to_string(array_->count) + ")";
        return false;
    }
    std::string_view value = token;
    // from_chars() takes no leading '+', so "+5" is parsed as "5".
    if (!value.empty() && value[0] == '+') {
        value.remove_prefix(1);
    }
    size_t size = typeSize(array_->type);
    if (!parseAsciiValue(array_->type, value, out_ + static_cast<size_t>(values_) * size)) {
        error = giftiArrayName(*array_) + " holds \"" + std::string(value.substr(0, 40)) +
                "\", which is not a number of its type";
        return false;
    }
    ++values_;
    return true;
}

// Values parted by white space; one cut by the piece's end is kept until
// the next piece (or the end) ends it.
bool GiftiArrayDecoder::ascii(std::string_view piece, std::string& error)
{
    size_t at = 0;
    while (at < piece.size()) {
        size_t end = at;
        while (end < piece.size() &&
               !(piece[end] == ' ' || piece[end] == '\t' || piece[end] == '\n' || piece[end] == '\r')) {
            ++end;
        }
        if (end == piece.size()) {
            // Keeps token_ from growing without end over pieces that hold no white space; the few
            // characters added are for the message.
            if (token_.size() + (end - at) > longestAsciiValue) {
                token_.append(piece.substr(at, 40));
                error = giftiArrayName(*array_) + " holds \"" + token_.substr(0, 40) +
                        "\", which is not a number of its type";
                return false;
            }
            token_.append(piece.substr(at, end - at));
            return true;
        }
        // "1" at the end of one piece and "2 7 " in the next give 12 and 7. With no token held and
        // nothing before the white space, there is no value to store.
        if (!token_.empty() || end > at) {
            bool ok = true;
            if (token_.empty()) {
                ok = asciiValue(piece.substr(at, end - at), error);
            } else {
                token_.append(piece.substr(at, end - at));
                ok = asciiValue(token_, error);
                token_.clear();
            }
            if (!ok) {
                return false;
            }
        }
        at = end + 1;
    }
    return true;
}

// Has to follow the last add(), and only its true result makes the values usable. Faults are
// reported in the order base64, inflating, size, so a size is compared only for data that decoded.
bool GiftiArrayDecoder::finish(std::string& error)
{
    if (failed_) {
        return false;
    }
    std::string name = giftiArrayName(*array_);
    if (encoding_ == static_cast<int>(Encoding::Ascii)) {
        // The last value may have no white space after it and is then still in token_.
        if (!token_.empty() && !asciiValue(token_, error)) {
            return false;
        }
        if (values_ < array_->count) {
            error = name + " holds fewer values than its dimensions declare (" + std::to_string(array_->count) + ")";
            return false;
        }
        return true;
    }
    if (!base64_.finish()) {
        error = "the data of " + name + " is not valid base64";
        return false;
    }
    if (!inflateError_.empty()) {
        error = inflateError_;
        return false;
    }
    if (encoding_ == static_cast<int>(Encoding::Base64)) {
        if (produced_ != bytes_) {
            error = "the data of " + name + " holds " + std::to_string(produced_) +
                    " bytes, and its dimensions declare " + std::to_string(bytes_);
            return false;
        }
    } else {
        if (!inflater_->ended) {
            error = "the compressed data of " + name + " is cut short or damaged";
            return false;
        }
        if (produced_ != bytes_) {
            error = "the compressed data of " + name + " inflates to " + std::to_string(produced_) +
                    " bytes, not its declared size (" + std::to_string(bytes_) + " bytes)";
            return false;
        }
    }
    // Swapped only at the end, since a piece may cut a value anywhere. ASCII values have returned
    // above, being stored in the machine's order already.
    if (bigEndian_ != machineIsBigEndian()) {
        swapBytes(array_->type, out_, static_cast<size_t>(bytes_));
    }
    return true;
}

} // namespace talvenor
