// The program's standard input, output and error when one of them is
// closed at start (`<&-`, `>&-`): the next file the host opened would take
// its number, and what the host writes to its terminal, or reads as its
// answers, would then go to that file instead (a closed standard output
// would write the session's lines into the log file). Each closed one is
// given the null device, and the caller is told which were closed, so that
// reading or writing it is reported as failing.
#ifndef TALVENOR_HOST_FILES_STANDARD_STREAMS_H
#define TALVENOR_HOST_FILES_STANDARD_STREAMS_H

namespace talvenor {

struct ClosedStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Fills every closed standard stream with the null device (POSIX; on
// Windows nothing is closed so and nothing is done).
ClosedStreams occupyClosedStandardStreams();

} // namespace talvenor

#endif
