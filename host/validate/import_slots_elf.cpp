/*
 * Redirects the functions a loaded ELF module imports by overwriting the slots its relocations
 * point at. The handle leads to the link map, whose dynamic section gives the symbol, string and
 * relocation tables; both relocation lists are then walked and each symbol's name is compared with
 * the hooks. The slot's old value is saved before the replacement is written. Relocation types and
 * record layout are chosen at compile time, for the processor and the word size.
 */
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "host/validate/import_slots.h"

namespace talvenor {

namespace {

#if defined(__x86_64__)
// A jump slot serves calls through the procedure linkage table, the other type an address the code
// loads itself. One function may be imported either way, so both types are rewritten.
constexpr uint32_t jumpSlotType = R_X86_64_JUMP_SLOT;
constexpr uint32_t globalDataType = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr uint32_t jumpSlotType = R_AARCH64_JUMP_SLOT;
constexpr uint32_t globalDataType = R_AARCH64_GLOB_DAT;
#elif defined(__i386__)
constexpr uint32_t jumpSlotType = R_386_JMP_SLOT;
constexpr uint32_t globalDataType = R_386_GLOB_DAT;
#else
#error "import slots: no relocation types for this processor"
#endif

typedef ElfW(Sym) Symbol;
typedef ElfW(Dyn) DynamicEntry;

#if defined(__LP64__)
// The 64-bit records carry an addend, the 32-bit ones do not. Record type, dynamic tags and r_info
// macros must change together, or the table is walked at the wrong stride.
typedef ElfW(Rela) Relocation;
constexpr ElfW(Sxword) relocationTable = DT_RELA;
constexpr ElfW(Sxword) relocationTableSize = DT_RELASZ;
#define TALVENOR_RELOCATION_SYMBOL(info) ELF64_R_SYM(info)
#define TALVENOR_RELOCATION_TYPE(info) ELF64_R_TYPE(info)
#else
typedef ElfW(Rel) Relocation;
constexpr ElfW(Sxword) relocationTable = DT_REL;
constexpr ElfW(Sxword) relocationTableSize = DT_RELSZ;
#define TALVENOR_RELOCATION_SYMBOL(info) ELF32_R_SYM(info)
#define TALVENOR_RELOCATION_TYPE(info) ELF32_R_TYPE(info)
#endif

// Sizes are in bytes, as the dynamic section gives them. A table without an entry stays null with
// size 0.
struct DynamicTables {
    const Symbol* symbols = nullptr;
    const char* names = nullptr;
    const Relocation* plt = nullptr;
    size_t pltSize = 0;
    const Relocation* data = nullptr;
    size_t dataSize = 0;
};

bool writeSlot(void** slot, void* value)
{
    long page = sysconf(_SC_PAGESIZE);
    // Protection works on whole pages, so the address is rounded down: with pages of 4096, a slot
    // at 0x5018 gives 0x5000. An aligned slot never straddles two pages.
    uintptr_t start = reinterpret_cast<uintptr_t>(slot) & ~static_cast<uintptr_t>(page - 1);
    // The slot may lie in the part the loader made read-only after
    // relocating; it stays writable, in a child that ends with its group.
    if (mprotect(reinterpret_cast<void*>(start), static_cast<size_t>(page), PROT_READ | PROT_WRITE) != 0) {
        return false;
    }
    *slot = value;
    return true;
}

} // namespace

int hookModuleImports(void* handle, const ImportHook* hooks, size_t count, std::string& error)
{
    struct link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        error = "the module's link map cannot be read";
        return -1;
    }
    // The loader has relocated most addresses of the dynamic section in
    // place; on systems where it cannot, they are still offsets.
    uintptr_t base = map->l_addr;
    // With a base of 0x7f0000000000, the value 0x3a8 is an offset and gets the base added, while
    // 0x7f00000003a8 is already an address and stays.
    auto address = [base](ElfW(Addr) value) { return value < base ? value + base : value; };
    DynamicTables tables;
    for (const DynamicEntry* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB:
            tables.symbols = reinterpret_cast<const Symbol*>(address(entry->d_un.d_ptr));
            break;
        case DT_STRTAB:
            tables.names = reinterpret_cast<const char*>(address(entry->d_un.d_ptr));
            break;
        case DT_JMPREL:
            tables.plt = reinterpret_cast<const Relocation*>(address(entry->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            tables.pltSize = entry->d_un.d_val;
            break;
        default:
            if (entry->d_tag == relocationTable) {
                tables.data = reinterpret_cast<const Relocation*>(address(entry->d_un.d_ptr));
            } else if (entry->d_tag == relocationTableSize) {
                tables.dataSize = entry->d_un.d_val;
            }
            break;
        }
    }
    if (tables.symbols == nullptr || tables.names == nullptr) {
        error = "the module has no dynamic symbol table";
        return -1;
    }
    int written = 0;
    const struct {
        const Relocation* table;
        size_t size;
    } lists[] = {{tables.plt, tables.pltSize}, {tables.data, tables.dataSize}};
    for (const auto& list : lists) {
        // A module may lack either list; a missing table gives no entries.
        size_t entries = list.table != nullptr ? list.size / sizeof(Relocation) : 0;
        for (size_t i = 0; i < entries; ++i) {
            const Relocation& relocation = list.table[i];
            uint32_t type = static_cast<uint32_t>(TALVENOR_RELOCATION_TYPE(relocation.r_info));
            size_t symbol = TALVENOR_RELOCATION_SYMBOL(relocation.r_info);
            // Symbol 0 is the undefined entry and names nothing. Function addresses stored through
            // other relocation types keep their value.
            if ((type != jumpSlotType && type != globalDataType) || symbol == 0) {
                continue;
            }
            const char* name = tables.names + tables.symbols[symbol].st_name;
            for (size_t h = 0; h < count; ++h) {
                if (std::strcmp(name, hooks[h].name) != 0) {
                    continue;
                }
                void** slot = reinterpret_cast<void**>(base + relocation.r_offset);
                // A slot that already holds the replacement must not be saved as the original, or
                // the replacement would call itself without end. It is still written and counted.
                if (*slot != hooks[h].replacement) {
                    *hooks[h].original = *slot;
                }
                // Failure ends the walk at once; slots rewritten before it keep their
                // replacements.
                if (!writeSlot(slot, hooks[h].replacement)) {
                    error = std::string("the import slot of ") + name + " cannot be written";
                    return -1;
                }
                ++written;
            }
        }
    }
    return written;
}

} // namespace talvenor
