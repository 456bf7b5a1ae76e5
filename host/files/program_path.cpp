#include "host/files/program_path.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace talvenor {

namespace {

#if defined(_WIN32)
const char pathSeparator = '\\';
#else
const char pathSeparator = '/';
#endif

} // namespace

std::string programFile(const char* argv0)
{
#if defined(_WIN32)
    char buffer[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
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
    std::string file = programFile(argv0);
    size_t slash = file.find_last_of(pathSeparator == '\\' ? "\\/" : "/");
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return file.substr(0, 1);
    }
    return file.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) {
        return name;
    }
    char last = folder.back();
    if (last == '/' || last == pathSeparator) {
        return folder + name;
    }
    return folder + pathSeparator + name;
}

bool standardInputIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

} // namespace talvenor
