/*
 * Builds a JSON object by appending to one string, so members must be added in the order they are
 * to appear. The value methods have key() write the comma, name and colon, then append the value
 * and return the line for chaining. Two fields carry the state between calls: first_ says whether
 * the next member goes without a comma, and depth_ counts the nested objects still open.
 */
#include "host/transcript/json_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace talvenor {

const char* jsonEscaped(unsigned char byte, char (&out)[7])
{
    static const char hex[] = "0123456789abcdef";
    const char* named = nullptr;
    switch (byte) {
    case '"':
        named = "\\\"";
        break;
    case '\\':
        named = "\\\\";
        break;
    case '\b':
        named = "\\b";
        break;
    case '\f':
        named = "\\f";
        break;
    case '\n':
        named = "\\n";
        break;
    case '\r':
        named = "\\r";
        break;
    case '\t':
        named = "\\t";
        break;
    default:
        break;
    }
    size_t at = 0;
    if (named != nullptr) {
        for (; named[at] != '\0'; ++at) {
            out[at] = named[at];
        }
    } else if (byte < 0x20 || byte >= 0x7F) {
        for (char c : {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]}) {
            out[at++] = c;
        }
    } else {
        out[at++] = static_cast<char>(byte);
    }
    out[at] = '\0';
    return out;
}

void appendJsonString(std::string& out, const char* bytes, size_t size)
{
    out += '"';
    char escaped[7];
    for (size_t i = 0; i < size; ++i) {
        out += jsonEscaped(static_cast<unsigned char>(bytes[i]), escaped);
    }
    out += '"';
}

void JsonLine::key(const char* name)
{
    if (!first_) {
        out_ += ',';
    }
    first_ = false;
    appendJsonString(out_, name, std::char_traits<char>::length(name));
    out_ += ':';
}

JsonLine& JsonLine::text(const char* name, const char* text, size_t limit)
{
    if (text == nullptr) {
        return null(name);
    }
    size_t length = 0;
    while (length < limit && text[length] != '\0') {
        ++length;
    }
    key(name);
    appendJsonString(out_, text, length);
    // A terminator lying exactly at `limit` is not looked at, so a text of just that length is
    // marked as well.
    if (length == limit) {
        boolean((std::string(name) + "Unterminated").c_str(), true);
    }
    return *this;
}

JsonLine& JsonLine::integer(const char* name, int64_t value)
{
    key(name);
    out_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::real(const char* name, float value)
{
    key(name);
    if (std::isnan(value)) {
        out_ += "\"NaN\"";
    } else if (std::isinf(value)) {
        out_ += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    } else {
        // The fewest digits that give the same float back; whole numbers
        // below a billion in full, not as 2e+01.
        char buffer[32];
        if (value == std::trunc(value) && std::fabs(value) < 1e9f) {
            std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(value));
        } else {
            // Nine significant digits identify any float, so a match is found there at the latest;
            // 0.1f already stops at one digit.
            for (int digits = 1; digits <= 9; ++digits) {
                std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
                if (std::strtof(buffer, nullptr) == value) {
                    break;
                }
            }
        }
        out_ += buffer;
    }
    return *this;
}

JsonLine& JsonLine::boolean(const char* name, bool value)
{
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::null(const char* name)
{
    key(name);
    out_ += "null";
    return *this;
}

JsonLine& JsonLine::open(const char* name)
{
    key(name);
    out_ += '{';
    // The first member inside takes no comma; close() clears the flag, so a sibling after the
    // object gets one.
    first_ = true;
    ++depth_;
    return *this;
}

JsonLine& JsonLine::close()
{
    if (depth_ > 0) {
        out_ += '}';
        first_ = false;
        --depth_;
    }
    return *this;
}

std::string JsonLine::finished() const
{
    // Works on a copy: with depth_ 2 it adds three braces, the last for the outermost object.
    return out_ + std::string(static_cast<size_t>(depth_), '}') + '}';
}

} // namespace talvenor
