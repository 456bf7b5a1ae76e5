/*
 * Checks descriptors 0, 1 and 2, puts the null device on each closed one and returns which they
 * were.
 */
#include "host/files/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace talvenor {

ClosedStreams occupyClosedStandardStreams()
{
    ClosedStreams closed;
    bool* flags[] = {&closed.input, &closed.output, &closed.error};
    // In order: open gives the lowest free number, the stream's own.
    for (int stream = 0; stream < 3; ++stream) {
        if (fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
            *flags[stream] = true;
            int descriptor = open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
            // If the open for 0 failed, the open for 1 gets number 0: it is copied to 1 and 0 is
            // closed again.
            if (descriptor >= 0 && descriptor != stream) {
                dup2(descriptor, stream);
                close(descriptor);
            }
        }
    }
    return closed;
}

} // namespace talvenor
