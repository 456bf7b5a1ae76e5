// One GIFTI DataArray: its attributes checked and its data decoded into
// values in the machine's byte order, laid out as the file lays them.
//
// The data is read twice, as the document is: the first reading measures
// its text (GiftiDataMeasure), against which every declared size is
// checked before anything is allocated for it; the second decodes the text
// as it comes, piece by piece, straight into the values' final storage
// (GiftiArrayDecoder), so that neither the text nor the decoded bytes of
// base64 or GZip data are ever held whole.
#ifndef TALVENOR_HOST_GIFTI_GIFTI_ARRAY_H
#define TALVENOR_HOST_GIFTI_GIFTI_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/gifti/base64.h"
#include "host/gifti/xml_reader.h"

namespace talvenor {

enum class GiftiType { Uint8, Int32, Float32, Float64 };

// What the first reading finds of an array's Data text (white space at its
// two ends left out of its length, as the encodings read over it).
struct GiftiDataMeasure {
    uint64_t all = 0;        // every byte of the text
    uint64_t characters = 0; // bytes that are no white space
    uint64_t padding = 0;    // '=' among them

    // Adds the next piece of the text.
    void add(std::string_view piece);
    // Bytes from its first to its last that is no white space.
    uint64_t length() const { return spanned_ - trailingSpace_; }

private:
    uint64_t spanned_ = 0; // from the first byte that is no white space on
    uint64_t trailingSpace_ = 0;
};

struct GiftiArray {
    const XmlElement* element = nullptr;
    GiftiDataMeasure data; // its Data text, from the first reading
    size_t number = 0;     // its place among the file's arrays, from 0
    std::string intent;
    GiftiType type = GiftiType::Float32;
    std::vector<uint64_t> dims;
    bool columnMajor = false;
    uint64_t count = 0; // values: the product of dims
    std::string values; // count values of type, after decodeGiftiArray
    // When set, decodeGiftiArray writes the values here instead (count
    // values of type, in the file's layout): straight into a mesh's arrays.
    char* target = nullptr;

    uint64_t rows() const { return dims.empty() ? 0 : dims[0]; }
    // Values a row: 1 for a one-dimensional array.
    uint64_t columns() const { return count == 0 || rows() == 0 ? 0 : count / rows(); }
    // The value at (row, column) as a double.
    double at(uint64_t row, uint64_t column) const;
    // True when the array is N or N x 1 for some N.
    bool isVector() const { return dims.size() == 1 || (dims.size() == 2 && dims[1] == 1); }
};

// Reads the array's attributes: false, with the reason in words, for an
// unknown data type, encoding, byte order or index order, bad dimensions,
// or external data.
bool readGiftiArrayHeader(const XmlElement& element, size_t number, GiftiArray& array, std::string& error);

// Checks, from the length of the array's data alone, that it can hold the
// values its dimensions declare: before anything is allocated for them.
bool giftiArrayFitsItsData(const GiftiArray& array, std::string& error);

// Decodes an array's Data text as it comes into `values` (or `target`).
class GiftiArrayDecoder {
public:
    GiftiArrayDecoder();
    ~GiftiArrayDecoder();
    GiftiArrayDecoder(const GiftiArrayDecoder&) = delete;
    GiftiArrayDecoder& operator=(const GiftiArrayDecoder&) = delete;

    // Checks the array's byte order and its declared size against its
    // data's measure, then allocates its values (when it has no target).
    // False, with the reason in words.
    bool start(GiftiArray& array, std::string& error);
    // The next piece of the Data text; false, with the reason, once the
    // data is found wrong (every later piece is then read over).
    bool add(std::string_view piece, std::string& error);
    // The end of the text: checks that it gave exactly the declared values
    // and turns them into the machine's byte order.
    bool finish(std::string& error);
    // Every byte of the text it was given, to compare with the measure.
    uint64_t given() const { return given_; }

private:
    bool ascii(std::string_view piece, std::string& error);
    bool asciiValue(std::string_view token, std::string& error);
    void take(const char* bytes, size_t size);
    bool inflateSome(const char* bytes, size_t size, std::string& error);

    struct Inflater;
    GiftiArray* array_ = nullptr;
    int encoding_ = 0;
    bool bigEndian_ = false;
    char* out_ = nullptr;
    uint64_t bytes_ = 0;    // declared
    uint64_t produced_ = 0; // decoded, of which at most bytes_ stored
    uint64_t given_ = 0;
    uint64_t values_ = 0; // ASCII values read
    std::string token_;   // an ASCII value cut by a piece's end
    Base64Decoder base64_;
    std::string decoded_;
    std::unique_ptr<Inflater> inflater_;
    // Why the inflating failed: told at the end, when all the text is
    // base64 (a base64 fault is told first, wherever the pieces end).
    std::string inflateError_;
    bool failed_ = false;
};

// "data array 2 (NIFTI_INTENT_POINTSET)": the array for messages.
std::string giftiArrayName(const GiftiArray& array);

} // namespace talvenor

#endif
