#include "pe_imports.h"

#include <stdint.h>
#include <string.h>

namespace pe_imports {

namespace {

uint32_t word(const unsigned char* image, uint32_t offset)
{
    uint32_t value;
    memcpy(&value, image + offset, sizeof value);
    return value;
}

} // namespace

bool forEach(
    WindowsModule* module, const char* from, void (*visit)(const char* name, void** slot, void* context), void* context)
{
    unsigned char* image = reinterpret_cast<unsigned char*>(module);
    if (image == nullptr || image[0] != 'M' || image[1] != 'Z') {
        return false;
    }
    // PE headers: signature, 20-byte file header, then the 32-bit optional
    // header, whose data directory 1 (at 104) is the import table.
    uint32_t pe = word(image, 0x3C);
    if (memcmp(image + pe, "PE\0\0", 4) != 0) {
        return false;
    }
    uint32_t imports = word(image, pe + 4 + 20 + 104);
    // Import descriptors of 20 bytes: names of the entries (0), module name
    // (12), slots (16); a zeroed one ends the table.
    for (uint32_t descriptor = imports; word(image, descriptor + 12) != 0; descriptor += 20) {
        const char* moduleName = reinterpret_cast<const char*>(image + word(image, descriptor + 12));
        if (_stricmp(moduleName, from) != 0) {
            continue;
        }
        uint32_t names = word(image, descriptor);
        uint32_t slots = word(image, descriptor + 16);
        for (uint32_t i = 0; word(image, names + 4 * i) != 0; ++i) {
            uint32_t entry = word(image, names + 4 * i);
            if ((entry & 0x80000000u) != 0) {
                continue; // imported by ordinal
            }
            // Hint (2 bytes), then the name.
            visit(reinterpret_cast<const char*>(image + entry + 2), reinterpret_cast<void**>(image + slots + 4 * i),
                context);
        }
    }
    return true;
}

} // namespace pe_imports
