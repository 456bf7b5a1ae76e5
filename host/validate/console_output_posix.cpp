#include "host/validate/console_output.h"

#include <unistd.h>

namespace talvenor {

bool standardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

// Straight to the file descriptor: a child forked while this thread held
// a stream's lock would never get it.
void writeStandardOutput(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<size_t>(written);
    }
}

} // namespace talvenor
