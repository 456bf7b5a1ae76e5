/*
 * Asks the platform's own terminal test about the process's standard input: _isatty on Windows,
 * isatty elsewhere.
 */
#include "host/terminal/standard_input.h"

#if defined(_WIN32)
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

namespace talvenor {

bool standardInputIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

} // namespace talvenor
