/*
 * Finds the running program's own path by asking the system first, and makes argv0 absolute when
 * that gives nothing. The folder is then cut from that path.
 */
#include "host/files/program_path.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/files/paths.h"

namespace talvenor {

std::string programFile(const char* argv0)
{
#if defined(_WIN32)
    char buffer[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A path too long for the buffer comes back cut, with the buffer's size as its length, so only
    // a smaller length is a whole path.
    if (length > 0 && length < sizeof buffer) {
        return std::string(buffer, length);
    }
#elif defined(__linux__)
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        return exe.string();
    }
#endif
    std::error_code error2;
    std::filesystem::path absolute = std::filesystem::absolute(argv0 != nullptr ? argv0 : "", error2);
    return error2 ? std::string(argv0 != nullptr ? argv0 : "") : absolute.string();
}

std::string programFolder(const char* argv0)
{
    return folderOf(programFile(argv0));
}

} // namespace talvenor
