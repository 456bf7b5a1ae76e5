// What pending_files.cpp asks of the platform, one file each:
// pending_files_posix.cpp and pending_files_windows.cpp. They also define
// installPendingFileCleanup and PendingFileGuard of pending_files.h.
#ifndef TALVENOR_HOST_FILES_PENDING_FILES_PLATFORM_H
#define TALVENOR_HOST_FILES_PENDING_FILES_PLATFORM_H

namespace talvenor {
namespace platform_pending {

// Removes the file `path`, with calls that are safe in a signal handler.
void removeFile(const char* path);

} // namespace platform_pending
} // namespace talvenor

#endif
