#include "host/cli/report_file.h"

namespace talvenor {

std::string headerReportFileOf(const std::string& surfaceFileName)
{
    if (surfaceFileName.empty()) {
        return "''.txt";
    }
    size_t folderEnd = surfaceFileName.find_last_of("/\\");
    size_t dot = surfaceFileName.rfind('.');
    bool extension = dot != std::string::npos && (folderEnd == std::string::npos || dot > folderEnd);
    return (extension ? surfaceFileName.substr(0, dot) : surfaceFileName) + ".txt";
}

} // namespace talvenor
