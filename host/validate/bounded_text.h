// The one scan of a text a plug-in hands over: never further than the
// longest text the host accepts, so that a text with no terminator ends the
// scan instead of running on through memory.
#ifndef TALVENOR_HOST_VALIDATE_BOUNDED_TEXT_H
#define TALVENOR_HOST_VALIDATE_BOUNDED_TEXT_H

#include <cstddef>

namespace talvenor {

// The longest a text handed to the host may run before its terminator.
constexpr size_t longestHostText = 64 * 1024;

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

} // namespace talvenor

#endif
