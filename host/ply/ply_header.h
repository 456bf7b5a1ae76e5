// The header of a PLY file: its format, elements and properties, and the
// scalar types values are stored in.
#ifndef TALVENOR_HOST_PLY_PLY_HEADER_H
#define TALVENOR_HOST_PLY_PLY_HEADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ply/byte_input.h"

namespace talvenor {

enum class PlyScalar { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

struct PlyScalarInfo {
    const char* name;  // the classic name: char, uchar, ...
    const char* alias; // the sized name: int8, uint8, ...
    size_t size;       // bytes in a binary file
    bool integer;
    double lowest; // integer types only
    double highest;
};

// One row a type, in the order of PlyScalar.
constexpr PlyScalarInfo plyScalarInfos[] = {
    {"char", "int8", 1, true, -128.0, 127.0},
    {"uchar", "uint8", 1, true, 0.0, 255.0},
    {"short", "int16", 2, true, -32768.0, 32767.0},
    {"ushort", "uint16", 2, true, 0.0, 65535.0},
    {"int", "int32", 4, true, -2147483648.0, 2147483647.0},
    {"uint", "uint32", 4, true, 0.0, 4294967295.0},
    {"float", "float32", 4, false, 0.0, 0.0},
    {"double", "float64", 8, false, 0.0, 0.0},
};

constexpr const PlyScalarInfo& plyScalarInfo(PlyScalar type)
{
    return plyScalarInfos[static_cast<int>(type)];
}

struct PlyProperty {
    std::string name;
    bool isList = false;
    PlyScalar countType = PlyScalar::UInt8; // lists only
    PlyScalar type = PlyScalar::Float32;    // the value, or a list's items
};

struct PlyElement {
    std::string name;
    uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

enum class PlyFormat { Ascii, BinaryLittleEndian, BinaryBigEndian };

struct PlyHeader {
    PlyFormat format = PlyFormat::Ascii;
    std::vector<PlyElement> elements;
    size_t dataLine = 0; // line number of the first data line (ascii)
};

// Reads the header from `input`, leaving it at the first byte of the data.
// Checks the first line ("ply") before reading on, and reads no more than
// `limit` bytes. False, with the reason in `error`, when the header is not
// one this reader accepts.
bool readPlyHeader(ByteInput& input, size_t limit, PlyHeader& header, std::string& error);

} // namespace talvenor

#endif
