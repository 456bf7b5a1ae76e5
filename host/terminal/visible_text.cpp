#include "host/terminal/visible_text.h"

#include <cstddef>

namespace talvenor {

namespace {

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no
// overlong form, no surrogate, nothing past U+10FFFF) that is no C1
// control character, or 0.
size_t utf8Length(const std::string& text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // The second byte's range where the lead byte alone does not decide.
    unsigned char second = byte(at + 1);
    unsigned char lowest = lead == 0xC2   ? 0xA0 // U+0080 to U+009F are C1 controls
                           : lead == 0xE0 ? 0xA0 // below: overlong
                           : lead == 0xF0 ? 0x90 // below: overlong
                                          : 0x80;
    unsigned char highest = lead == 0xED   ? 0x9F // above: the surrogates U+D800 to U+DFFF
                            : lead == 0xF4 ? 0x8F // above: past U+10FFFF
                                           : 0xBF;
    return second >= lowest && second <= highest ? length : 0;
}

// The code point of the three-byte sequence at `at` when it is one of the
// invisible format characters that hide or reorder text (the byte-order
// mark U+FEFF, the embeddings and overrides U+202A to U+202E, the isolates
// U+2066 to U+2069); 0 otherwise.
unsigned formatCharacter(const std::string& text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i])); };
    unsigned point = ((byte(at) & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
    bool hidden = point == 0xFEFF || (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
    return hidden ? point : 0;
}

// `text` with control characters written as \xNN; tabs as \t unless
// `keepLayout`, which keeps tabs and line feeds as they are.
std::string escaped(const std::string& text, bool keepLayout)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        if ((c == '\t' || c == '\n') && keepLayout) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        if (c == '\t') {
            out += "\\t";
            ++at;
            continue;
        }
        size_t length = c >= 0x80 ? utf8Length(text, at) : 0;
        if (length == 3) {
            if (unsigned point = formatCharacter(text, at)) {
                out += "\\u{";
                for (int shift = 12; shift >= 0; shift -= 4) {
                    out += digits[(point >> shift) & 0xF];
                }
                out += "}";
                at += length;
                continue;
            }
        }
        if (length > 0) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 0xF];
        ++at;
    }
    return out;
}

} // namespace

std::string visibleText(const std::string& text)
{
    return escaped(text, false);
}

std::string terminalText(const std::string& text)
{
    return escaped(text, true);
}

} // namespace talvenor
