// The host's own words: every line the stand-in host writes about itself
// (a refused option, a file it cannot use, what a session did) starts with
// "Talvenor: " and names a file through quoted(), so that a reader, or a
// script, tells the host's lines from the plug-in's and sees every name the
// same way. Texts the plug-in hands over go through the log (host_log.h)
// instead.
//
// Use:
//     hostMessage(std::cerr) << "cannot open the log file " << quoted(path) << ": " << error << '\n';
// writes
//     Talvenor: cannot open the log file "out.log": Permission denied
// The caller ends the line, and flushes where the order against other
// streams matters. Code that may not allocate (the crash report) writes
// hostPrefix itself.
#ifndef TALVENOR_HOST_TERMINAL_HOST_MESSAGE_H
#define TALVENOR_HOST_TERMINAL_HOST_MESSAGE_H

#include <ostream>
#include <string>

namespace talvenor {

// The start of every line of the host's own.
constexpr char hostPrefix[] = "Talvenor: ";

// Writes hostPrefix to `stream` and returns it, for the rest of the line.
std::ostream& hostMessage(std::ostream& stream);

// `name` (a file's path, a shared memory's name) in double quotes, as a
// message shows it: escaped as visibleText escapes (visible_text.h), so
// that a name holding control characters or bytes that are not UTF-8 shows
// on one line and cannot drive the terminal. A text from a file's bytes
// that is no name (a PLY reader's reason quoting the file) goes through
// visibleText itself.
std::string quoted(const std::string& name);

} // namespace talvenor

#endif
