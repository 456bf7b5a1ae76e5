#include "host/terminal/visible_text.h"

#include <cstddef>

namespace talvenor {

namespace {

// The length of the valid UTF-8 sequence at `at` (not a C1 control
// character), or 0.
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
    if (lead == 0xC2 && byte(at + 1) < 0xA0) {
        return 0; // U+0080 to U+009F
    }
    return length;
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
