/*
 * Reads the body of an ascii PLY file, one line per element instance, in two ways that have to
 * agree. The general way copies each word into a string and converts it with strtod or strtoll;
 * the fast way reads words where they lie in the input's buffer. readVertices() and
 * readTriangles() take whole lines, stop in front of the first one they cannot take and return
 * their count, so that this line can be read again from its start, value by value, between
 * beginInstance() and endInstance(). Both ways keep lineNumber_ at the last line begun, which
 * finish() counts on for its error.
 */
#include "host/ply/ply_sources.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace talvenor {

// Counts the line before looking at it, so that lineNumber_ is the line being read while its
// values are taken. A blank line passes here, since only the end of the data or a failed read
// makes peek() negative.
bool AsciiSource::beginInstance(std::string& error)
{
    ++lineNumber_;
    if (peek() < 0) {
        error = input_.readError().empty() ? "the data ends early" : input_.readError();
        return false;
    }
    return true;
}

// Reads what is left of the line, where each word found is one value too many. For a triangle
// written as "3 0 1 2 7", extra becomes 1.
bool AsciiSource::endInstance(std::string& error)
{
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
    // nextWord() stops in front of the newline, so it has to be passed here, or the next instance
    // would start on an empty rest of this line.
    if (peek() == '\n') {
        input_.advance(1);
    }
    if (extra > 0) {
        error = where() + plural(extra, "value", "values") + " more than the header declares";
        return false;
    }
    return true;
}

// Blanks and empty lines may follow the last element. A failed read ends the loop just as the end
// of the data does, which is why readError() is asked afterwards.
bool AsciiSource::finish(std::string& error)
{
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

// Leaves the newline unread, so a true result with an empty text means that the line or the data
// has ended, and asking again gives the same answer.
bool AsciiSource::nextWord(std::string& text, std::string& error)
{
    text.clear();
    int c = peek();
    while (c == ' ' || c == '\t' || c == '\r') {
        input_.advance(1);
        c = peek();
    }
    while (c >= 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        // Tested only when a further character is there, so a word of exactly longestWord
        // characters passes.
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

// Turns one word into a double, whatever its PLY type. For a floating type, infinity and nan pass,
// as does "1e400", which strtod turns into infinity: whether a value is finite is not judged here.
bool AsciiSource::parseValue(const std::string& text, PlyScalar type, double& value, std::string& error)
{
    const PlyScalarInfo& info = plyScalarInfo(type);
    char* end = nullptr;
    errno = 0;
    if (!info.integer) {
        // Numbers are decimal: strtod would also read C's hexadecimal form.
        size_t start = text[0] == '-' || text[0] == '+' ? 1 : 0;
        bool hexadecimal = text.compare(start, 2, "0x") == 0 || text.compare(start, 2, "0X") == 0;
        value = hexadecimal ? 0.0 : strtod(text.c_str(), &end);
        // For a hexadecimal word strtod is not called and end is still null, so that test has to
        // come first.
        if (hexadecimal || *end != '\0' || end == text.c_str()) {
            error = where() + "\"" + text + "\" is not a number";
            return false;
        }
        return true;
    }
    long long number = strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || end == text.c_str()) {
        error = where() + "\"" + text + "\" is not a whole number (the property's type is " + info.name + ")";
        return false;
    }
    // strtoll clamps a number beyond long long and reports it only through errno, which is why
    // errno is cleared above. For a uchar, 255 passes while 256 and -1 are refused.
    if (errno != 0 || static_cast<double>(number) < info.lowest || static_cast<double>(number) > info.highest) {
        error = where() + "\"" + text + "\" is out of range for type " + info.name + " (" +
                std::to_string(static_cast<long long>(info.lowest)) + " to " +
                std::to_string(static_cast<long long>(info.highest)) + ")";
        return false;
    }
    value = static_cast<double>(number);
    return true;
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

// Finds the next word without copying it or moving past it; the caller advances once it is done
// with the bytes. When begin equals end, the line or the data has ended. Both pointers hold only
// until the input is asked to ensure more.
bool FastAsciiSource::nextWordInPlace(const char*& begin, const char*& end, std::string& error)
{
    // The blanks before it, over as many fills of the buffer as they take.
    for (;;) {
        if (!input_.ensure(1)) {
            begin = end = input_.data();
            return true;
        }
        const char* at = input_.data();
        const char* stop = at + input_.available();
        const char* word = at;
        while (word < stop && isBlank(*word)) {
            ++word;
        }
        input_.advance(static_cast<size_t>(word - at));
        if (word < stop) {
            break;
        }
    }
    // One character more than the longest word, when the input has it.
    input_.ensure(longestWord + 1);
    // Fetched anew because the ensure() above may have moved the bytes to the front of the buffer.
    // Its result is not needed: near the end of the data the scan is bounded by what is available.
    begin = input_.data();
    const char* stop = begin + std::min(input_.available(), longestWord + 1);
    end = begin;
    while (end < stop && !isBlank(*end) && *end != '\n') {
        ++end;
    }
    if (static_cast<size_t>(end - begin) > longestWord) {
        error = where() + "a value of more than " + std::to_string(longestWord) + " characters";
        return false;
    }
    return true;
}

// Tries from_chars on the word in place and hands what it does not take to parseValue(). A leading
// plus is one such case: "+5" fails here and is then read by strtoll. "1.5" for a whole-number
// type stops at the point, and parseValue() words the refusal.
bool FastAsciiSource::value(PlyScalar type, double& value, std::string& error)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!nextWordInPlace(begin, end, error)) {
        return false;
    }
    if (begin == end) {
        error = where() + "too few values";
        return false;
    }
    const PlyScalarInfo& info = plyScalarInfo(type);
    bool taken = false;
    if (info.integer) {
        long long number = 0;
        std::from_chars_result read = std::from_chars(begin, end, number);
        taken = read.ec == std::errc() && read.ptr == end && static_cast<double>(number) >= info.lowest &&
                static_cast<double>(number) <= info.highest;
        if (taken) {
            value = static_cast<double>(number);
        }
    } else {
        double number = 0;
        std::from_chars_result read = std::from_chars(begin, end, number);
        taken = read.ec == std::errc() && read.ptr == end;
        if (taken) {
            value = number;
        }
    }
    size_t length = static_cast<size_t>(end - begin);
    if (taken) {
        input_.advance(length);
        return true;
    }
    // What from_chars does not take whole, the general reading takes or
    // refuses, as it always has.
    std::string text(begin, length);
    input_.advance(length);
    return parseValue(text, type, value, error);
}

// Has to give the same result and the same error text as AsciiSource::endInstance(); only the
// words are counted in place instead of being copied.
bool FastAsciiSource::endInstance(std::string& error)
{
    uint64_t extra = 0;
    for (;;) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!nextWordInPlace(begin, end, error)) {
            return false;
        }
        if (begin == end) {
            break;
        }
        input_.advance(static_cast<size_t>(end - begin));
        ++extra;
    }
    if (input_.ensure(1) && *input_.data() == '\n') {
        input_.advance(1);
    }
    if (extra > 0) {
        error = where() + plural(extra, "value", "values") + " more than the header declares";
        return false;
    }
    return true;
}

// Looks for the newline in what is buffered, then once more after asking for longestLine bytes.
// Null means that none lies within that reach: the line is too long, or it is the last one and has
// no newline. The pointer holds until the buffer is next filled, so callers finish with the line
// before they call ensure().
const char* FastAsciiSource::lineEnd()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const char* at = input_.data();
        size_t have = std::min(input_.available(), longestLine);
        const void* end = have > 0 ? memchr(at, '\n', have) : nullptr;
        if (end != nullptr) {
            return static_cast<const char*>(end);
        }
        if (input_.available() >= longestLine || attempt > 0) {
            return nullptr;
        }
        input_.ensure(longestLine); // at the data's end: what is left
    }
    return nullptr;
}

// Reads one word of a line that stops at end and moves at behind it. On false, at may stand in the
// middle of a word; callers then give up the line without advancing the input.
bool FastAsciiSource::wordValue(const char*& at, const char* end, PlyScalar type, double& value) const
{
    while (at < end && isBlank(*at)) {
        ++at;
    }
    const char* word = at;
    const PlyScalarInfo& info = plyScalarInfo(type);
    if (info.integer) {
        // Up to 18 decimal digits, read as they are scanned; anything else
        // is left to the general reading.
        bool negative = at < end && *at == '-';
        at += negative ? 1 : 0;
        const char* digits = at;
        unsigned long long number = 0;
        // A character below '0' gives a negative difference that wraps to a large unsigned value,
        // so one comparison tests both bounds. Eighteen digits stay below 10^18, which fits a long
        // long; a nineteenth is left standing and fails the blank test below.
        while (at < end && static_cast<unsigned>(*at - '0') < 10 && at - digits < 18) {
            number = number * 10 + static_cast<unsigned>(*at - '0');
            ++at;
        }
        if (at == digits || (at < end && !isBlank(*at))) {
            return false;
        }
        long long whole = static_cast<long long>(number);
        value = static_cast<double>(negative ? -whole : whole);
        return value >= info.lowest && value <= info.highest;
    }
    std::from_chars_result read = std::from_chars(word, end, value);
    at = read.ptr;
    // The number must be the whole word, and no longer than the longest.
    return read.ec == std::errc() && at > word && (at == end || isBlank(*at)) &&
           static_cast<size_t>(at - word) <= longestWord;
}

// Every property is read, also those not kept, because a word's place in the line is what ties it
// to its property.
uint64_t FastAsciiSource::readVertices(
    const PlyElement& element, const VertexLayout& layout, uint64_t count, PlyMesh& out)
{
    const std::vector<PlyProperty>& properties = element.properties;
    for (const PlyProperty& p : properties) {
        if (p.isList) {
            return 0;
        }
    }
    std::vector<double> values(properties.size());
    const size_t axes[3] = {propertyIndex(layout.x), propertyIndex(layout.y), propertyIndex(layout.z)};
    uint64_t done = 0;
    for (; done < count; ++done) {
        const char* end = lineEnd();
        if (end == nullptr) {
            break;
        }
        const char* at = input_.data();
        bool taken = true;
        for (size_t p = 0; taken && p < values.size(); ++p) {
            taken = wordValue(at, end, properties[p].type, values[p]);
        }
        // This also passes the '\r' of a "\r\n" line ending, so that at can meet end.
        while (taken && at < end && isBlank(*at)) {
            ++at;
        }
        Vec3 position;
        float* kept[3] = {&position.x, &position.y, &position.z};
        for (int i = 0; taken && i < 3; ++i) {
            double c = values[axes[i]];
            taken = std::isfinite(c) && std::fabs(c) <= std::numeric_limits<float>::max();
            *kept[i] = static_cast<float>(c);
        }
        // Nothing has been stored or advanced for this line yet. Giving it up here, for too few or
        // too many values or a coordinate such as 1e39 that is beyond float, leaves the mesh and
        // the input as they were before it.
        if (!taken || at != end) {
            break;
        }
        out.mesh.positions.push_back(position);
        if (layout.keepColors) {
            Rgb8 color;
            uint8_t* channels[3] = {&color.red, &color.green, &color.blue};
            for (int i = 0; i < 3; ++i) {
                size_t place = propertyIndex(layout.color[i]);
                *channels[i] = colorByte(properties[place].type, values[place]);
            }
            out.colors.push_back(colorValueOfRgb(color));
        }
        // end still points into the buffer, as nothing has filled it since lineEnd(). The line is
        // counted here because beginInstance() is not called for it.
        input_.advance(static_cast<size_t>(end + 1 - input_.data()));
        ++lineNumber_;
    }
    return done;
}

// Takes lines such as "3 0 1 2". With a vertexCount of 3 that line passes, while an index of 3 or
// -1, or a face such as "4 0 1 2 3", ends the run and is left unread.
uint64_t FastAsciiSource::readTriangles(const PlyElement& element, uint64_t count, uint64_t vertexCount, PlyMesh& out)
{
    if (element.properties.size() != 1 || !element.properties[0].isList) {
        return 0;
    }
    const PlyProperty& list = element.properties[0];
    const size_t mostTriangles = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    uint64_t done = 0;
    for (; done < count && out.mesh.triangles.size() < mostTriangles; ++done) {
        const char* end = lineEnd();
        if (end == nullptr) {
            break;
        }
        const char* at = input_.data();
        double corners = 0;
        double v[3] = {0, 0, 0};
        bool taken = wordValue(at, end, list.countType, corners) && corners == 3;
        for (int i = 0; taken && i < 3; ++i) {
            taken = wordValue(at, end, list.type, v[i]) && v[i] >= 0 && v[i] < static_cast<double>(vertexCount);
        }
        while (taken && at < end && isBlank(*at)) {
            ++at;
        }
        if (!taken || at != end) {
            break;
        }
        out.mesh.triangles.push_back(
            {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2])});
        input_.advance(static_cast<size_t>(end + 1 - input_.data()));
        ++lineNumber_;
    }
    return done;
}

} // namespace talvenor
