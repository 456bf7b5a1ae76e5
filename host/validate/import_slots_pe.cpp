/*
 * Redirects the functions a loaded PE module imports by overwriting its import address table. The
 * module handle is the image's base, from which the headers lead to one import descriptor for each
 * imported library. Each descriptor has two parallel arrays, the names and the slots, and the
 * index of a matching name selects the slot to save and replace.
 */
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "host/validate/import_slots.h"

namespace talvenor {

int hookModuleImports(void* handle, const ImportHook* hooks, size_t count, std::string& error)
{
    unsigned char* image = static_cast<unsigned char*>(handle);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    // The null test comes first, so the header is read only when there is an image.
    if (image == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        error = "the module is no PE image";
        return -1;
    }
    const IMAGE_NT_HEADERS* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE) {
        error = "the module is no PE image";
        return -1;
    }
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module without an import directory has nothing to rewrite, which is success and not an
    // error.
    if (directory.VirtualAddress == 0) {
        return 0;
    }
    int written = 0;
    // Every module the plug-in imports from: the C runtime under any of its
    // names, kernel32 and the rest.
    for (const IMAGE_IMPORT_DESCRIPTOR* descriptor =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image + directory.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        // Without the list of names (an old linker's bound imports) the
        // slots cannot be told apart.
        if (descriptor->OriginalFirstThunk == 0) {
            continue;
        }
        // The loader overwrites the slots with function addresses, so the names can only be read
        // from this second array, which ends with a zero entry.
        const IMAGE_THUNK_DATA* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(image + descriptor->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(image + descriptor->FirstThunk);
        for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            // An import by ordinal has no name to compare with the hooks.
            if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) {
                continue;
            }
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(image + names[i].u1.AddressOfData);
            const char* name = reinterpret_cast<const char*>(byName->Name);
            for (size_t h = 0; h < count; ++h) {
                if (std::strcmp(name, hooks[h].name) != 0) {
                    continue;
                }
                void** slot = reinterpret_cast<void**>(&slots[i].u1.Function);
                DWORD previous = 0;
                if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous) == 0) {
                    error = std::string("the import slot of ") + name + " cannot be written";
                    return -1;
                }
                // Saving the replacement as its own original would make it call itself endlessly
                // when a module is hooked twice.
                if (*slot != hooks[h].replacement) {
                    *hooks[h].original = *slot;
                }
                *slot = hooks[h].replacement;
                // The page gets its former protection back; the last argument must be a valid
                // pointer even though its result is not used.
                VirtualProtect(slot, sizeof *slot, previous, &previous);
                ++written;
            }
        }
    }
    return written;
}

} // namespace talvenor
