// The validator's checks, in the order they are run and reported, and the
// groups they run in. Each group runs in a child process of its own.
#ifndef TALVENOR_HOST_VALIDATE_CHECK_LIST_H
#define TALVENOR_HOST_VALIDATE_CHECK_LIST_H

#include <cstddef>
#include <cstdint>

namespace talvenor {

// Every check, once: X(id, name, group, routine, what it proves). Checks of
// one group that name the same routine are settled by one run of it (the
// run checks share one sequence of runs); the routines are in checks.cpp.
#define TALVENOR_VALIDATOR_CHECKS(X)                                                                                 \
    X(ModuleExports, "module.exports", Module, checkExports,                                                         \
        "createPlugin, getPluginName, getPluginDescription, getAuthor and getHelpFile are exported")                 \
    X(ModuleTexts, "module.texts", Module, checkTexts,                                                               \
        "the four texts are non-null, terminated, non-empty (the help file may be empty), the same pointer and the " \
        "same bytes on every call")                                                                                  \
    X(ObjectsDistinct, "objects.distinct", Objects, checkDistinct,                                                   \
        "createPlugin gives distinct tools; isAvailable keeps its answer, before and after runs")                    \
    X(ObjectsIndependent, "objects.independent", Objects, checkIndependent,                                          \
        "ending one of three tools leaves the other two answering and running as before")                            \
    X(ObjectsEnding, "objects.ending", Objects, checkEnding,                                                         \
        "many tools ended in a seeded order, with new ones made in between, leave the process sound")                \
    X(ObjectsMemory, "objects.memory", Objects, checkMemory, "make-and-end cycles of tools give their memory back")  \
    X(RunsGuardPages, "runs.guard-pages", Runs, checkRuns,                                                           \
        "no run reads or writes past the blocks the host hands over")                                                \
    X(RunsCancel, "runs.cancel", Runs, checkRuns,                                                                    \
        "a run whose first dialog was cancelled changes nothing in the colour array and saves nothing")              \
    X(RunsTexts, "runs.texts", Runs, checkRuns, "every text passed to the host is at most 64 KiB long")              \
    X(RunsArguments, "runs.arguments", Runs, checkRuns,                                                              \
        "no host service is passed a null record, buffer or number address")                                         \
    X(RunsTimeBound, "runs.time-bound", Runs, checkRuns, "every run ends within the bound")                          \
    X(RunsLeaks, "runs.leaks", Runs, checkRuns,                                                                      \
        "every block the plug-in allocates in a run is freed or handed to the host by the end of the run")           \
    X(RunsHeap, "runs.heap", Runs, checkRuns,                                                                        \
        "no run grows the heap (natively also the private bytes) by more than the bound, nor does the heap grow "    \
        "steadily over the runs through no block the watch saw")                                                     \
    X(RunsFiles, "runs.files", Runs, checkRuns,                                                                      \
        "the plug-in writes files only in the folder of the surface file the host named")                            \
    X(RunsAftermath, "runs.aftermath", Runs, checkRuns,                                                              \
        "execute leaves nothing behind: no thread or fork of the plug-in, no host call outside it, no fault "        \
        "handler of its own, and the floating-point environment as it found it")                                     \
    X(RunsRecord, "runs.record", Runs, checkRuns,                                                                    \
        "the plug-in does not write its surface record after the host filled it (a warning: the record is the "      \
        "plug-in's own memory)")                                                                                     \
    X(RunsComplete, "runs.complete", Runs, checkRuns, "no run crashes in any other way")                             \
    X(EdgesNoColorArray, "edges.no-colour-array", Edges, checkEdgesNoColorArray,                                     \
        "surfaces with vertices but no colour array (beyond the host's contract) are handled")                       \
    X(EdgesTextUnterminated, "edges.text-unterminated", Edges, checkEdgesTextUnterminated,                           \
        "text dialogs that fill the whole answer buffer with no terminator are handled")                             \
    X(EdgesSaveUnterminated, "edges.save-unterminated", Edges, checkEdgesSaveUnterminated,                           \
        "save dialogs that fill the whole answer buffer with no terminator are handled")                             \
    X(EdgesIntegerExtremes, "edges.integer-extremes", Edges, checkEdgesIntegerExtremes,                              \
        "integer dialogs that often answer outside their range (INT_MIN, INT_MAX, just past an end) are handled")

// Every group, in order: X(id, name, whether its worlds keep within the
// host's contract). A check of a group beyond the contract (worlds no real
// host gives) is reported as a warning, and fails only under --strict.
#define TALVENOR_VALIDATOR_GROUPS(X) \
    X(Module, "module", true)        \
    X(Objects, "objects", true)      \
    X(Runs, "runs", true)            \
    X(Edges, "edges", false)

// Checks of a group within the contract whose findings are warnings all the
// same (failures only under --strict): what they find breaks the contract
// but harms nothing of the host's.
#define TALVENOR_VALIDATOR_WARNING_CHECKS(X) X(RunsRecord)

#define TALVENOR_CHECK_ID(id, name, group, routine, proof) id,
enum class CheckId : int32_t { TALVENOR_VALIDATOR_CHECKS(TALVENOR_CHECK_ID) };
#undef TALVENOR_CHECK_ID

#define TALVENOR_GROUP_ID(id, name, contract) id,
enum class CheckGroup : int32_t { TALVENOR_VALIDATOR_GROUPS(TALVENOR_GROUP_ID) };
#undef TALVENOR_GROUP_ID

#define TALVENOR_COUNT_ONE(...) +1
constexpr int checkCount = 0 TALVENOR_VALIDATOR_CHECKS(TALVENOR_COUNT_ONE);
constexpr int groupCount = 0 TALVENOR_VALIDATOR_GROUPS(TALVENOR_COUNT_ONE);
#undef TALVENOR_COUNT_ONE

struct CheckInfo {
    const char* name;
    CheckGroup group;
    const char* proof; // one line on what the check proves
    // The first check of the group with the same routine: the one whose run
    // of the routine also settles this check.
    CheckId step;
};

// The check `id`'s entry; `index` the position of a check in the list.
const CheckInfo& checkInfo(CheckId id);
constexpr int checkIndex(CheckId id)
{
    return static_cast<int>(id);
}
constexpr CheckId checkAt(int index)
{
    return static_cast<CheckId>(index);
}
const char* groupName(CheckGroup group);
// Whether the worlds of `group` keep within the host's contract.
bool groupWithinContract(CheckGroup group);
// Whether a finding of `check` is a failure without --strict: its group
// keeps within the contract and it is no warning-only check.
bool checkFailsWithinContract(CheckId check);

// Whether `check` is the first check its step settles.
inline bool isStep(CheckId check)
{
    return checkInfo(check).step == check;
}

// The check or the group named `name`; false when there is none. `check`
// is -1 when `name` names a group.
bool findCheckOrGroup(const char* name, int& check, int& group);

} // namespace talvenor

#endif
