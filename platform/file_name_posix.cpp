// POSIX file systems take a name byte for byte.
#include "platform/file_name.h"

#include <string.h>

bool sameFileName(const char* a, const char* b)
{
    return strcmp(a, b) == 0;
}
