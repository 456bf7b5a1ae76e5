/*
 * Holds the validator's checks and groups as constant tables and answers questions from them. The
 * macro lists are expanded once per table, each time picking other columns, so the tables stay in
 * step and can be indexed by a check's or group's number. checkList is computed from the routine
 * and group tables, which therefore have to come before it.
 */
#include "host/validate/check_list.h"

#include <cstring>

namespace talvenor {

namespace {

// Stands in for std::strcmp, which cannot be relied on in a constant expression; the tables below
// are built at compile time.
constexpr bool sameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The first check of the same group as check `index` with the same routine.
constexpr CheckId firstWithRoutine(const char* const* routines, const CheckGroup* groups, int index)
{
    // If checks 2 and 5 alone share group and routine, 5 yields check 2, while 2 finds nothing
    // earlier and yields itself.
    for (int i = 0; i < index; ++i) {
        if (groups[i] == groups[index] && sameText(routines[i], routines[index])) {
            return checkAt(i);
        }
    }
    return checkAt(index);
}

#define TALVENOR_CHECK_ROUTINE(id, name, group, routine, proof) #routine,
constexpr const char* routineNames[checkCount] = {TALVENOR_VALIDATOR_CHECKS(TALVENOR_CHECK_ROUTINE)};
#undef TALVENOR_CHECK_ROUTINE

#define TALVENOR_CHECK_GROUP(id, name, group, routine, proof) CheckGroup::group,
constexpr CheckGroup checkGroups[checkCount] = {TALVENOR_VALIDATOR_CHECKS(TALVENOR_CHECK_GROUP)};
#undef TALVENOR_CHECK_GROUP

#define TALVENOR_CHECK_INFO(id, name, group, routine, proof) \
    {name, CheckGroup::group, proof, firstWithRoutine(routineNames, checkGroups, checkIndex(CheckId::id))},
constexpr CheckInfo checkList[checkCount] = {TALVENOR_VALIDATOR_CHECKS(TALVENOR_CHECK_INFO)};
#undef TALVENOR_CHECK_INFO

#define TALVENOR_GROUP_NAME(id, name, contract) name,
constexpr const char* groupNames[groupCount] = {TALVENOR_VALIDATOR_GROUPS(TALVENOR_GROUP_NAME)};
#undef TALVENOR_GROUP_NAME

#define TALVENOR_GROUP_CONTRACT(id, name, contract) contract,
constexpr bool groupContracts[groupCount] = {TALVENOR_VALIDATOR_GROUPS(TALVENOR_GROUP_CONTRACT)};
#undef TALVENOR_GROUP_CONTRACT

} // namespace

const CheckInfo& checkInfo(CheckId id)
{
    return checkList[checkIndex(id)];
}

const char* groupName(CheckGroup group)
{
    return groupNames[static_cast<int>(group)];
}

bool groupWithinContract(CheckGroup group)
{
    return groupContracts[static_cast<int>(group)];
}

bool checkFailsWithinContract(CheckId check)
{
#define TALVENOR_WARNING_CHECK(id) check != CheckId::id&&
    // Each listed check adds one inequality to the chain, so a check on the warning list gives
    // false whatever its group says.
    return TALVENOR_VALIDATOR_WARNING_CHECKS(TALVENOR_WARNING_CHECK) groupWithinContract(checkInfo(check).group);
#undef TALVENOR_WARNING_CHECK
}

bool findCheckOrGroup(const char* name, int& check, int& group)
{
    check = -1;
    group = -1;
    // Checks are searched first, so a name borne by both a check and a group means the check. A
    // group's match leaves `check` at -1, which tells the two apart.
    for (int i = 0; i < checkCount; ++i) {
        if (std::strcmp(checkList[i].name, name) == 0) {
            check = i;
            group = static_cast<int>(checkList[i].group);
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
