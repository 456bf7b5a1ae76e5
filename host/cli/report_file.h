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

} // namespace talvenor

#endif
