// The validator's options as the command line gave them, and what they
// select: read by the command, the group runner and the verdict lines.
#ifndef TALVENOR_HOST_VALIDATE_VALIDATE_OPTIONS_H
#define TALVENOR_HOST_VALIDATE_VALIDATE_OPTIONS_H

#include <algorithm>
#include <cstdint>
#include <string>

#include "host/validate/check_list.h"
#include "host/validate/checks.h"

namespace talvenor {

struct ValidateOptions {
    std::string program; // as the validator was started, for the replay command
    std::string plugin;
    uint64_t seed = 0;
    bool seedGiven = false;
    int runs = 500;
    int timeoutSeconds = 10;
    int64_t runHeapBound = defaultRunHeapBound;
    std::string only;
    bool strict = false; // checks beyond the host's contract fail instead of warning
    bool list = false;
    std::string report; // the JUnit XML file to write, made absolute
    std::string transcript;
};

// Runs of each edge check: a fifth of the runs, at least 20, but never more
// than the runs.
inline int edgeRunCount(int runs)
{
    return std::min(runs, std::max(20, runs / 5));
}

// Whether --only (if given) selects `check`, by its name or its group's.
inline bool selected(const ValidateOptions& options, CheckId check)
{
    return options.only.empty() || options.only == checkInfo(check).name ||
           options.only == groupName(checkInfo(check).group);
}

// Whether any check of `group` is selected.
inline bool groupWanted(const ValidateOptions& options, CheckGroup group)
{
    for (int i = 0; i < checkCount; ++i) {
        if (checkInfo(checkAt(i)).group == group && selected(options, checkAt(i))) {
            return true;
        }
    }
    return false;
}

} // namespace talvenor

#endif
