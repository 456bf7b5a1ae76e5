/*
 * Reports all three streams as open, the flags' default.
 */
#include "host/files/standard_streams.h"

namespace talvenor {

ClosedStreams occupyClosedStandardStreams()
{
    return ClosedStreams {};
}

} // namespace talvenor
