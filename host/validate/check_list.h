// The validator's checks, in the order they are run and reported, and the
// groups they run in. Each group runs in a child process of its own.
#ifndef TALVENOR_HOST_VALIDATE_CHECK_LIST_H
#define TALVENOR_HOST_VALIDATE_CHECK_LIST_H

#include <cstddef>

namespace talvenor {

enum CheckId : int {
    checkModuleExports,      // the five functions are exported
    checkModuleTexts,        // the four texts: present, terminated, the same pointer and bytes
    checkObjectsDistinct,    // createPlugin gives distinct tools; isAvailable is stable
    checkObjectsIndependent, // ending one tool leaves the others working
    checkObjectsEnding,      // many tools ended in any order leave the process sound
    checkObjectsMemory,      // make-and-end cycles give their memory back
    checkRunsGuardPages,     // nothing read or written past the host's blocks
    checkRunsCancel,         // a cancelled first dialog changes and saves nothing
    checkRunsTexts,          // every text handed to the host is terminated
    checkRunsTimeBound,      // every run ends within the bound
    checkRunsHeap,           // the heap grows by less than the bound a run
    checkRunsComplete,       // every run returns (no crash of its own)
    checkEdgesTextUnterminated,
    checkEdgesSaveUnterminated,
    checkEdgesIntegerExtremes,
    checkCount
};

enum CheckGroup : int { groupModule, groupObjects, groupRuns, groupEdges, groupCount };

struct CheckInfo {
    const char* name;
    CheckGroup group;
    // The check whose routine also settles this one (the run checks share
    // one sequence of runs); the check itself otherwise.
    CheckId step;
};

extern const CheckInfo checkList[checkCount];
extern const char* const groupNames[groupCount];

// The check or the group named `name`; false when there is none.
bool findCheckOrGroup(const char* name, int& check, int& group);

} // namespace talvenor

#endif
