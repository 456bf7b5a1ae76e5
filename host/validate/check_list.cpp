#include "host/validate/check_list.h"

#include <cstring>

namespace talvenor {

const CheckInfo checkList[checkCount] = {
    {"module.exports", groupModule, checkModuleExports},
    {"module.texts", groupModule, checkModuleTexts},
    {"objects.distinct", groupObjects, checkObjectsDistinct},
    {"objects.independent", groupObjects, checkObjectsIndependent},
    {"objects.ending", groupObjects, checkObjectsEnding},
    {"objects.memory", groupObjects, checkObjectsMemory},
    {"runs.guard-pages", groupRuns, checkRunsGuardPages},
    {"runs.cancel", groupRuns, checkRunsGuardPages},
    {"runs.texts", groupRuns, checkRunsGuardPages},
    {"runs.time-bound", groupRuns, checkRunsGuardPages},
    {"runs.heap", groupRuns, checkRunsGuardPages},
    {"runs.complete", groupRuns, checkRunsGuardPages},
    {"edges.text-unterminated", groupEdges, checkEdgesTextUnterminated},
    {"edges.save-unterminated", groupEdges, checkEdgesSaveUnterminated},
    {"edges.integer-extremes", groupEdges, checkEdgesIntegerExtremes},
};

const char* const groupNames[groupCount] = {"module", "objects", "runs", "edges"};

bool findCheckOrGroup(const char* name, int& check, int& group)
{
    check = -1;
    group = -1;
    for (int i = 0; i < checkCount; ++i) {
        if (std::strcmp(checkList[i].name, name) == 0) {
            check = i;
            group = checkList[i].group;
            return true;
        }
    }
    for (int i = 0; i < groupCount; ++i) {
        if (std::strcmp(groupNames[i], name) == 0) {
            group = i;
            return true;
        }
    }
    return false;
}

} // namespace talvenor
