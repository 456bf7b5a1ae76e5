// Confining the file writes of the process that runs a plug-in's checks to
// one folder, where the system can do it, so that nothing the plug-in does
// (a direct system call included) makes, changes or removes a file
// elsewhere. The plug-in watch (plugin_watch.h) sees and reports the writes
// that pass through its import slots; this stops the rest.
#ifndef TALVENOR_HOST_VALIDATE_WRITE_CONFINEMENT_H
#define TALVENOR_HOST_VALIDATE_WRITE_CONFINEMENT_H

#include <filesystem>
#include <string>

namespace talvenor {

// Lets the calling process (and the processes it starts) write only beneath
// `folder`, for the rest of its life; files opened before keep working.
// True, with what confines in `why` ("Landlock (version 7)"), when the
// confinement holds; false, with the reason in `why` ("the kernel offers no
// Landlock"), when the system cannot confine.
bool confineWrites(const std::filesystem::path& folder, std::string& why);

} // namespace talvenor

#endif
