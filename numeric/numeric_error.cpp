#include <stdio.h>
#include <stdlib.h>

#include "numeric/arrays.h"

namespace numeric {

void numeric_error(const char* message)
{
    fprintf(stderr, "Numeric array run-time error...\n");
    fprintf(stderr, "%s\n", message);
    fprintf(stderr, "...now exiting to system...\n");
    // exit, not _exit or abort: exit handlers run and open streams are flushed.
    exit(1);
}

} // namespace numeric
