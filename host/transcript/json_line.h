// One line of JSON: an object built member by member, in the order written,
// for the host's transcript of a plug-in's calls.
//
// Texts are the plug-in's 8-bit bytes. Every byte that is not printable
// ASCII, the quote and the backslash are escaped (\n, \t, \" ... and \u00XX
// for the rest), so that the line is plain ASCII, holds no line break of its
// own, and decodes to code points 0 to 255 that are exactly the bytes given.
#ifndef TALVENOR_HOST_TRANSCRIPT_JSON_LINE_H
#define TALVENOR_HOST_TRANSCRIPT_JSON_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvenor {

// Appends `size` bytes as a JSON string, quotes included.
void appendJsonString(std::string& out, const char* bytes, size_t size);

// One byte as a JSON string holds it: the byte itself or its escape, at
// most 6 characters, terminated, in `out`. Allocates nothing, for a crash
// handler's line.
const char* jsonEscaped(unsigned char byte, char (&out)[7]);

class JsonLine {
public:
    // A member whose value is the text at `text`, read up to its terminator
    // but no further than `limit` bytes; null for a null pointer. A text
    // without a terminator within the limit is given cut there, followed by
    // the member "<key>Unterminated": true.
    JsonLine& text(const char* key, const char* text, size_t limit);
    JsonLine& integer(const char* key, int64_t value);
    // Finite values as the shortest decimal that reads back as the same
    // float; the others as the texts "NaN", "Infinity" and "-Infinity".
    JsonLine& real(const char* key, float value);
    JsonLine& boolean(const char* key, bool value);
    JsonLine& null(const char* key);
    // An object as the member's value: its members follow until close().
    JsonLine& open(const char* key);
    JsonLine& close();

    // The object, closed, without a line end.
    std::string finished() const;

private:
    void key(const char* name);

    std::string out_ = "{";
    bool first_ = true;
    int depth_ = 0;
};

} // namespace talvenor

#endif
