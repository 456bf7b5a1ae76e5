/*
 * Derives the header report's name from the surface's name by text alone, and puts into words the
 * first reason found why that file may not be written.
 */
#include "host/cli/report_file.h"

#include "host/files/file_system.h"
#include "host/files/kernel_interface.h"
#include "host/files/loaded_modules.h"
#include "host/cli/session_files.h"

namespace talvenor {

std::string headerReportFileOf(const std::string& surfaceFileName)
{
    if (surfaceFileName.empty()) {
        return "''.txt";
    }
    size_t folderEnd = surfaceFileName.find_last_of("/\\");
    size_t dot = surfaceFileName.rfind('.');
    // In "a.b/c" the dot at 1 is before the separator at 3, giving "a.b/c.txt"; "a/b.ply" gives
    // "a/b.txt".
    bool extension = dot != std::string::npos && (folderEnd == std::string::npos || dot > folderEnd);
    return (extension ? surfaceFileName.substr(0, dot) : surfaceFileName) + ".txt";
}

std::string headerReportFileProblem(const std::string& report)
{
    if (onKernelInterface(report)) {
        return kernelInterfaceProblem;
    }
    std::string module;
    if (isLoadedModule(report, module)) {
        return loadedModuleProblem(module);
    }
    std::string error;
    if (!targetIsReplaceable(report, error)) {
        return "cannot be written: " + error;
    }
    return std::string();
}

} // namespace talvenor
