// One GIFTI DataArray: its attributes checked and its data decoded into
// values in the machine's byte order, laid out as the file lays them.
#ifndef TALVENOR_HOST_GIFTI_GIFTI_ARRAY_H
#define TALVENOR_HOST_GIFTI_GIFTI_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/gifti/xml_reader.h"

namespace talvenor {

enum class GiftiType { Uint8, Int32, Float32, Float64 };

struct GiftiArray {
    const XmlElement* element = nullptr;
    size_t number = 0; // its place among the file's arrays, from 0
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

// Decodes the array's Data into `values` (or `target`), every size checked
// before it is allocated.
bool decodeGiftiArray(GiftiArray& array, std::string& error);

// "data array 2 (NIFTI_INTENT_POINTSET)": the array for messages.
std::string giftiArrayName(const GiftiArray& array);

} // namespace talvenor

#endif
