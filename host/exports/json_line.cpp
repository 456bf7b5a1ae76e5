/*
 * Builds one JSON object as text by appending name and value pairs to a single string. The value
 * methods go through key(), which places the comma and the name, and return the line itself so
 * that calls can be chained. open() and close() nest objects inside it through the shared first_
 * and depth_, and finished() adds the braces still owed.
 */
#include "host/exports/json_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace talvenor {

void appendJsonString(std::string& out, const char* bytes, size_t size)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
            break;
        }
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
    // The byte at `limit` is never read. With limit 4, "abcd" is written whole and marked as
    // unterminated even when its terminator would come next.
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
    // JSON has no number for these values, so they are written as strings.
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
            // Nine significant digits are enough to restore any float, so the last round needs no
            // fallback; 0.1f already stops at one digit.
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
    first_ = true;
    ++depth_;
    return *this;
}

JsonLine& JsonLine::close()
{
    if (depth_ > 0) {
        out_ += '}';
        // The enclosing object now holds at least the object just closed, so its next name needs a
        // comma.
        first_ = false;
        --depth_;
    }
    return *this;
}

std::string JsonLine::finished() const
{
    // One brace for each object still open and one for the outermost, which close() leaves alone
    // at depth 0. The line itself is not changed.
    return out_ + std::string(static_cast<size_t>(depth_), '}') + '}';
}

} // namespace talvenor
