// The import table of a loaded module, read through its PE headers.
#ifndef CHROMIRA_TESTS_WIN32_MSVC_HOST_PE_IMPORTS_H
#define CHROMIRA_TESTS_WIN32_MSVC_HOST_PE_IMPORTS_H

#include "win32_api.h"

namespace pe_imports {

// Calls `visit(name, slot, context)` for every function that `module`
// imports by name from the module `from` (compared without case); `slot` is
// the import table slot the loader filled with the function's address.
// False when `module` is no PE image.
bool forEach(WindowsModule* module, const char* from, void (*visit)(const char* name, void** slot, void* context),
    void* context);

} // namespace pe_imports

#endif
