// The file the plug-in's header report (its function 5) is written to: the
// surface's file name with its extension replaced by ".txt", as the plug-in
// derives it. Only a '.' after the last '/' or '\' starts an extension, on
// every platform; an empty name gives "''.txt". The name is used as it
// comes: a relative one lands in the current folder.
//
// The host refuses any session file that is this file, so that the report
// never replaces a file the session holds.
#ifndef TALVENOR_HOST_CLI_REPORT_FILE_H
#define TALVENOR_HOST_CLI_REPORT_FILE_H

#include <string>

namespace talvenor {

std::string headerReportFileOf(const std::string& surfaceFileName);

// Why the plug-in may not write its report to `report`, which it opens with
// fopen(report, "w") and so writes in place, in words after the file's name
// ("cannot be written: the file is read-only"); empty when it may. A name
// that does not exist yet may be written; an existing one must be a regular
// file this user may replace (file_system.h's targetIsReplaceable: no FIFO
// that would block the plug-in, no device, no read-only file, no link that
// leads nowhere), not of the kernel's interface and no module this program
// has loaded.
std::string headerReportFileProblem(const std::string& report);

} // namespace talvenor

#endif
