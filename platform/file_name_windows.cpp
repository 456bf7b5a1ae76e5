// Windows finds a file whatever the case of the letters in its name.
#include "platform/file_name.h"

namespace {

char upperCase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

bool sameFileName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (upperCase(*a) != upperCase(*b)) {
            return false;
        }
        if (*a == '\0') {
            return true;
        }
    }
}
