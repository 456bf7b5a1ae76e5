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

enum class Encoding { Ascii, Base64, GZipBase64, External };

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

bool machineIsBigEndian()
{
    uint16_t one = 1;
    unsigned char first = 0;
    memcpy(&first, &one, 1);
    return first == 0;
}

bool decimal(std::string_view text, uint64_t& value)
{
    text = trimmed(text);
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

const XmlElement* childNamed(const XmlElement& element, std::string_view name)
{
    for (const auto& child : element.children) {
        if (child->name == name) {
            return child.get();
        }
    }
    return nullptr;
}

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

bool decodeAscii(GiftiArray& array, std::string_view text, std::string& error)
{
    size_t size = typeSize(array.type);
    // Each value takes a character and a separator.
    if (array.count > text.size() / 2 + 1) {
        error =
            giftiArrayName(array) + " declares " + std::to_string(array.count) + " values, more than its data holds";
        return false;
    }
    char* out = array.target;
    if (out == nullptr) {
        array.values.resize(static_cast<size_t>(array.count) * size);
        out = &array.values[0];
    }
    const char* space = " \t\r\n";
    size_t at = text.find_first_not_of(space);
    for (uint64_t i = 0; i < array.count; ++i) {
        if (at == std::string_view::npos) {
            error = giftiArrayName(array) + " holds fewer values than its dimensions declare (" +
                    std::to_string(array.count) + ")";
            return false;
        }
        size_t end = text.find_first_of(space, at);
        end = end == std::string_view::npos ? text.size() : end;
        std::string_view token = text.substr(at, end - at);
        if (!token.empty() && token[0] == '+') {
            token.remove_prefix(1);
        }
        if (!parseAsciiValue(array.type, token, out + static_cast<size_t>(i) * size)) {
            error = giftiArrayName(array) + " holds \"" + std::string(token.substr(0, 40)) +
                    "\", which is not a number of its type";
            return false;
        }
        at = text.find_first_not_of(space, end);
    }
    if (at != std::string_view::npos) {
        error = giftiArrayName(array) + " holds more values than its dimensions declare (" +
                std::to_string(array.count) + ")";
        return false;
    }
    return true;
}

bool inflateInto(const GiftiArray& array, const std::string& compressed, char* out, size_t declared, std::string& error)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK) {
        error = "the compressed data of " + giftiArrayName(array) + " cannot be read (zlib fails to start)";
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    size_t inLeft = compressed.size();
    size_t outLeft = declared;
    constexpr size_t step = 1u << 30;
    int result = Z_OK;
    char spare = 0;
    for (;;) {
        if (stream.avail_in == 0 && inLeft > 0) {
            stream.avail_in = static_cast<uInt>(inLeft < step ? inLeft : step);
            inLeft -= stream.avail_in;
        }
        bool inSpare = false;
        if (stream.avail_out == 0) {
            if (outLeft > 0) {
                stream.next_out = reinterpret_cast<Bytef*>(out);
                stream.avail_out = static_cast<uInt>(outLeft < step ? outLeft : step);
                out += stream.avail_out;
                outLeft -= stream.avail_out;
            } else {
                // Room for one byte past the declared size, to see whether more comes.
                stream.next_out = reinterpret_cast<Bytef*>(&spare);
                stream.avail_out = 1;
                inSpare = true;
            }
        }
        result = inflate(&stream, Z_NO_FLUSH);
        if (inSpare && stream.avail_out == 0) {
            inflateEnd(&stream);
            error = "the compressed data of " + giftiArrayName(array) + " inflates to more than its declared size (" +
                    std::to_string(declared) + " bytes)";
            return false;
        }
        if (result == Z_STREAM_END) {
            break;
        }
        if (result != Z_OK || (stream.avail_in == 0 && inLeft == 0 && stream.avail_out > 0)) {
            inflateEnd(&stream);
            error = "the compressed data of " + giftiArrayName(array) + " is cut short or damaged";
            return false;
        }
    }
    uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    if (produced != declared) {
        error = "the compressed data of " + giftiArrayName(array) + " inflates to " + std::to_string(produced) +
                " bytes, not its declared size (" + std::to_string(declared) + " bytes)";
        return false;
    }
    return true;
}

void swapBytes(GiftiType type, char* values, size_t bytes)
{
    size_t size = typeSize(type);
    for (size_t at = 0; at + size <= bytes; at += size) {
        for (size_t i = 0; i < size / 2; ++i) {
            std::swap(values[at + i], values[at + size - 1 - i]);
        }
    }
}

std::string_view dataText(const GiftiArray& array)
{
    const XmlElement* data = childNamed(*array.element, "Data");
    return data != nullptr ? trimmed(data->text) : std::string_view();
}

} // namespace

std::string giftiArrayName(const GiftiArray& array)
{
    return "data array " + std::to_string(array.number) + (array.intent.empty() ? "" : " (" + array.intent + ")");
}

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
        if (dim > mostValues || (dim > 0 && array.count > mostValues / dim)) {
            error = name + " declares more values than the host holds (at most " + std::to_string(mostValues) + ")";
            return false;
        }
        array.count *= dim;
        array.dims.push_back(dim);
    }
    return true;
}

bool decodeGiftiArray(GiftiArray& array, std::string& error)
{
    const XmlElement& element = *array.element;
    Encoding encoding = Encoding::Ascii;
    encodingOf(element.attribute("Encoding"), encoding);
    std::string_view text = dataText(array);
    if (encoding == Encoding::Ascii) {
        return decodeAscii(array, text, error);
    }
    bool bigEndian = false;
    const std::string* endian = element.attribute("Endian");
    std::string_view e = endian != nullptr ? trimmed(*endian) : std::string_view();
    if (e == "BigEndian" || e == "GIFTI_ENDIAN_BIG") {
        bigEndian = true;
    } else if (e != "LittleEndian" && e != "GIFTI_ENDIAN_LITTLE") {
        error = giftiArrayName(array) + " has no Endian the host reads (LittleEndian, BigEndian)";
        return false;
    }
    uint64_t bytes = array.count * typeSize(array.type);
    std::string decoded;
    if (encoding == Encoding::Base64) {
        if (bytes > base64DecodedBound(text)) {
            error = giftiArrayName(array) + " declares " + std::to_string(array.count) +
                    " values, more than its data holds";
            return false;
        }
    }
    if (!decodeBase64(text, decoded)) {
        error = "the data of " + giftiArrayName(array) + " is not valid base64";
        return false;
    }
    if (encoding == Encoding::Base64) {
        if (decoded.size() != bytes) {
            error = "the data of " + giftiArrayName(array) + " holds " + std::to_string(decoded.size()) +
                    " bytes, and its dimensions declare " + std::to_string(bytes);
            return false;
        }
        if (array.target != nullptr) {
            memcpy(array.target, decoded.data(), decoded.size());
        } else {
            array.values = std::move(decoded);
        }
    } else {
        if (bytes > mostInflation * decoded.size()) {
            error = giftiArrayName(array) + " declares " + std::to_string(bytes) + " bytes, more than its " +
                    std::to_string(decoded.size()) + " compressed bytes can hold";
            return false;
        }
        if (bytes > std::numeric_limits<size_t>::max()) {
            error = "not enough memory for " + giftiArrayName(array);
            return false;
        }
        char* out = array.target;
        if (out == nullptr) {
            array.values.resize(static_cast<size_t>(bytes));
            out = &array.values[0];
        }
        if (!inflateInto(array, decoded, out, static_cast<size_t>(bytes), error)) {
            return false;
        }
    }
    if (bigEndian != machineIsBigEndian()) {
        swapBytes(array.type, array.target != nullptr ? array.target : &array.values[0], static_cast<size_t>(bytes));
    }
    return true;
}

bool giftiArrayFitsItsData(const GiftiArray& array, std::string& error)
{
    Encoding encoding = Encoding::Ascii;
    encodingOf(array.element->attribute("Encoding"), encoding);
    std::string_view text = dataText(array);
    uint64_t bytes = array.count * typeSize(array.type);
    uint64_t room = encoding == Encoding::Ascii    ? (text.size() / 2 + 1) * typeSize(array.type)
                    : encoding == Encoding::Base64 ? base64DecodedBound(text)
                                                   : mostInflation * base64DecodedBound(text);
    if (bytes > room || bytes > std::numeric_limits<size_t>::max() / 2) {
        error =
            giftiArrayName(array) + " declares " + std::to_string(array.count) + " values, more than its data holds";
        return false;
    }
    return true;
}

} // namespace talvenor
