#include "host/validate/console_output.h"

#include <cstdio>
#include <io.h>

namespace talvenor {

ForkPause::ForkPause()
{
}

ForkPause::~ForkPause()
{
}

ThreadStartSignals::ThreadStartSignals() : previous_ {}
{
}

ThreadStartSignals::~ThreadStartSignals()
{
}

bool standardOutputIsTerminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

// The child processes are started anew, not forked: the stream is safe.
void writeStandardOutput(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace talvenor
