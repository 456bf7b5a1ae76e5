// The one scan of a text a plug-in hands over: never further than the
// longest text the host accepts, so that a text with no terminator ends the
// scan instead of running on through memory.
#ifndef TALVENOR_HOST_VALIDATE_BOUNDED_TEXT_H
#define TALVENOR_HOST_VALIDATE_BOUNDED_TEXT_H

#include <cstddef>
#include <string>

#include "host/exports/services.h"

namespace talvenor {

// Length of `text` up to longestHostText; longestHostText when it is not
// terminated within it.
inline size_t boundedTextLength(const char* text)
{
    size_t length = 0;
    while (length < longestHostText && text[length] != '\0') {
        ++length;
    }
    return length;
}

// How a failure line says a text was not terminated within longestHostText:
// "longer than 64 KiB (no terminator in its first 65536 bytes)".
inline std::string unterminatedTextWords()
{
    return "longer than " + std::to_string(longestHostText / 1024) + " KiB (no terminator in its first " +
           std::to_string(longestHostText) + " bytes)";
}

} // namespace talvenor

#endif
