/*
 * Turns an errno value into a short phrase: common file failures get a fixed wording here, and
 * other codes get the C library's text from strerror.
 */
#include "host/files/system_error.h"

#include <cerrno>
#include <cstring>

namespace talvenor {

std::string systemErrorText(int code)
{
    switch (code) {
    case ENOSPC:
        return "the disk is full";
    case EFBIG:
        return "the file would be larger than allowed";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENOENT:
        return "no such file or folder";
    case EISDIR:
        return "is a folder";
    case EBADF:
        return "the file descriptor is not open";
    default:
        return strerror(code);
    }
}

} // namespace talvenor
