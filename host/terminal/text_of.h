// A text the plug-in hands the host, which may be a null pointer.
#ifndef TALVENOR_HOST_TERMINAL_TEXT_OF_H
#define TALVENOR_HOST_TERMINAL_TEXT_OF_H

#include <string>

namespace talvenor {

// The text at `text`; empty for a null pointer.
inline std::string textOf(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace talvenor

#endif
