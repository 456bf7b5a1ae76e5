// The files the stand-in host's options name, checked at start-up, before
// any output is opened, so that no file of the user's is ever destroyed:
// - the inputs (--surface, --answers, --plugin) must be regular files, or
//   missing (which their own opening reports); the answers may be a pipe;
// - no output (--log, --snapshot, --transcript, the validator's --report)
//   may be the same file as an input or as another output, however the two
//   are spelled (host/files/file_system.h's identities);
// - no file the session holds (session_files.h) may be the file the
//   plug-in's header report of the --surface file is written to
//   (report_file.h), however the two are spelled;
// - the header report file must be one the plug-in may write
//   (report_file.h's headerReportFileProblem) and not the surface itself
//   under another name (a link);
// - no output may be a module the program has loaded (loaded_modules.h);
// - --snapshot, --transcript and --report must name a file that may be
//   replaced (file_system.h's targetIsReplaceable), and their folders must
//   take a new file; --log a file that may be replaced, or a terminal,
//   /dev/null or the program's own standard output.
#ifndef TALVENOR_HOST_CLI_SESSION_FILES_CHECK_H
#define TALVENOR_HOST_CLI_SESSION_FILES_CHECK_H

#include <ostream>

#include "host/cli/session_files.h"

namespace talvenor {

// True when the files can be used; otherwise false, with one line on
// `problems` saying what is wrong, naming the options.
bool checkSessionFiles(const SessionFiles& files, std::ostream& problems);

// True when no file the session holds is the file the plug-in writes the
// header report of `surface` to (its function 5); otherwise false, with one
// line on `problems` naming both. checkSessionFiles checks the --surface
// file so; this is for a surface that is no file, the built-in demo surface,
// of which only the name counts.
bool checkHeaderReportFile(const SessionFile& surface, const SessionFiles& files, std::ostream& problems);

// True when no output is a module the program has loaded (loaded_modules.h);
// otherwise false, with one line on `problems`. checkSessionFiles checks
// this; the host checks again once the plug-in, and what it needs, is
// loaded.
bool checkOutputsAreNotLoaded(const SessionFiles& files, std::ostream& problems);

} // namespace talvenor

#endif
