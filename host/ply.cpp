/*
 * Turns PLY bytes into a triangle mesh with optional vertex colours, and writes such a mesh back
 * as binary PLY. Reading runs in two steps: parseHeader fills a Header with the elements and their
 * properties in file order, then readData walks that list and pulls each value from a ValueSource,
 * which hides whether the body is text or binary. A source is a cursor that moves forward, so
 * values must be read in exactly the declared order, ignored ones too. The first failure stops the
 * reading with a message, and parsePly then leaves an empty mesh.
 */
#include "host/ply.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace talvenor {

namespace {

// The order must match the rows of scalarInfos, because infoOf uses the enumerator's value as the
// index.
enum class ScalarType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// One row per PLY type, with both spellings of its name; size is the number of bytes in a binary
// file. lowest and highest bound the integers read from text and are looked at only when integer
// is true, so the zeros for float and double limit nothing.
struct ScalarInfo {
    const char* name;
    const char* alias;
    ScalarType type;
    size_t size;
    bool integer;
    double lowest;
    double highest;
};

const ScalarInfo scalarInfos[] = {
    {"char", "int8", ScalarType::Int8, 1, true, -128.0, 127.0},
    {"uchar", "uint8", ScalarType::UInt8, 1, true, 0.0, 255.0},
    {"short", "int16", ScalarType::Int16, 2, true, -32768.0, 32767.0},
    {"ushort", "uint16", ScalarType::UInt16, 2, true, 0.0, 65535.0},
    {"int", "int32", ScalarType::Int32, 4, true, -2147483648.0, 2147483647.0},
    {"uint", "uint32", ScalarType::UInt32, 4, true, 0.0, 4294967295.0},
    {"float", "float32", ScalarType::Float32, 4, false, 0.0, 0.0},
    {"double", "float64", ScalarType::Float64, 8, false, 0.0, 0.0},
};

const ScalarInfo& infoOf(ScalarType type)
{
    return scalarInfos[static_cast<int>(type)];
}

bool scalarTypeNamed(const std::string& name, ScalarType& type)
{
    for (const ScalarInfo& info : scalarInfos) {
        if (name == info.name || name == info.alias) {
            type = info.type;
            return true;
        }
    }
    return false;
}

// countType matters for a list alone, which is stored as its length followed by that many values
// of type.
struct Property {
    std::string name;
    bool isList = false;
    ScalarType countType = ScalarType::UInt8;
    ScalarType type = ScalarType::Float32;
};

struct Element {
    std::string name;
    uint64_t count = 0;
    std::vector<Property> properties;
};

enum class Format { Ascii, BinaryLittleEndian };

struct Header {
    Format format = Format::Ascii;
    std::vector<Element> elements;
    size_t dataOffset = 0;
    size_t dataLine = 0; // line number of the first data line (ascii)
};

std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
            ++at;
        }
        if (at > start) {
            words.emplace_back(line.substr(start, at - start));
        }
    }
    return words;
}

// The line starting at `at` without its line end; `next` is where the
// following line starts. False when no line ends before the data does.
bool nextLine(std::string_view data, size_t at, std::string_view& line, size_t& next)
{
    size_t end = data.find('\n', at);
    if (end == std::string_view::npos) {
        return false;
    }
    line = data.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    next = end + 1;
    return true;
}

bool parseCount(const std::string& text, uint64_t& count)
{
    // Nineteen digits can't overflow: 9999999999999999999 is below the uint64_t limit of
    // 18446744073709551615, while twenty digits can pass it. A sign fails the digit test below, so
    // "-1" is refused.
    if (text.empty() || text.size() > 19) {
        return false;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    count = value;
    return true;
}

// Reads line by line from the start until end_header. A property belongs to the element declared
// last before it, so the order of the header lines decides the layout of the data. header is
// filled along the way and may hold a part of the lines on failure.
bool parseHeader(std::string_view data, Header& header, std::string& error)
{
    std::string_view line;
    size_t at = 0;
    size_t next = 0;
    size_t lineNumber = 1;
    if (!nextLine(data, at, line, next) || line != "ply") {
        error = "not a PLY file (the first line is not \"ply\")";
        return false;
    }
    bool haveFormat = false;
    for (;;) {
        at = next;
        ++lineNumber;
        if (!nextLine(data, at, line, next)) {
            error = "the header has no end_header line";
            return false;
        }
        std::vector<std::string> words = splitWords(line);
        std::string where = "header line " + std::to_string(lineNumber) + ": ";
        // Blank lines are passed over as well, so words[0] exists for the tests that follow. The
        // line counter has already moved on, which keeps the numbers in later messages right.
        if (words.empty() || words[0] == "comment" || words[0] == "obj_info") {
            continue;
        }
        const std::string& keyword = words[0];
        if (keyword == "end_header") {
            break;
        }
        if (keyword == "format") {
            if (words.size() != 3 || words[2] != "1.0") {
                error = where + "expected \"format <ascii|binary_little_endian> 1.0\"";
                return false;
            }
            if (words[1] == "ascii") {
                header.format = Format::Ascii;
            } else if (words[1] == "binary_little_endian") {
                header.format = Format::BinaryLittleEndian;
            } else if (words[1] == "binary_big_endian") {
                error = where + "binary_big_endian files are not supported";
                return false;
            } else {
                error = where + "unknown format \"" + words[1] + "\"";
                return false;
            }
            haveFormat = true;
        } else if (keyword == "element") {
            Element element;
            if (words.size() != 3 || !parseCount(words[2], element.count)) {
                error = where + "expected \"element <name> <count>\"";
                return false;
            }
            element.name = words[1];
            header.elements.push_back(element);
        } else if (keyword == "property") {
            if (header.elements.empty()) {
                error = where + "property before any element";
                return false;
            }
            Property property;
            if (words.size() == 5 && words[1] == "list") {
                property.isList = true;
                // The count type must be an integer because readData turns the count into a loop
                // limit. The items may have any scalar type here; readData demands integers for
                // the face list it uses.
                if (!scalarTypeNamed(words[2], property.countType) || !infoOf(property.countType).integer ||
                    !scalarTypeNamed(words[3], property.type)) {
                    error = where + "bad list property types \"" + words[2] + " " + words[3] + "\"";
                    return false;
                }
                property.name = words[4];
            } else if (words.size() == 3) {
                if (!scalarTypeNamed(words[1], property.type)) {
                    error = where + "unknown property type \"" + words[1] + "\"";
                    return false;
                }
                property.name = words[2];
            } else {
                error = where + "expected \"property <type> <name>\" or \"property list <type> <type> <name>\"";
                return false;
            }
            header.elements.back().properties.push_back(property);
        } else {
            error = where + "unknown keyword \"" + keyword + "\"";
            return false;
        }
    }
    // The format line may stand anywhere before end_header. Its absence needs a flag of its own,
    // since Format::Ascii is also the default in Header and would look like a format that was
    // read.
    if (!haveFormat) {
        error = "the header has no format line";
        return false;
    }
    header.dataOffset = next;
    header.dataLine = lineNumber + 1;
    return true;
}

// Where the values of the elements come from, one instance after another.
class ValueSource {
public:
    virtual ~ValueSource() = default;
    // Least number of bytes one instance of `element` takes.
    virtual size_t minimumInstanceSize(const Element& element) const = 0;
    virtual size_t remaining() const = 0;
    // For each instance readData calls beginInstance, then next once per value, with a list's
    // length ahead of its items, then endInstance; finish comes once, after the last element. An
    // instance is a line in the text form, so only AsciiSource has work to do at its ends.
    virtual bool beginInstance(std::string& error) = 0;
    virtual bool next(ScalarType type, double& value, std::string& error) = 0;
    virtual bool endInstance(std::string& error) = 0;
    virtual bool finish(std::string& error) = 0;
};

// Values lie back to back with no marks between instances, so the header's types alone say where
// each one starts. data_ is a view, so the bytes must outlive the source.
class BinarySource : public ValueSource {
public:
    BinarySource(std::string_view data) : data_(data) { }

    size_t minimumInstanceSize(const Element& element) const override
    {
        size_t size = 0;
        // A list counts with its length field alone, as it may be empty: "list uchar int" adds 1
        // byte. Three floats and three uchars add up to 3 * 4 + 3 = 15.
        for (const Property& p : element.properties) {
            size += p.isList ? infoOf(p.countType).size : infoOf(p.type).size;
        }
        return size;
    }

    size_t remaining() const override { return data_.size() - at_; }

    bool beginInstance(std::string&) override { return true; }

    bool next(ScalarType type, double& value, std::string& error) override
    {
        size_t size = infoOf(type).size;
        if (data_.size() - at_ < size) {
            error = "the data ends early";
            return false;
        }
        uint64_t bits = 0;
        for (size_t i = 0; i < size; ++i) {
            // The first byte is the lowest, whatever the byte order of the machine: 0x34 0x12
            // gives 0x1234. The cast to unsigned char keeps a byte of 0x80 or more from spreading
            // its sign over the higher bits.
            bits |= uint64_t {static_cast<unsigned char>(data_[at_ + i])} << (8 * i);
        }
        at_ += size;
        switch (type) {
        case ScalarType::Int8:
            // Narrowing to the signed type brings the sign back: the byte 0xFF is 255 in bits and
            // becomes -1.
            value = static_cast<int8_t>(bits);
            break;
        case ScalarType::UInt8:
            value = static_cast<uint8_t>(bits);
            break;
        case ScalarType::Int16:
            value = static_cast<int16_t>(bits);
            break;
        case ScalarType::UInt16:
            value = static_cast<uint16_t>(bits);
            break;
        case ScalarType::Int32:
            value = static_cast<int32_t>(bits);
            break;
        case ScalarType::UInt32:
            value = static_cast<uint32_t>(bits);
            break;
        case ScalarType::Float32: {
            uint32_t word = static_cast<uint32_t>(bits);
            float f;
            memcpy(&f, &word, sizeof f);
            value = f;
            break;
        }
        case ScalarType::Float64: {
            double d;
            memcpy(&d, &bits, sizeof d);
            value = d;
            break;
        }
        }
        return true;
    }

    bool endInstance(std::string&) override { return true; }

    bool finish(std::string& error) override
    {
        if (at_ != data_.size()) {
            error = std::to_string(data_.size() - at_) + " bytes of data after the last element";
            return false;
        }
        return true;
    }

private:
    std::string_view data_;
    size_t at_ = 0;
};

class AsciiSource : public ValueSource {
public:
    // The line number starts one too low because beginInstance counts up before it reads a line.
    AsciiSource(std::string_view data, size_t firstLine) : data_(data), lineNumber_(firstLine - 1) { }

    // A list counts as one value, its length, since it may be empty. Three scalars need at least 5
    // characters, as in "0 0 0".
    size_t minimumInstanceSize(const Element& element) const override
    {
        // Every value takes a character, with a blank between two values (and
        // a line end, which the last line may lack).
        return element.properties.empty() ? 1 : 2 * element.properties.size() - 1;
    }

    size_t remaining() const override { return data_.size() - at_; }

    // Takes one whole line as the instance and splits it into words_ for next. Blank lines are not
    // skipped: one between two instances makes the following call of next fail with too few
    // values.
    bool beginInstance(std::string& error) override
    {
        ++lineNumber_;
        std::string_view line;
        size_t next = 0;
        if (!nextLine(data_, at_, line, next)) {
            // The last line may lack its line end.
            if (at_ >= data_.size()) {
                error = "the data ends early";
                return false;
            }
            line = data_.substr(at_);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            next = data_.size();
        }
        at_ = next;
        words_ = splitWords(line);
        word_ = 0;
        return true;
    }

    bool next(ScalarType type, double& value, std::string& error) override
    {
        if (word_ >= words_.size()) {
            error = "line " + std::to_string(lineNumber_) + ": too few values";
            return false;
        }
        const std::string& text = words_[word_++];
        const ScalarInfo& info = infoOf(type);
        char* end = nullptr;
        // strtoll reports overflow through errno but does not clear it on success, so a value left
        // from an earlier call would refuse good numbers.
        errno = 0;
        if (info.integer) {
            long long number = strtoll(text.c_str(), &end, 10);
            // The whole word must be a number within the type's range: "300" and "-1" are refused
            // as uchar, and "1.0" as int, because strtoll stops at the point.
            if (*end != '\0' || errno != 0 || static_cast<double>(number) < info.lowest ||
                static_cast<double>(number) > info.highest) {
                error = "line " + std::to_string(lineNumber_) + ": \"" + text + "\" is not a " + info.name;
                return false;
            }
            value = static_cast<double>(number);
        } else {
            // strtod also accepts nan and inf, and turns an overflow into infinity. Such values
            // pass here; readData refuses them in x, y and z, and ignores them in properties it
            // does not use.
            value = strtod(text.c_str(), &end);
            if (*end != '\0' || end == text.c_str()) {
                error = "line " + std::to_string(lineNumber_) + ": \"" + text + "\" is not a number";
                return false;
            }
        }
        return true;
    }

    bool endInstance(std::string& error) override
    {
        // Catches a list length that is too small for its line: "3 0 1 2 3" under a single list
        // leaves one value over.
        if (word_ != words_.size()) {
            error = "line " + std::to_string(lineNumber_) + ": " + std::to_string(words_.size() - word_) +
                    " values more than the header declares";
            return false;
        }
        return true;
    }

    bool finish(std::string& error) override
    {
        for (size_t i = at_; i < data_.size(); ++i) {
            char c = data_[i];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                error = "data after the last element (line " + std::to_string(lineNumber_ + 1) +
                        " or later): the header's counts are too small";
                return false;
            }
        }
        return true;
    }

private:
    std::string_view data_;
    size_t at_ = 0;
    size_t lineNumber_;
    std::vector<std::string> words_;
    size_t word_ = 0;
};

// Where the properties the host uses sit in their element.
struct VertexLayout {
    // Indexes into the element's properties, and so into scalars in readData; -1 means not found.
    // Colours are used when all three are there, so a file with red and green alone is read
    // without colours.
    int x = -1, y = -1, z = -1;
    int red = -1, green = -1, blue = -1;
    bool hasColors() const { return red >= 0 && green >= 0 && blue >= 0; }
};

// The first scalar of that name wins. Lists are passed over, because their slot in scalars gets no
// value from the file.
int findScalar(const Element& element, const char* name)
{
    for (size_t i = 0; i < element.properties.size(); ++i) {
        if (!element.properties[i].isList && element.properties[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int findColor(const Element& element, const char* name)
{
    int at = findScalar(element, name);
    // A colour of another type is treated as missing, so the casts to uint8_t in readData see
    // values from 0 to 255. A file with float colours still loads, without colours.
    return at >= 0 && element.properties[at].type == ScalarType::UInt8 ? at : -1;
}

int findFaceList(const Element& element)
{
    for (size_t i = 0; i < element.properties.size(); ++i) {
        const Property& p = element.properties[i];
        if (p.isList && (p.name == "vertex_indices" || p.name == "vertex_index")) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string instanceName(const Element& element, uint64_t index)
{
    return element.name + " " + std::to_string(index);
}

// Checks that the header describes a usable surface, then reads the elements in file order, one
// instance at a time. Face indices are tested against the vertex count in the header and not
// against the positions read so far, so the face element may come before the vertices. On failure
// out may be partly filled; parsePly clears it.
bool readData(const Header& header, ValueSource& source, PlyMesh& out, std::string& error)
{
    const Element* vertexElement = nullptr;
    const Element* faceElement = nullptr;
    for (const Element& element : header.elements) {
        // The first element of each name is the one used. A second "vertex" or "face" element is
        // read over like an unknown one, since the later test for isVertex and isFace compares
        // addresses, not names.
        if (element.name == "vertex" && vertexElement == nullptr) {
            vertexElement = &element;
        } else if (element.name == "face" && faceElement == nullptr) {
            faceElement = &element;
        }
    }
    if (vertexElement == nullptr) {
        error = "the file has no vertex element";
        return false;
    }
    VertexLayout layout;
    layout.x = findScalar(*vertexElement, "x");
    layout.y = findScalar(*vertexElement, "y");
    layout.z = findScalar(*vertexElement, "z");
    if (layout.x < 0 || layout.y < 0 || layout.z < 0) {
        error = "the vertex element lacks one of the properties x, y and z";
        return false;
    }
    layout.red = findColor(*vertexElement, "red");
    layout.green = findColor(*vertexElement, "green");
    layout.blue = findColor(*vertexElement, "blue");
    int faceList = -1;
    if (faceElement != nullptr) {
        faceList = findFaceList(*faceElement);
        if (faceList < 0) {
            error = "the face element has no list property vertex_indices";
            return false;
        }
        if (!infoOf(faceElement->properties[faceList].type).integer) {
            error = "the face element's vertex indices are not integers";
            return false;
        }
    }
    // Triangles store their vertices as int32_t, so a larger count would have indices that do not
    // fit.
    if (vertexElement->count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        error = "too many vertices (" + std::to_string(vertexElement->count) + ")";
        return false;
    }

    // scalars holds the current instance, with one slot per property so that the layout's indexes
    // fit. Both vectors live outside the loops to reuse their memory.
    std::vector<double> scalars;
    std::vector<int64_t> faceIndices;
    for (const Element& element : header.elements) {
        if (element.count == 0) {
            continue;
        }
        // Without properties a binary instance takes no bytes, so the data could not run out and a
        // huge count would keep the loop going.
        if (element.properties.empty()) {
            error = "element " + element.name + " has no properties";
            return false;
        }
        size_t minimum = source.minimumInstanceSize(element);
        // Dividing avoids the overflow that count * minimum could have. With 100 bytes left and 15
        // per vertex, 6 vertices are allowed and 7 are refused, before memory is reserved for
        // them.
        if (minimum > 0 && element.count > source.remaining() / minimum) {
            error = "the header declares " + std::to_string(element.count) + " " + element.name +
                    " elements, more than the data can hold: the file is truncated or its counts are wrong";
            return false;
        }
        bool isVertex = &element == vertexElement;
        bool isFace = &element == faceElement;
        if (isVertex) {
            // The check above keeps the count within what the data holds,
            // so it fits the size type.
            out.mesh.positions.reserve(static_cast<size_t>(element.count));
            if (layout.hasColors()) {
                out.colors.reserve(static_cast<size_t>(element.count));
            }
        }
        scalars.assign(element.properties.size(), 0.0);
        for (uint64_t index = 0; index < element.count; ++index) {
            if (!source.beginInstance(error)) {
                error = instanceName(element, index) + ": " + error;
                return false;
            }
            for (size_t p = 0; p < element.properties.size(); ++p) {
                const Property& property = element.properties[p];
                if (!property.isList) {
                    if (!source.next(property.type, scalars[p], error)) {
                        error = instanceName(element, index) + ": " + error;
                        return false;
                    }
                    continue;
                }
                double countValue = 0;
                if (!source.next(property.countType, countValue, error)) {
                    error = instanceName(element, index) + ": " + error;
                    return false;
                }
                if (countValue < 0) {
                    error = instanceName(element, index) + ": negative list length";
                    return false;
                }
                uint64_t length = static_cast<uint64_t>(countValue);
                // Items of other lists are still read, to move the cursor past them, but not kept.
                bool keep = isFace && static_cast<int>(p) == faceList;
                if (keep) {
                    faceIndices.clear();
                }
                // length comes from the file and can be as large as 4294967295, so no memory is
                // reserved for it; the loop ends at the first item the data can't supply.
                for (uint64_t i = 0; i < length; ++i) {
                    double item = 0;
                    if (!source.next(property.type, item, error)) {
                        error = instanceName(element, index) + ": " + error;
                        return false;
                    }
                    if (keep) {
                        faceIndices.push_back(static_cast<int64_t>(item));
                    }
                }
                if (keep) {
                    // Must come before the subtraction of 2 below: sizes are unsigned, so a face
                    // with one vertex would wrap to a huge number of triangles.
                    if (faceIndices.size() < 3) {
                        error = instanceName(element, index) + " has " + std::to_string(faceIndices.size()) +
                                " vertices; a face needs at least three";
                        return false;
                    }
                    for (int64_t v : faceIndices) {
                        if (v < 0 || static_cast<uint64_t>(v) >= vertexElement->count) {
                            error = instanceName(element, index) + " refers to vertex " + std::to_string(v) +
                                    ", but the surface has " + std::to_string(vertexElement->count) + " vertices";
                            return false;
                        }
                    }
                    if (out.mesh.triangles.size() + (faceIndices.size() - 2) >
                        static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
                        error = "too many triangles";
                        return false;
                    }
                    // Every triangle shares the polygon's first vertex: the face 4 5 6 7 becomes 4
                    // 5 6 and 4 6 7, so n vertices give n - 2 triangles, the number the limit
                    // above adds. The casts fit because each index is below the vertex count,
                    // which was held to the int32_t range.
                    for (size_t i = 1; i + 1 < faceIndices.size(); ++i) {
                        out.mesh.triangles.push_back({static_cast<int32_t>(faceIndices[0]),
                            static_cast<int32_t>(faceIndices[i]), static_cast<int32_t>(faceIndices[i + 1])});
                    }
                }
            }
            if (!source.endInstance(error)) {
                error = instanceName(element, index) + ": " + error;
                return false;
            }
            if (isVertex) {
                // Checked as doubles: a value beyond the float range has no float to become.
                const double coordinates[] = {scalars[layout.x], scalars[layout.y], scalars[layout.z]};
                for (double c : coordinates) {
                    if (!std::isfinite(c) || std::fabs(c) > std::numeric_limits<float>::max()) {
                        error = instanceName(element, index) + " has a coordinate that is not a finite float";
                        return false;
                    }
                }
                Vec3 position {static_cast<float>(coordinates[0]), static_cast<float>(coordinates[1]),
                    static_cast<float>(coordinates[2])};
                out.mesh.positions.push_back(position);
                // Colours are added in step with the positions, so the same index serves both
                // vectors.
                if (layout.hasColors()) {
                    out.colors.push_back({static_cast<uint8_t>(scalars[layout.red]),
                        static_cast<uint8_t>(scalars[layout.green]), static_cast<uint8_t>(scalars[layout.blue])});
                }
            }
        }
    }
    return source.finish(error);
}

// Appends the lowest count bytes of value, lowest first, on every machine alike: 0x1234 with a
// count of 4 gives 0x34 0x12 0x00 0x00.
void putBytes(std::string& out, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
}

void putFloat(std::string& out, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    putBytes(out, bits, 4);
}

} // namespace

bool parsePly(std::string_view data, PlyMesh& out, std::string& error)
{
    // Emptied first, because readData appends to the vectors and a reused out would keep its old
    // vertices in front of the new ones.
    out = PlyMesh {};
    Header header;
    if (!parseHeader(data, header, error)) {
        return false;
    }
    std::string_view body = data.substr(header.dataOffset);
    bool ok;
    if (header.format == Format::Ascii) {
        AsciiSource source(body, header.dataLine);
        ok = readData(header, source, out, error);
    } else {
        BinarySource source(body);
        ok = readData(header, source, out, error);
    }
    if (!ok) {
        out = PlyMesh {};
    }
    return ok;
}

bool readPlyFile(const std::string& path, PlyMesh& out, std::string& error)
{
    // Binary mode keeps line ends from being translated, which would change the bytes of a binary
    // body.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = std::string("cannot open the file: ") + strerror(errno);
        return false;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) {
        error = "cannot read the file";
        return false;
    }
    // The temporary string lives until parsePly returns, long enough for the views into it; the
    // mesh holds numbers and no views.
    return parsePly(contents.str(), out, error);
}

std::string plyBytes(const Mesh& mesh, const std::vector<Rgb8>& colors)
{
    std::string out;
    out += "ply\n"
           "format binary_little_endian 1.0\n"
           "comment Talvenor surface with vertex colours\n";
    out += "element vertex " + std::to_string(mesh.positions.size()) + "\n";
    out += "property float x\n"
           "property float y\n"
           "property float z\n"
           "property uchar red\n"
           "property uchar green\n"
           "property uchar blue\n";
    out += "element face " + std::to_string(mesh.triangles.size()) + "\n";
    out += "property list uchar int vertex_indices\n"
           "end_header\n";
    // A vertex takes 3 * 4 + 3 = 15 bytes and a triangle 1 + 3 * 4 = 13, following the properties
    // declared above. A change to those properties must change the loops below and these numbers
    // with them.
    out.reserve(out.size() + mesh.positions.size() * 15 + mesh.triangles.size() * 13);
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        const Vec3& p = mesh.positions[v];
        putFloat(out, p.x);
        putFloat(out, p.y);
        putFloat(out, p.z);
        // A vertex beyond the end of colors gets a default Rgb8, so its record keeps the full 15
        // bytes and the records after it stay in place.
        Rgb8 color = v < colors.size() ? colors[v] : Rgb8 {};
        out += static_cast<char>(color.red);
        out += static_cast<char>(color.green);
        out += static_cast<char>(color.blue);
    }
    for (const Triangle& t : mesh.triangles) {
        out += static_cast<char>(3);
        for (int32_t v : t) {
            putBytes(out, static_cast<uint32_t>(v), 4);
        }
    }
    return out;
}

bool writePlyFile(const std::string& path, const Mesh& mesh, const std::vector<Rgb8>& colors, std::string& error)
{
    // The bytes are built before the file is opened, since opening it cuts an existing file down
    // to nothing.
    std::string bytes = plyBytes(mesh, colors);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = std::string("cannot create the file: ") + strerror(errno);
        return false;
    }
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // close writes out what is still buffered, so a full disk may show up only here; the test of
    // file has to come after it.
    file.close();
    if (!file) {
        error = "cannot write the whole file";
        return false;
    }
    return true;
}

} // namespace talvenor
