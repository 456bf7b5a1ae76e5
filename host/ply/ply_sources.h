// Where a PLY file's values come from, one instance of an element after
// another: a binary file in either byte order, or an ascii file, one
// instance a line. Both have the same members, used by the reader's
// templates (ply_reader.cpp):
//   minimumInstanceSize(element)  least bytes an instance takes
//   room()                        bytes the header's counts may claim
//   listFits(type, length)        whether the rest can hold such a list
//   beginInstance / endInstance   around each instance (ascii: its line)
//   value(type, value, error)     the next value
//   scalars(element, values, error)  an instance of scalars in one go
//   items(type, length, out, error)  a list's integer items in one go
//   finish(error)                 checks that no data is left over
// Each failure gives its reason in `error`.
#ifndef TALVENOR_HOST_PLY_PLY_SOURCES_H
#define TALVENOR_HOST_PLY_PLY_SOURCES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/mesh/color_value.h"
#include "host/ply/byte_input.h"
#include "host/ply/ply.h"
#include "host/ply/ply_header.h"
#include "host/ply/ply_layout.h"

namespace talvenor {

// "1 value", "2 values".
inline std::string plural(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// An instance's scalars, one value after another.
template <class Source>
bool scalarsOneByOne(Source& source, const PlyElement& element, std::vector<double>& values, std::string& error)
{
    for (size_t p = 0; p < values.size(); ++p) {
        if (!source.value(element.properties[p].type, values[p], error)) {
            return false;
        }
    }
    return true;
}

// A list's items, one after another.
template <class Source>
bool itemsOneByOne(Source& source, PlyScalar type, uint64_t length, std::vector<int64_t>& out, std::string& error)
{
    out.clear();
    for (uint64_t i = 0; i < length; ++i) {
        double item = 0;
        if (!source.value(type, item, error)) {
            return false;
        }
        out.push_back(static_cast<int64_t>(item));
    }
    return true;
}

inline bool hostIsBigEndian()
{
    const uint16_t one = 1;
    unsigned char first = 0;
    memcpy(&first, &one, 1);
    return first == 0;
}

inline uint16_t swapped(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

inline uint32_t swapped(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

inline uint64_t swapped(uint64_t v)
{
    return (uint64_t {swapped(static_cast<uint32_t>(v))} << 32) | swapped(static_cast<uint32_t>(v >> 32));
}

template <typename Bits> Bits bitsAt(const unsigned char* p, bool swap)
{
    Bits bits;
    memcpy(&bits, p, sizeof bits);
    return swap ? swapped(bits) : bits;
}

// The value of `type` stored at `p`, its bytes turned when `swap`.
inline double decode(PlyScalar type, const unsigned char* p, bool swap)
{
    switch (type) {
    case PlyScalar::Int8:
        return static_cast<int8_t>(p[0]);
    case PlyScalar::UInt8:
        return p[0];
    case PlyScalar::Int16:
        return static_cast<int16_t>(bitsAt<uint16_t>(p, swap));
    case PlyScalar::UInt16:
        return bitsAt<uint16_t>(p, swap);
    case PlyScalar::Int32:
        return static_cast<int32_t>(bitsAt<uint32_t>(p, swap));
    case PlyScalar::UInt32:
        return bitsAt<uint32_t>(p, swap);
    case PlyScalar::Float32: {
        uint32_t bits = bitsAt<uint32_t>(p, swap);
        float f;
        memcpy(&f, &bits, sizeof f);
        return f;
    }
    case PlyScalar::Float64: {
        uint64_t bits = bitsAt<uint64_t>(p, swap);
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    }
    }
    return 0;
}

// Values of a binary file, in either byte order.
class BinarySource {
public:
    BinarySource(ByteInput& input, bool bigEndian) : input_(input), swap_(bigEndian != hostIsBigEndian()) { }

    // For the fast path (ply_binary_fast.h), which reads on from where the
    // source stands.
    ByteInput& input() { return input_; }
    bool swapsBytes() const { return swap_; }

    // Least number of bytes one instance of `element` takes.
    uint64_t minimumInstanceSize(const PlyElement& element) const
    {
        uint64_t size = 0;
        for (const PlyProperty& p : element.properties) {
            size += plyScalarInfo(p.isList ? p.countType : p.type).size;
        }
        return size;
    }
    // How many bytes the counts may claim: those left.
    uint64_t room() const { return input_.remaining(); }
    // Whether the rest of the data can hold `length` list items of `type`
    // (a length of at most 2^32).
    bool listFits(PlyScalar type, uint64_t length) const
    {
        return length * plyScalarInfo(type).size <= input_.remaining();
    }

    bool beginInstance(std::string&) { return true; }

    bool value(PlyScalar type, double& value, std::string& error)
    {
        size_t width = plyScalarInfo(type).size;
        if (!input_.ensure(width)) {
            return endsEarly(error);
        }
        value = decode(type, reinterpret_cast<const unsigned char*>(input_.data()), swap_);
        input_.advance(width);
        return true;
    }

    // Every value of an instance whose properties are all scalars, read in
    // one go.
    bool scalars(const PlyElement& element, std::vector<double>& values, std::string& error)
    {
        if (&element != sizedElement_) {
            sizedElement_ = &element;
            sizedBytes_ = minimumInstanceSize(element);
        }
        size_t size = static_cast<size_t>(sizedBytes_);
        if (sizedBytes_ > ByteInput::bufferSize) {
            return scalarsOneByOne(*this, element, values, error);
        }
        if (!input_.ensure(size)) {
            return endsEarly(error);
        }
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(input_.data());
        for (size_t p = 0; p < values.size(); ++p) {
            PlyScalar type = element.properties[p].type;
            size_t width = plyScalarInfo(type).size;
            values[p] = decode(type, bytes, swap_);
            bytes += width;
        }
        input_.advance(size);
        return true;
    }

    // `length` list items of an integer `type`, read in one go.
    bool items(PlyScalar type, uint64_t length, std::vector<int64_t>& out, std::string& error)
    {
        size_t width = plyScalarInfo(type).size;
        out.clear();
        if (length * width > ByteInput::bufferSize) {
            return itemsOneByOne(*this, type, length, out, error);
        }
        size_t size = static_cast<size_t>(length) * width;
        if (!input_.ensure(size)) {
            return endsEarly(error);
        }
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(input_.data());
        for (size_t i = 0; i < length; ++i, bytes += width) {
            out.push_back(static_cast<int64_t>(decode(type, bytes, swap_)));
        }
        input_.advance(size);
        return true;
    }

    bool endInstance(std::string&) { return true; }

    bool finish(std::string& error)
    {
        if (input_.ensure(1)) {
            error = std::to_string(input_.remaining()) + " bytes of data after the last element";
            return false;
        }
        if (!input_.readError().empty()) {
            error = input_.readError();
            return false;
        }
        return true;
    }

private:
    bool endsEarly(std::string& error) const
    {
        error = input_.readError().empty() ? "the data ends early" : input_.readError();
        return false;
    }

    ByteInput& input_;
    bool swap_;
    // The instance size of the element last read by scalars().
    const PlyElement* sizedElement_ = nullptr;
    uint64_t sizedBytes_ = 0;
};

// Values of an ascii file: one instance a line, values between blanks.
class AsciiSource {
public:
    AsciiSource(ByteInput& input, size_t firstLine) : input_(input), lineNumber_(firstLine - 1) { }

    // Every value takes a character and is followed by a blank or the line end.
    uint64_t minimumInstanceSize(const PlyElement& element) const { return 2 * element.properties.size(); }
    // The last line may lack its line end.
    uint64_t room() const { return input_.remaining() + 1; }
    bool listFits(PlyScalar, uint64_t length) const { return length <= input_.remaining() / 2 + 1; }

    bool beginInstance(std::string& error);

    bool value(PlyScalar type, double& value, std::string& error)
    {
        std::string text;
        if (!nextWord(text, error)) {
            return false;
        }
        if (text.empty()) {
            error = where() + "too few values";
            return false;
        }
        return parseValue(text, type, value, error);
    }

    bool scalars(const PlyElement& element, std::vector<double>& values, std::string& error)
    {
        return scalarsOneByOne(*this, element, values, error);
    }

    bool items(PlyScalar type, uint64_t length, std::vector<int64_t>& out, std::string& error)
    {
        return itemsOneByOne(*this, type, length, out, error);
    }

    bool endInstance(std::string& error);
    bool finish(std::string& error);

protected:
    // Longest value text taken; no number needs more.
    static constexpr size_t longestWord = 64;

    int peek() { return input_.ensure(1) ? static_cast<unsigned char>(*input_.data()) : -1; }

    std::string where() const { return "line " + std::to_string(lineNumber_) + ": "; }

    // The next value on this line, or an empty text at the line's end.
    bool nextWord(std::string& text, std::string& error);
    bool parseValue(const std::string& text, PlyScalar type, double& value, std::string& error);

    ByteInput& input_;
    size_t lineNumber_;
};

// Values of an ascii file read in place in the input's buffer, numbers with
// std::from_chars: the same values and refusals as AsciiSource, whose
// reading takes every word from_chars does not take whole (a sign +, C's
// other forms, a number out of range, a word that is no number) and gives
// its value or its reason.
class FastAsciiSource : public AsciiSource {
public:
    FastAsciiSource(ByteInput& input, size_t firstLine) : AsciiSource(input, firstLine) { }

    bool value(PlyScalar type, double& value, std::string& error);

    bool scalars(const PlyElement& element, std::vector<double>& values, std::string& error)
    {
        return scalarsOneByOne(*this, element, values, error);
    }

    bool items(PlyScalar type, uint64_t length, std::vector<int64_t>& out, std::string& error)
    {
        return itemsOneByOne(*this, type, length, out, error);
    }

    bool endInstance(std::string& error);

    // The fast path of an ascii file: up to `count` vertex lines of
    // `element` (scalars only) or face lines (the index list alone, each a
    // triangle of vertices below `vertexCount`) read whole from the buffer
    // into `out`. Returns how many lines it read; it stops, leaving the
    // general reading at the line, at any line it does not take whole (a
    // word from_chars does not take, a value out of range or not kept, a
    // line longer than longestLine or without its end, more or fewer values).
    uint64_t readVertices(const PlyElement& element, const VertexLayout& layout, uint64_t count, PlyMesh& out);
    uint64_t readTriangles(const PlyElement& element, uint64_t count, uint64_t vertexCount, PlyMesh& out);

private:
    static constexpr size_t longestLine = 4096;

    // The end ('\n') of the line at the input, made readable; null when the
    // line is longer than longestLine or the data ends before its end.
    const char* lineEnd();
    // The value of `type` in the word at `at` (blanks skipped), before `end`;
    // false when from_chars does not take it whole or it is out of range.
    bool wordValue(const char*& at, const char* end, PlyScalar type, double& value) const;

    // The next word on this line, in the buffer at [begin, end) (empty at the
    // line's end); the input stays at its start.
    bool nextWordInPlace(const char*& begin, const char*& end, std::string& error);
};

} // namespace talvenor

#endif
