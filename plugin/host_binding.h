// Binding of the host's exported functions into HostFunctions.
//
// Binding runs at the start of every tool run and nowhere else. It finds the
// host's program among the modules already loaded ("Talvenor.exe"), requires
// its version function, and looks up the other names in list order without
// testing them: a name the host does not export leaves null in its slot.
#ifndef CHROMIRA_PLUGIN_HOST_BINDING_H
#define CHROMIRA_PLUGIN_HOST_BINDING_H

#include <stddef.h>

#include "plugin/host_function_list.h"
#include "plugin/host_services.h"

// File name of the host's program module.
#define TALVENOR_MODULE_NAME "Talvenor.exe"

// One slot per host function, in look-up order; all null until the first
// successful binding, overwritten slot by slot by every later one.
struct HostFunctionTable {
#define CHROMIRA_TYPED_SLOT(name, FunctionType) FunctionType name;
#define CHROMIRA_GENERIC_SLOT(name) HostFunction name;
    TALVENOR_HOST_FUNCTIONS(CHROMIRA_TYPED_SLOT, CHROMIRA_GENERIC_SLOT)
#undef CHROMIRA_TYPED_SLOT
#undef CHROMIRA_GENERIC_SLOT
};

// The table every call of a host function goes through.
extern HostFunctionTable HostFunctions;

// Number of names bound (75).
extern const size_t hostFunctionCount;
// The names, in look-up order.
extern const char* const hostFunctionNames[];

// Looks one exported function up by name; null when it is not exported.
typedef HostFunction (*HostResolver)(void* context, const char* name);

// The binding logic behind bindHost, for a module already found: looks up
// tvGetVersionOfTalvenor through `resolve`; when it is null, writes only that
// slot and returns false without looking up anything else. Otherwise looks
// up the other 74 names in list order, stores each result, and returns true.
bool bindHostWith(HostResolver resolve, void* context);

// Finds the loaded module "Talvenor.exe" and binds it with bindHostWith.
// False, with no slot written, when no such module is loaded; false when it
// lacks its version function. The module handle is not kept.
bool bindHost();

// Names of the functions the plug-in calls whose slots are null, joined by
// ", " into `out` (a block of `size` bytes, always terminated); returns how
// many are missing.
int missingCalledHostFunctions(char* out, size_t size);

#endif
