// The PLY reader of ply.h: the header (ply_header.h), then the data of each
// element in turn from an ascii or binary source, the vertices and the faces
// kept, every other element read over.
#include "host/ply.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "host/byte_input.h"
#include "host/file_system.h"
#include "host/ply_header.h"

namespace talvenor {

namespace {

// Vertex indices are kept as int32_t, so no more vertices than its largest value can be referred
// to. The face count is held to the same limit.
constexpr uint64_t mostVertices = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

std::string plural(uint64_t count, const char* one, const char* many)
{
    // Only a count of exactly 1 takes the singular, so 0 gives "0 vertices".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// An instance's scalars, one value after another.
template <class Source>
bool scalarsOneByOne(Source& source, const PlyElement& element, std::vector<double>& values, std::string& error)
{
    // `values` sets how many properties are read, so it must not be longer than the element's
    // property list; callers size it to match. On failure the values already read stay in it.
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
        // Items pass through a double without loss: the widest integer type has 32 bits and a
        // double holds 53 exactly.
        out.push_back(static_cast<int64_t>(item));
    }
    return true;
}

// Bytes of each scalar type, as plyScalarInfo gives them, at hand.
constexpr size_t scalarWidth[] = {1, 1, 2, 2, 4, 4, 4, 8};

// The first byte of a 16-bit 1 is 0 only where the high byte is stored first.
bool hostIsBigEndian()
{
    const uint16_t one = 1;
    unsigned char first = 0;
    memcpy(&first, &one, 1);
    return first == 0;
}

uint16_t swapped(uint16_t v)
{
    // The operands are promoted to int before shifting, so the cast cuts off what moved above 16
    // bits: 0x1234 gives 0x123400 | 0x12, which is cut to 0x3412.
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

uint32_t swapped(uint32_t v)
{
    // The outer bytes need no mask because the shifts drop the rest; the middle ones do.
    // 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint64_t swapped(uint64_t v)
{
    // Each half is turned on its own and the halves change places. The low half is widened before
    // its shift, as shifting a 32-bit value by 32 is undefined.
    return (uint64_t {swapped(static_cast<uint32_t>(v))} << 32) | swapped(static_cast<uint32_t>(v >> 32));
}

template <typename Bits> Bits bitsAt(const unsigned char* p, bool swap)
{
    // `p` may stand at any address within a record, so the bytes are copied rather than read
    // through a cast pointer, which would need alignment. `Bits` must be an unsigned type that has
    // a swapped() overload.
    Bits bits;
    memcpy(&bits, p, sizeof bits);
    return swap ? swapped(bits) : bits;
}

// The value of `type` stored at `p`, its bytes turned when `swap`.
inline double decode(PlyScalar type, const unsigned char* p, bool swap)
{
    switch (type) {
    case PlyScalar::Int8:
        // The cast gives the byte its sign: 0xFF reads as -1 here and as 255 for UInt8.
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
        // The bytes are turned while still an integer and only then copied into the float, so no
        // floating-point operation ever touches a pattern in the wrong order.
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
    // Bytes are turned only when file and host differ: a big-endian file on a big-endian host is
    // read as it stands.
    BinarySource(ByteInput& input, bool bigEndian) : input_(input), swap_(bigEndian != hostIsBigEndian()) { }

    // Least number of bytes one instance of `element` takes.
    uint64_t minimumInstanceSize(const PlyElement& element) const
    {
        uint64_t size = 0;
        for (const PlyProperty& p : element.properties) {
            // A list counts only for its length field, since it may be empty. For an element
            // without lists the sum is therefore the exact size, which scalars() relies on.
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
        // With a length of at most 2^32 and a width of at most 8 the product stays within 2^35, so
        // it cannot overflow.
        return length * scalarWidth[static_cast<int>(type)] <= input_.remaining();
    }

    bool beginInstance(std::string&) { return true; }

    bool value(PlyScalar type, double& value, std::string& error)
    {
        // The type's numeric value is the index, so scalarWidth must keep the order of PlyScalar's
        // enumerators.
        size_t width = scalarWidth[static_cast<int>(type)];
        // ensure() has to succeed before data() is read, and advance() comes last because it moves
        // the input past the bytes decoded.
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
        // The size is worked out once per element, not once per instance. The element is
        // recognised by its address, so the header's elements must stay where they are while this
        // source reads them.
        if (&element != sizedElement_) {
            sizedElement_ = &element;
            sizedBytes_ = minimumInstanceSize(element);
        }
        size_t size = static_cast<size_t>(sizedBytes_);
        // An instance larger than the buffer can never be in it whole, so its values are fetched
        // singly. The 64-bit size is compared, not the one cast to size_t.
        if (sizedBytes_ > ByteInput::bufferSize) {
            return scalarsOneByOne(*this, element, values, error);
        }
        if (!input_.ensure(size)) {
            return endsEarly(error);
        }
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(input_.data());
        for (size_t p = 0; p < values.size(); ++p) {
            PlyScalar type = element.properties[p].type;
            size_t width = scalarWidth[static_cast<int>(type)];
            values[p] = decode(type, bytes, swap_);
            bytes += width;
        }
        // The whole instance is passed over at once. This matches the bytes decoded only if
        // `values` has one entry per property and none is a list.
        input_.advance(size);
        return true;
    }

    // `length` list items of an integer `type`, read in one go.
    bool items(PlyScalar type, uint64_t length, std::vector<int64_t>& out, std::string& error)
    {
        size_t width = scalarWidth[static_cast<int>(type)];
        out.clear();
        // A list too long for the buffer is read item by item. A list of 4-byte items takes the
        // quick way up to bufferSize / 4 items.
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
        // A byte that can still be read means the header's counts were too small. No byte may also
        // mean that reading failed, so the read error is looked at before calling this the end.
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
        // A failed read and a truncated file both show as missing bytes; the input's own reason
        // comes first, so that a disk error is not reported as a short file.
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
    // Values parted by single blanks, the last without a line end, take 2n - 1 characters: 5
    // characters such as "1 2 3" hold 5 / 2 + 1 = 3. An absurd length is refused before any item
    // is read.
    bool listFits(PlyScalar, uint64_t length) const { return length <= input_.remaining() / 2 + 1; }

    bool beginInstance(std::string& error)
    {
        // Each instance is one line, blank lines included: a blank line is not skipped, and the
        // first value asked of it fails with "too few values".
        ++lineNumber_;
        if (peek() < 0) {
            error = input_.readError().empty() ? "the data ends early" : input_.readError();
            return false;
        }
        return true;
    }

    bool value(PlyScalar type, double& value, std::string& error)
    {
        std::string text;
        if (!nextWord(text, error)) {
            return false;
        }
        // nextWord() does not cross the line end, so a short line is reported here instead of
        // borrowing values from the next one.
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

    bool endInstance(std::string& error)
    {
        // The surplus is counted to the line's end rather than refused at its first word, so that
        // the message can tell how many values are too many.
        uint64_t extra = 0;
        std::string text;
        for (;;) {
            if (!nextWord(text, error)) {
                return false;
            }
            if (text.empty()) {
                break;
            }
            ++extra;
        }
        // The line end is consumed here and nowhere else in an instance. The last line may end
        // with the data instead, and then there is nothing to pass over.
        if (peek() == '\n') {
            input_.advance(1);
        }
        if (extra > 0) {
            error = where() + plural(extra, "value", "values") + " more than the header declares";
            return false;
        }
        return true;
    }

    bool finish(std::string& error)
    {
        // Blanks and empty lines may follow the last element; anything else means unread data.
        // lineNumber_ is still that of the last instance and is not advanced here, hence "or
        // later" in the message.
        for (int c = peek(); c >= 0; c = peek()) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                error = "data after the last element (line " + std::to_string(lineNumber_ + 1) +
                        " or later): the header's counts are too small";
                return false;
            }
            input_.advance(1);
        }
        if (!input_.readError().empty()) {
            error = input_.readError();
            return false;
        }
        return true;
    }

private:
    // Longest value text taken; no number needs more.
    static constexpr size_t longestWord = 64;

    // The cast to unsigned char keeps a byte of 0xFF at 255; as a negative char it could be taken
    // for the -1 that marks the end.
    int peek() { return input_.ensure(1) ? static_cast<unsigned char>(*input_.data()) : -1; }

    std::string where() const { return "line " + std::to_string(lineNumber_) + ": "; }

    // The next value on this line, or an empty text at the line's end.
    bool nextWord(std::string& text, std::string& error)
    {
        text.clear();
        int c = peek();
        // A carriage return counts as a blank, so lines ending in "\r\n" read like those ending in
        // "\n". The '\n' itself is left in place, and further calls at the line's end keep giving
        // an empty text.
        while (c == ' ' || c == '\t' || c == '\r') {
            input_.advance(1);
            c = peek();
        }
        while (c >= 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            // Checked before the character is added: a word of 64 characters passes and the 65th
            // is refused. This also keeps a long run without blanks from growing the text without
            // limit.
            if (text.size() == longestWord) {
                error = where() + "a value of more than " + std::to_string(longestWord) + " characters";
                return false;
            }
            text += static_cast<char>(c);
            input_.advance(1);
            c = peek();
        }
        return true;
    }

    bool parseValue(const std::string& text, PlyScalar type, double& value, std::string& error)
    {
        const PlyScalarInfo& info = plyScalarInfo(type);
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an older error would
        // otherwise count against this number.
        errno = 0;
        if (!info.integer) {
            value = strtod(text.c_str(), &end);
            // The whole word must be used: "12x" stops at the x and is refused. errno is not
            // consulted for these types, so "1e999" becomes infinity, which addVertex later
            // refuses in a coordinate.
            if (*end != '\0' || end == text.c_str()) {
                error = where() + "\"" + text + "\" is not a number";
                return false;
            }
            return true;
        }
        long long number = strtoll(text.c_str(), &end, 10);
        // An integer property takes whole numbers only: "1.0" stops at the point and is refused,
        // even though its value is whole.
        if (*end != '\0' || end == text.c_str()) {
            error = where() + "\"" + text + "\" is not a whole number (the property's type is " + info.name + ")";
            return false;
        }
        // errno catches what does not fit a long long, and the limits catch what does not fit the
        // type: 300 for a uchar whose highest value is 255.
        if (errno != 0 || static_cast<double>(number) < info.lowest || static_cast<double>(number) > info.highest) {
            error = where() + "\"" + text + "\" is out of range for type " + info.name + " (" +
                    std::to_string(static_cast<long long>(info.lowest)) + " to " +
                    std::to_string(static_cast<long long>(info.highest)) + ")";
            return false;
        }
        value = static_cast<double>(number);
        return true;
    }

    ByteInput& input_;
    size_t lineNumber_;
};

// A property's place, once found, as an index.
size_t at(int place)
{
    // `place` must not be -1: the cast would turn it into a huge index. Callers use it only for
    // properties known to exist.
    return static_cast<size_t>(place);
}

// Where the vertex properties the host uses sit, and how colours are read.
struct VertexLayout {
    // Each number is an index into the element's properties, -1 for none. After findVertexLayout
    // succeeds the axes are set; a colour may still be -1, and keepColors is then false.
    int x = -1, y = -1, z = -1;
    int color[3] = {-1, -1, -1};
    bool keepColors = false;
};

// The colour types the host reads.
bool colorTypeKept(PlyScalar type)
{
    return type == PlyScalar::UInt8 || type == PlyScalar::UInt16 || type == PlyScalar::Float32 ||
           type == PlyScalar::Float64;
}

uint8_t colorByte(PlyScalar type, double value)
{
    switch (type) {
    case PlyScalar::UInt8:
        // Decoding and parsing both keep a uchar within 0 to 255, so the cast loses nothing.
        return static_cast<uint8_t>(value);
    case PlyScalar::UInt16:
        // Scales 65535 to 255 and rounds to the nearest: 32768 gives 127.502, and with 0.5 added
        // the floor is 128.
        return static_cast<uint8_t>(std::floor(value * 255.0 / 65535.0 + 0.5));
    default:
        // 0..1; NaN reads as 0.
        if (!(value > 0)) {
            return 0;
        }
        // Values of 1 and above are cut to 255 before the conversion, as a double out of uint8_t's
        // range has no defined result. 0.5 gives 127.5 + 0.5, so 128.
        return value >= 1 ? 255 : static_cast<uint8_t>(std::floor(value * 255.0 + 0.5));
    }
}

// A list of the same name is passed over, as it has no single value to use. The first match wins;
// -1 means none.
int findScalar(const PlyElement& element, const char* name)
{
    for (size_t i = 0; i < element.properties.size(); ++i) {
        if (!element.properties[i].isList && element.properties[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int findColor(const PlyElement& element, const char* name)
{
    int at = findScalar(element, name);
    // The plain name is preferred, and the choice is made for each channel on its own.
    return at >= 0 ? at : findScalar(element, (std::string("diffuse_") + name).c_str());
}

int findFaceList(const PlyElement& element)
{
    for (size_t i = 0; i < element.properties.size(); ++i) {
        const PlyProperty& p = element.properties[i];
        if (p.isList && (p.name == "vertex_indices" || p.name == "vertex_index")) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string joinedNames(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The comma goes before every name but the first and the last: x, y and z give "x, y and
        // z", two names give "x and y", one stands alone.
        text += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// "the vertex property nx is not kept", "the vertex properties nx and ny are not kept".
std::string notKept(const char* what, const char* one, const char* many, const std::vector<std::string>& names)
{
    bool single = names.size() == 1;
    return std::string("the ") + what + " " + (single ? one : many) + " " + joinedNames(names) +
           (single ? " is" : " are") + " not kept";
}

bool findVertexLayout(const PlyElement& vertex, VertexLayout& layout, std::string& error)
{
    layout.x = findScalar(vertex, "x");
    layout.y = findScalar(vertex, "y");
    layout.z = findScalar(vertex, "z");
    std::vector<std::string> missing;
    const char* axes[] = {"x", "y", "z"};
    const int found[] = {layout.x, layout.y, layout.z};
    // Missing axes are gathered before failing, so that one message names them all. Colours are
    // optional and never make this function fail.
    for (int i = 0; i < 3; ++i) {
        if (found[i] < 0) {
            missing.push_back(axes[i]);
        }
    }
    if (!missing.empty()) {
        error = std::string("the vertex element has no propert") + (missing.size() == 1 ? "y " : "ies ") +
                joinedNames(missing);
        return false;
    }
    layout.color[0] = findColor(vertex, "red");
    layout.color[1] = findColor(vertex, "green");
    layout.color[2] = findColor(vertex, "blue");
    layout.keepColors = true;
    for (int channel : layout.color) {
        // One missing channel or one unreadable type drops the colours altogether. The test for -1
        // must stay ahead of the property lookup, which it guards.
        layout.keepColors = layout.keepColors && channel >= 0 && colorTypeKept(vertex.properties[at(channel)].type);
    }
    return true;
}

// One sentence for each part of the file the host does not keep.
std::vector<std::string> unkeptParts(
    const PlyHeader& header, const PlyElement& vertex, const VertexLayout& layout, const PlyElement* face, int faceList)
{
    std::vector<std::string> notes;
    std::vector<std::string> colorTypes;
    int colorsFound = 0;
    for (int channel : layout.color) {
        if (channel >= 0) {
            ++colorsFound;
            if (!colorTypeKept(vertex.properties[at(channel)].type)) {
                colorTypes.push_back(plyScalarInfo(vertex.properties[at(channel)].type).name);
            }
        }
    }
    // At most one of these two notes is given: an incomplete set of colours is reported as such,
    // whatever the types of the channels found.
    if (colorsFound > 0 && colorsFound < 3) {
        notes.push_back("the vertices have only some of red, green and blue: their colours are not kept");
    } else if (!colorTypes.empty()) {
        notes.push_back("the vertex colours are stored as " + colorTypes.front() +
                        ", which the host does not read (it reads uchar, ushort, float and double): they are "
                        "not kept");
    }
    // One note covers all three axes, hence the break. The lookup needs the axes to be set, so the
    // layout must have been found first.
    for (int axis : {layout.x, layout.y, layout.z}) {
        if (vertex.properties[at(axis)].type == PlyScalar::Float64) {
            notes.push_back("the coordinates are stored as double; the host keeps them as float");
            break;
        }
    }
    std::vector<std::string> vertexExtras;
    for (size_t p = 0; p < vertex.properties.size(); ++p) {
        int at = static_cast<int>(p);
        // A complete set of colours counts as used even when its type is not read, since the note
        // above has already told of it. An incomplete set is listed among the extras as well.
        bool used = at == layout.x || at == layout.y || at == layout.z ||
                    (colorsFound == 3 && (at == layout.color[0] || at == layout.color[1] || at == layout.color[2]));
        if (used) {
            continue;
        }
        if (vertex.properties[p].name == "alpha" && layout.keepColors) {
            notes.push_back("the colours' alpha values are not kept");
        } else {
            vertexExtras.push_back(vertex.properties[p].name);
        }
    }
    if (!vertexExtras.empty()) {
        notes.push_back(notKept("vertex", "property", "properties", vertexExtras));
    }
    if (face != nullptr) {
        std::vector<std::string> faceExtras;
        for (size_t p = 0; p < face->properties.size(); ++p) {
            if (static_cast<int>(p) != faceList) {
                faceExtras.push_back(face->properties[p].name);
            }
        }
        if (!faceExtras.empty()) {
            notes.push_back(notKept("face", "property", "properties", faceExtras));
        }
    }
    std::vector<std::string> otherElements;
    for (const PlyElement& element : header.elements) {
        // Elements are told apart by address, so a second one named "vertex" or "face" is listed
        // here too. An element without instances loses nothing and is left out.
        if (&element != &vertex && &element != face && element.count > 0) {
            otherElements.push_back(element.name);
        }
    }
    if (!otherElements.empty()) {
        notes.push_back(notKept("file's", "element", "elements", otherElements));
    }
    return notes;
}

// Checks every element's count against what the data can hold, before
// anything is allocated for them.
template <class Source> bool checkCounts(const PlyHeader& header, const Source& source, std::string& error)
{
    uint64_t room = source.room();
    for (const PlyElement& element : header.elements) {
        // An element without instances claims no room, so it passes even when it has no
        // properties.
        if (element.count == 0) {
            continue;
        }
        // Without properties an instance would have size 0, and the division below needs a size
        // above zero.
        if (element.properties.empty()) {
            error = "element " + element.name + " has no properties";
            return false;
        }
        uint64_t size = source.minimumInstanceSize(element);
        // Dividing instead of multiplying keeps a huge count from overflowing. With 100 bytes left
        // and 15 an instance, 100 / 15 allows 6.
        if (element.count > room / size) {
            error = "the header declares " + std::to_string(element.count) + " " + element.name +
                    " elements, more than the data can hold: the file is truncated or its counts are wrong";
            return false;
        }
        // Each element leaves less for those after it: 6 instances of 15 bytes take 90 of 100, and
        // the next element must fit in 10. The test above keeps this from going below zero.
        room -= element.count * size;
    }
    return true;
}

template <class Source>
bool readListLength(Source& source, const PlyProperty& property, uint64_t& length, std::string& error)
{
    double count = 0;
    if (!source.value(property.countType, count, error)) {
        return false;
    }
    // This must come before the cast, because converting a negative double to an unsigned type is
    // undefined. A signed count type can give one.
    if (count < 0) {
        error = "a list of negative length";
        return false;
    }
    length = static_cast<uint64_t>(count);
    if (!source.listFits(property.type, length)) {
        error = "a list of " + std::to_string(length) + " items, more than the rest of the data can hold";
        return false;
    }
    return true;
}

// Reads a scalar property's value, or reads over a list (value 0).
template <class Source> bool readOrSkip(Source& source, const PlyProperty& property, double& value, std::string& error)
{
    value = 0;
    if (!property.isList) {
        return source.value(property.type, value, error);
    }
    uint64_t length = 0;
    if (!readListLength(source, property, length, error)) {
        return false;
    }
    double item = 0;
    // The items are read only to bring the source to the next property; `value` keeps the 0 set
    // above, so a list never leaves an old number behind.
    for (uint64_t i = 0; i < length; ++i) {
        if (!source.value(property.type, item, error)) {
            return false;
        }
    }
    return true;
}

bool hasLists(const PlyElement& element)
{
    for (const PlyProperty& p : element.properties) {
        if (p.isList) {
            return true;
        }
    }
    return false;
}

template <class Source>
bool readInstance(
    Source& source, const PlyElement& element, bool lists, std::vector<double>& values, std::string& error)
{
    if (!source.beginInstance(error)) {
        return false;
    }
    // `lists` must be what hasLists gives for this element. Without lists the source may take the
    // instance in one go; with them its size is known only as each length is read.
    if (!lists) {
        return source.scalars(element, values, error) && source.endInstance(error);
    }
    for (size_t p = 0; p < element.properties.size(); ++p) {
        if (!readOrSkip(source, element.properties[p], values[p], error)) {
            return false;
        }
    }
    return source.endInstance(error);
}

std::string instanceName(const PlyElement& element, uint64_t index)
{
    return element.name + " " + std::to_string(index);
}

template <class Source> bool skipElement(Source& source, const PlyElement& element, std::string& error)
{
    // One scratch vector serves all instances, each overwriting the last, so nothing is allocated
    // per instance for it.
    std::vector<double> values(element.properties.size());
    bool lists = hasLists(element);
    for (uint64_t index = 0; index < element.count; ++index) {
        if (!readInstance(source, element, lists, values, error)) {
            error = instanceName(element, index) + ": " + error;
            return false;
        }
    }
    return true;
}

bool addVertex(const PlyElement& element, const VertexLayout& layout, const std::vector<double>& values, PlyMesh& out,
    std::string& error)
{
    // Checked as doubles: a value beyond the float range has no float to become.
    const double coordinates[] = {values[at(layout.x)], values[at(layout.y)], values[at(layout.z)]};
    // Infinity and NaN fail the first test, and a finite double such as 1e300 the second.
    for (double c : coordinates) {
        if (!std::isfinite(c) || std::fabs(c) > std::numeric_limits<float>::max()) {
            error = "has a coordinate that is not a finite float";
            return false;
        }
    }
    out.mesh.positions.push_back(
        {static_cast<float>(coordinates[0]), static_cast<float>(coordinates[1]), static_cast<float>(coordinates[2])});
    // Colours are added only after the coordinates have passed, so `colors` has either one entry
    // per position or none at all.
    if (layout.keepColors) {
        const std::vector<PlyProperty>& p = element.properties;
        out.colors.push_back({colorByte(p[at(layout.color[0])].type, values[at(layout.color[0])]),
            colorByte(p[at(layout.color[1])].type, values[at(layout.color[1])]),
            colorByte(p[at(layout.color[2])].type, values[at(layout.color[2])])});
    }
    return true;
}

template <class Source>
bool readVertices(
    Source& source, const PlyElement& element, const VertexLayout& layout, PlyMesh& out, std::string& error)
{
    std::vector<double> values(element.properties.size());
    bool lists = hasLists(element);
    // Memory grows only with instances actually read, within the room reserveMesh has already set
    // aside.
    for (uint64_t index = 0; index < element.count; ++index) {
        if (!readInstance(source, element, lists, values, error)) {
            error = instanceName(element, index) + ": " + error;
            return false;
        }
        if (!addVertex(element, layout, values, out, error)) {
            // Joined by a blank, not a colon, because addVertex's reason is the rest of the
            // sentence: "vertex 5 has a coordinate that is not a finite float". Reading errors
            // stand on their own and take the colon.
            error = instanceName(element, index) + " " + error;
            return false;
        }
    }
    return true;
}

template <class Source>
bool readFaceIndices(Source& source, const PlyProperty& property, std::vector<int64_t>& indices, std::string& error)
{
    uint64_t length = 0;
    // The length is checked against the remaining data before items() stores anything for it.
    return readListLength(source, property, length, error) && source.items(property.type, length, indices, error);
}

bool faceError(const std::vector<int64_t>& indices, uint64_t vertexCount, std::string& error)
{
    // Called only once addFace has refused the face, to find the reason. The tests follow one
    // another, so what passes the first two can only have failed on the number of triangles.
    if (indices.size() < 3) {
        error = "has " + plural(indices.size(), "vertex", "vertices") + "; a face needs at least three";
        return false;
    }
    for (int64_t v : indices) {
        if (v < 0 || static_cast<uint64_t>(v) >= vertexCount) {
            error = "refers to vertex " + std::to_string(v) + ", but the surface has " +
                    plural(vertexCount, "vertex", "vertices");
            return false;
        }
    }
    error = "makes more triangles than the host can hold";
    return false;
}

// The face as a fan of triangles, once its indices are checked.
bool addFace(const std::vector<int64_t>& indices, uint64_t vertexCount, PlyMesh& out, std::string& error)
{
    size_t count = indices.size();
    // The test for three comes first because `count` is unsigned: with 2 indices or fewer, count -
    // 2 would be 0 or wrap to a huge number.
    bool inRange = count >= 3 &&
                   out.mesh.triangles.size() + (count - 2) <= static_cast<size_t>(std::numeric_limits<int32_t>::max());
    for (size_t i = 0; inRange && i < count; ++i) {
        inRange = static_cast<uint64_t>(indices[i]) < vertexCount; // a negative index is far beyond
    }
    if (!inRange) {
        return faceError(indices, vertexCount, error);
    }
    // The indices are below vertexCount, which readData holds to int32_t's largest value, so these
    // casts keep them unchanged.
    int32_t first = static_cast<int32_t>(indices[0]);
    // Every triangle shares the first corner, and n corners make n - 2 triangles: 5 6 7 8 gives
    // (5, 6, 7) and (5, 7, 8).
    for (size_t i = 1; i + 1 < count; ++i) {
        out.mesh.triangles.push_back({first, static_cast<int32_t>(indices[i]), static_cast<int32_t>(indices[i + 1])});
    }
    return true;
}

template <class Source>
bool readFaces(
    Source& source, const PlyElement& element, int faceList, uint64_t vertexCount, PlyMesh& out, std::string& error)
{
    std::vector<int64_t> indices;
    double unused = 0;
    for (uint64_t index = 0; index < element.count; ++index) {
        bool ok = source.beginInstance(error);
        for (size_t p = 0; ok && p < element.properties.size(); ++p) {
            // `faceList` must be the index of an existing list, so that every face refills
            // `indices`; otherwise addFace would see those of the face before.
            ok = static_cast<int>(p) == faceList ? readFaceIndices(source, element.properties[p], indices, error)
                                                 : readOrSkip(source, element.properties[p], unused, error);
        }
        if (!ok || !source.endInstance(error)) {
            error = instanceName(element, index) + ": " + error;
            return false;
        }
        if (!addFace(indices, vertexCount, out, error)) {
            error = instanceName(element, index) + " " + error;
            return false;
        }
    }
    return true;
}

// Room for the vertices and (at least) one triangle a face, asked for once.
bool reserveMesh(uint64_t vertexCount, bool colors, uint64_t faceCount, PlyMesh& out, std::string& error)
{
    // Vertices and faces have a try block each, so that the message names the part that did not
    // fit.
    try {
        out.mesh.positions.reserve(static_cast<size_t>(vertexCount));
        if (colors) {
            out.colors.reserve(static_cast<size_t>(vertexCount));
        }
    } catch (const std::exception&) {
        error = "not enough memory for " + plural(vertexCount, "vertex", "vertices");
        return false;
    }
    try {
        // Faces with more than three corners need more than this; the vector then grows as addFace
        // adds to it.
        out.mesh.triangles.reserve(static_cast<size_t>(faceCount));
    } catch (const std::exception&) {
        error = "not enough memory for " + plural(faceCount, "triangle", "triangles");
        return false;
    }
    return true;
}

const PlyElement* elementNamed(const PlyHeader& header, const char* name)
{
    for (const PlyElement& element : header.elements) {
        if (element.name == name) {
            // The pointer leads into the header, so it holds only while the header lives and its
            // elements are not moved. The first element of the name is taken.
            return &element;
        }
    }
    return nullptr;
}

template <class Source> bool readData(const PlyHeader& header, Source& source, PlyMesh& out, std::string& error)
{
    const PlyElement* vertex = elementNamed(header, "vertex");
    const PlyElement* face = elementNamed(header, "face");
    if (vertex == nullptr) {
        error = "the file has no vertex element";
        return false;
    }
    VertexLayout layout;
    if (!findVertexLayout(*vertex, layout, error)) {
        return false;
    }
    int faceList = -1;
    if (face != nullptr) {
        faceList = findFaceList(*face);
        if (faceList < 0) {
            error = "the face element has no list property vertex_indices";
            return false;
        }
        // The indices are cast to integers as they are read, so a float type would be cut to a
        // whole number unnoticed.
        if (!plyScalarInfo(face->properties[at(faceList)].type).integer) {
            error = "the face element's vertex indices are not integers";
            return false;
        }
    }
    // addFace relies on this limit when it narrows the indices to int32_t.
    if (vertex->count > mostVertices) {
        error = "too many vertices (" + std::to_string(vertex->count) + "; the host holds at most " +
                std::to_string(mostVertices) + ")";
        return false;
    }
    uint64_t faceCount = face != nullptr ? face->count : 0;
    if (faceCount > mostVertices) {
        error = "too many faces (" + std::to_string(faceCount) + "; the host holds at most " +
                std::to_string(mostVertices) + " triangles)";
        return false;
    }
    // The counts are checked against the data first, so that a small file declaring billions of
    // vertices is refused before memory is asked for.
    if (!checkCounts(header, source, error) || !reserveMesh(vertex->count, layout.keepColors, faceCount, out, error)) {
        return false;
    }
    out.notes = unkeptParts(header, *vertex, layout, face, faceList);
    // The data follows in the header's order, so every element must be read or read over to reach
    // the next. Faces may come before the vertices, which is why they are checked against the
    // declared vertex count and not the positions read so far.
    for (const PlyElement& element : header.elements) {
        bool ok = &element == vertex ? readVertices(source, element, layout, out, error)
                  : &element == face ? readFaces(source, element, faceList, vertex->count, out, error)
                                     : skipElement(source, element, error);
        if (!ok) {
            return false;
        }
    }
    // Each face gives at least one triangle, so a surplus means that some had more corners: a
    // triangle and a quad are 2 faces but 3 triangles.
    if (out.mesh.triangles.size() > faceCount) {
        out.notes.push_back("faces of more than three vertices are split into triangles");
    }
    return source.finish(error);
}

bool parseInput(ByteInput& input, PlyMesh& out, std::string& error)
{
    // `out` is emptied here and again on failure, so a caller never sees an earlier surface or
    // half of a new one.
    out = PlyMesh {};
    bool ok = false;
    try {
        // Declared outside the branches because the sources and readData keep pointers to its
        // elements while they read.
        PlyHeader header;
        if (readPlyHeader(input, plyHeaderLimit, header, error)) {
            if (header.format == PlyFormat::Ascii) {
                // The ascii source needs the line its data starts on, for its error messages; a
                // binary source needs only the byte order.
                AsciiSource source(input, header.dataLine);
                ok = readData(header, source, out, error);
            } else {
                BinarySource source(input, header.format == PlyFormat::BinaryBigEndian);
                ok = readData(header, source, out, error);
            }
        }
    } catch (const std::exception&) {
        // std::bad_alloc, or std::length_error for an array beyond what the
        // machine can address.
        error = "not enough memory to read the surface";
        ok = false;
    }
    if (!ok) {
        out = PlyMesh {};
    }
    return ok;
}

} // namespace

bool parsePly(std::string_view data, PlyMesh& out, std::string& error)
{
    ByteInput input(data);
    return parseInput(input, out, error);
}

bool readPlyFile(const std::string& path, PlyMesh& out, std::string& error)
{
    FileKind kind = fileKind(path);
    // A missing path is let through on purpose: fopen then fails and errno gives the system's own
    // reason. Anything else that is not a regular file is refused before it is opened.
    if (kind != FileKind::Missing && kind != FileKind::Regular) {
        error = std::string("the path ") + fileKindProblem(kind);
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::string("cannot open the file: ") + strerror(errno);
        return false;
    }
    uint64_t size = 0;
    bool ok = false;
    if (!openFileSize(file, size)) {
        error = "cannot tell the file's size";
    } else {
        // The input lives only in this block, so it is gone before the file it reads from is
        // closed below. From here on every outcome reaches that fclose.
        ByteInput input(file, size);
        ok = parseInput(input, out, error);
    }
    std::fclose(file);
    return ok;
}

} // namespace talvenor
