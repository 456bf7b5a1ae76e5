// The slots through which a loaded module calls the functions it imports
// (natively the ELF global offset table, on Windows the import address
// table), rewritten so that the module's own calls of the C library and the
// system reach a replacement first. Calls made by other modules, the
// validating host's included, are not affected.
#ifndef TALVENOR_HOST_VALIDATE_IMPORT_SLOTS_H
#define TALVENOR_HOST_VALIDATE_IMPORT_SLOTS_H

#include <cstddef>
#include <string>

namespace talvenor {

struct ImportHook {
    const char* name;  // the imported function ("malloc", "CreateFileW")
    void* replacement; // what the module calls instead
    void** original;   // set to what the slot held: the function the replacement calls on to
};

// The hook of `name` by `replacement`, which calls on to `original`; the
// function types must agree, so a replacement cannot take the wrong arguments.
template <typename Function> ImportHook importHook(const char* name, Function replacement, Function& original)
{
    return ImportHook {name, reinterpret_cast<void*>(replacement), reinterpret_cast<void**>(&original)};
}

// Writes each hook's replacement into every slot of the loaded module
// `handle` (what dlopen or LoadLibrary returned) that imports the hook's
// name, and stores the slot's former value through `original`; hooks whose
// function the module does not import are left untouched (their original
// stays as it was). Returns how many slots were rewritten, or -1 with the
// reason in `error` when the module's tables cannot be read or a slot cannot
// be written.
int hookModuleImports(void* handle, const ImportHook* hooks, size_t count, std::string& error);

} // namespace talvenor

#endif
