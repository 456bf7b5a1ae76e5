/*
 * Turns the text header at the front of a PLY file into a PlyHeader, one line at a time.
 * readPlyHeader takes each line from the ByteInput with readLine, cuts it into words with
 * splitWords and hands them to parseHeaderLine, which sets the format, adds elements and attaches
 * a property to the element added last, so the order of the lines carries meaning. A refused line
 * comes back as false with a reason, to which readPlyHeader adds the line number. After a failure
 * the PlyHeader may be partly filled.
 */
#include "host/ply/ply_header.h"

#include <cstring>
#include <string_view>

namespace talvenor {

namespace {

// Takes the classic and the sized name alike: "uchar" and "uint8" both match row 1 and give
// PlyScalar::UInt8. The row number is cast straight to the enum, so plyScalarInfos has to keep the
// order of PlyScalar.
bool scalarNamed(const std::string& name, PlyScalar& type)
{
    for (size_t i = 0; i < sizeof plyScalarInfos / sizeof plyScalarInfos[0]; ++i) {
        if (name == plyScalarInfos[i].name || name == plyScalarInfos[i].alias) {
            type = static_cast<PlyScalar>(i);
            return true;
        }
    }
    return false;
}

// Runs of spaces and tabs count as one gap and give no empty words, so a blank line yields an
// empty vector.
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

// Reads one line (without its line end) of at most `limit` bytes with the
// line end. False when no line end comes within the limit or before the
// data ends; `tooLong` tells which.
bool readLine(ByteInput& input, size_t limit, std::string& line, bool& tooLong)
{
    tooLong = false;
    // The bytes before `searched` are known to hold no line feed, so each pass looks at new ones.
    // `start` is fetched again on every pass instead of being kept across ensure.
    size_t searched = 0;
    for (;;) {
        const char* start = input.data();
        size_t window = input.available() < limit ? input.available() : limit;
        const void* end = searched < window ? memchr(start + searched, '\n', window - searched) : nullptr;
        if (end != nullptr) {
            size_t length = static_cast<size_t>(static_cast<const char*>(end) - start);
            line.assign(start, length);
            input.advance(length + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        searched = window;
        // A limit of 0 ends here at once as too long. A line feed that is the last byte within the
        // limit has already been found above.
        if (searched >= limit) {
            tooLong = true;
            return false;
        }
        if (!input.ensure(searched + 1)) {
            return false;
        }
    }
}

bool parseCount(const std::string& text, uint64_t& count)
{
    // Nineteen digits make at most 9,999,999,999,999,999,999, below the 64-bit maximum of about
    // 1.8e19, so the sum cannot wrap. Leading zeros count towards the nineteen.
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

bool parseFormat(const std::vector<std::string>& words, PlyFormat& format, std::string& error)
{
    if (words.size() != 3 || words[2] != "1.0") {
        error = "expected \"format <ascii|binary_little_endian|binary_big_endian> 1.0\"";
        return false;
    }
    if (words[1] == "ascii") {
        format = PlyFormat::Ascii;
    } else if (words[1] == "binary_little_endian") {
        format = PlyFormat::BinaryLittleEndian;
    } else if (words[1] == "binary_big_endian") {
        format = PlyFormat::BinaryBigEndian;
    } else {
        error = "unknown format \"" + words[1] + "\"";
        return false;
    }
    return true;
}

bool parseProperty(const std::vector<std::string>& words, PlyProperty& property, std::string& error)
{
    // The number of words helps choose the form: "property list uchar int vertex_indices" has five
    // and gives countType UInt8 and type Int32. The count type must be an integer one, while the
    // item type may be a float here.
    if (words.size() == 5 && words[1] == "list") {
        property.isList = true;
        if (!scalarNamed(words[2], property.countType) || !plyScalarInfo(property.countType).integer ||
            !scalarNamed(words[3], property.type)) {
            error = "bad list property types \"" + words[2] + " " + words[3] + "\"";
            return false;
        }
        property.name = words[4];
        return true;
    }
    if (words.size() == 3) {
        if (!scalarNamed(words[1], property.type)) {
            error = "unknown property type \"" + words[1] + "\"";
            return false;
        }
        property.name = words[2];
        return true;
    }
    error = "expected \"property <type> <name>\" or \"property list <type> <type> <name>\"";
    return false;
}

// One header line after the first; `done` once it is end_header.
bool parseHeaderLine(
    const std::vector<std::string>& words, PlyHeader& header, bool& haveFormat, bool& done, std::string& error)
{
    if (words.empty() || words[0] == "comment" || words[0] == "obj_info") {
        return true;
    }
    const std::string& keyword = words[0];
    if (keyword == "end_header") {
        done = true;
        return true;
    }
    if (keyword == "format") {
        haveFormat = true;
        return parseFormat(words, header.format, error);
    }
    if (keyword == "element") {
        PlyElement element;
        if (words.size() != 3 || !parseCount(words[2], element.count)) {
            error = "expected \"element <name> <count>\"";
            return false;
        }
        element.name = words[1];
        header.elements.push_back(element);
        return true;
    }
    if (keyword == "property") {
        // A property goes to the element declared last, so back() below needs one to exist.
        if (header.elements.empty()) {
            error = "property before any element";
            return false;
        }
        PlyProperty property;
        if (!parseProperty(words, property, error)) {
            return false;
        }
        header.elements.back().properties.push_back(property);
        return true;
    }
    error = "unknown keyword \"" + keyword + "\"";
    return false;
}

} // namespace

bool readPlyHeader(ByteInput& input, size_t limit, PlyHeader& header, std::string& error)
{
    std::string line;
    bool tooLong = false;
    // "ply" and a line end, which may be CR LF: nothing more is read from a
    // file that does not begin so.
    if (!readLine(input, 5, line, tooLong) || line != "ply") {
        error = "not a PLY file (the first line is not \"ply\")";
        return false;
    }
    // Counts the first line as five bytes even when it ended in a bare line feed and took four,
    // which keeps the header within `limit`.
    size_t used = 5;
    bool haveFormat = false;
    bool done = false;
    for (size_t lineNumber = 2; !done; ++lineNumber) {
        uint64_t before = input.remaining();
        // The sizes are unsigned, so the difference is guarded; 0 makes readLine report the header
        // as too long.
        if (!readLine(input, limit > used ? limit - used : 0, line, tooLong)) {
            error = tooLong ? "the header is longer than " + std::to_string(limit) + " bytes"
                            : std::string("the header has no end_header line");
            if (!input.readError().empty()) {
                error = input.readError();
            }
            return false;
        }
        used += static_cast<size_t>(before - input.remaining());
        std::string lineError;
        if (!parseHeaderLine(splitWords(line), header, haveFormat, done, lineError)) {
            error = "header line " + std::to_string(lineNumber) + ": " + lineError;
            return false;
        }
        header.dataLine = lineNumber + 1;
    }
    // The format line may stand anywhere before end_header, so its absence shows only now.
    if (!haveFormat) {
        error = "the header has no format line";
        return false;
    }
    return true;
}

} // namespace talvenor
