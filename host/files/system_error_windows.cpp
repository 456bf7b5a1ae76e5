#include "host/files/system_error.h"

#include <windows.h>

namespace talvenor {

std::string windowsErrorText(unsigned long code)
{
    char* text = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result;
    if (length > 0 && text != nullptr) {
        result.assign(text, length);
        while (!result.empty() &&
               (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.')) {
            result.pop_back();
        }
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    // Inserts are not filled ("Bad EXE format for %1"): each is the file the
    // call was about, which the caller's words name.
    for (size_t at = result.find('%'); at != std::string::npos; at = result.find('%', at)) {
        if (at + 1 < result.size() && result[at + 1] >= '1' && result[at + 1] <= '9') {
            result.replace(at, 2, "the file");
        } else {
            ++at;
        }
    }
    return result.empty() ? "Windows error " + std::to_string(code) : result;
}

} // namespace talvenor
