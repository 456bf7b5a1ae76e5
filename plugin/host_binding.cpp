/*
 * Fills the global HostFunctions table from the loaded host module and reports which called
 * functions are absent. bindHost finds the module, bindHostWith resolves each name through a
 * callback, and the macros expand the shared list so that slots and names stay matched.
 */
#include "plugin/host_binding.h"

#include <stdio.h>
#include <string.h>

#include "platform/module_lookup.h"

HostFunctionTable HostFunctions;

const char* const hostFunctionNames[] = {
#define CHROMIRA_TYPED_NAME(name, FunctionType) #name,
#define CHROMIRA_GENERIC_NAME(name) #name,
    TALVENOR_HOST_FUNCTIONS(CHROMIRA_TYPED_NAME, CHROMIRA_GENERIC_NAME)
#undef CHROMIRA_TYPED_NAME
#undef CHROMIRA_GENERIC_NAME
};

const size_t hostFunctionCount = sizeof hostFunctionNames / sizeof hostFunctionNames[0];

namespace {

// Lookups through the platform's module services, for bindHost.
HostFunction resolveInModule(void* module, const char* name)
{
    return reinterpret_cast<HostFunction>(findModuleFunction(module, name));
}

} // namespace

bool bindHostWith(HostResolver resolve, void* context)
{
    // The version function comes first in the list; binding requires it, so
    // it is looked up on its own and skipped below.
    HostFunctions.tvGetVersionOfTalvenor = resolve(context, "tvGetVersionOfTalvenor");
    // Slots other than this one keep what an earlier binding stored, so a false result does not
    // mean an empty table.
    if (HostFunctions.tvGetVersionOfTalvenor == nullptr) {
        return false;
    }
#define CHROMIRA_BIND_TYPED(name, FunctionType) \
    HostFunctions.name = reinterpret_cast<FunctionType>(resolve(context, #name));
// Comparing slot addresses singles out the version entry, so it is not resolved a second time.
#define CHROMIRA_BIND_GENERIC(name)                                     \
    if (&HostFunctions.name != &HostFunctions.tvGetVersionOfTalvenor) { \
        HostFunctions.name = resolve(context, #name);                   \
    }
    TALVENOR_HOST_FUNCTIONS(CHROMIRA_BIND_TYPED, CHROMIRA_BIND_GENERIC)
#undef CHROMIRA_BIND_TYPED
#undef CHROMIRA_BIND_GENERIC
    return true;
}

bool bindHost()
{
    void* module = findLoadedModule(TALVENOR_MODULE_NAME);
    if (module == nullptr) {
        return false;
    }
    bool bound = bindHostWith(resolveInModule, module);
    // The handle is needed only during the look-ups; the stored pointers outlive it, but are
    // usable only while the module stays loaded.
    releaseModule(module);
    return bound;
}

int missingCalledHostFunctions(char* out, size_t size)
{
    int missing = 0;
    if (size > 0) {
        out[0] = '\0';
    }
// Each missing name counts even when there is no room to write it. With size 12 and tvLogText and
// tvMessageBox null, the first leaves 9 characters, the second is cut to ", ", and the result is
// 2. A size of 0 leaves `out` untouched.
#define CHROMIRA_CHECK_CALLED(name, FunctionType)                                      \
    if (HostFunctions.name == nullptr) {                                               \
        size_t used = size > 0 ? strlen(out) : 0;                                      \
        if (size > used + 1) {                                                         \
            snprintf(out + used, size - used, "%s%s", missing > 0 ? ", " : "", #name); \
        }                                                                              \
        ++missing;                                                                     \
    }
#define CHROMIRA_SKIP(name)
    TALVENOR_HOST_FUNCTIONS(CHROMIRA_CHECK_CALLED, CHROMIRA_SKIP)
#undef CHROMIRA_CHECK_CALLED
#undef CHROMIRA_SKIP
    return missing;
}
