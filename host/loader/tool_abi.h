// How the host reaches a plug-in: the module's plain exports, and driving a
// tool object without its C++ class declaration.
//
// The module exports createPlugin, which makes a tool object (null when it
// cannot), and four functions returning a text the module keeps: name,
// description (HTML), author and help file.
//
// A tool object's first word points to its table of operations. Entries 0
// and 1 are execute and isAvailable; both take only the object and return a
// one-byte bool. The destructor that follows depends on the C++ ABI the
// plug-in was built with:
//   - MSVC ABI (the real 32-bit Windows plug-in, built with clang for
//     i686-pc-windows-msvc): one entry 2, the deleting destructor
//     `void* __thiscall(void* self, unsigned flags)`; flags bit 0 set gives
//     the storage back to the plug-in's allocator.
//   - Itanium ABI (native builds with GCC or clang): entries 2 (complete
//     destructor) and 3 (deleting destructor), both taking only the object.
// The Windows host is built with MinGW g++, whose own ABI is Itanium, but it
// loads an MSVC-ABI plug-in, so on Windows the MSVC layout is used with
// explicit __thiscall pointer types for all three entries.
#ifndef TALVENOR_HOST_LOADER_TOOL_ABI_H
#define TALVENOR_HOST_LOADER_TOOL_ABI_H

#include <stddef.h>
#include <string.h>

namespace talvenor {

typedef void* (*CreatePluginFunction)();
typedef const char* (*PluginTextFunction)();

constexpr const char* createPluginExport = "createPlugin";
constexpr const char* pluginNameExport = "getPluginName";
constexpr const char* pluginDescriptionExport = "getPluginDescription";
constexpr const char* pluginAuthorExport = "getAuthor";
constexpr const char* pluginHelpFileExport = "getHelpFile";
// The four text exports, in the order above.
constexpr const char* const pluginTextExports[] = {
    pluginNameExport, pluginDescriptionExport, pluginAuthorExport, pluginHelpFileExport};

// Any table entry, before it is cast to its real type.
typedef void (*ToolTableEntry)();

#if defined(_WIN32)
#if defined(__i386__) || defined(_M_IX86)
#define TALVENOR_TOOL_CALL __thiscall
#else
#define TALVENOR_TOOL_CALL
#endif
// MinGW g++ applies thiscall to these plain function pointer types as well,
// but warns that the attribute is meant for member functions.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif
typedef bool(TALVENOR_TOOL_CALL* ToolExecuteEntry)(void* self);
typedef bool(TALVENOR_TOOL_CALL* ToolIsAvailableEntry)(void* self);
typedef void*(TALVENOR_TOOL_CALL* ToolDeletingDestructorEntry)(void* self, unsigned flags);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
constexpr size_t toolDeletingDestructorIndex = 2;
#else
typedef bool (*ToolExecuteEntry)(void* self);
typedef bool (*ToolIsAvailableEntry)(void* self);
typedef void (*ToolDeletingDestructorEntry)(void* self);
constexpr size_t toolDeletingDestructorIndex = 3;
#endif

constexpr size_t toolExecuteIndex = 0;
constexpr size_t toolIsAvailableIndex = 1;

// The entry at `index` of the table the object's first word points to.
inline ToolTableEntry toolTableEntry(void* tool, size_t index)
{
    const ToolTableEntry* table;
    memcpy(&table, tool, sizeof table);
    return table[index];
}

// One run of the tool; false when the run could not begin.
inline bool toolExecute(void* tool)
{
    return reinterpret_cast<ToolExecuteEntry>(toolTableEntry(tool, toolExecuteIndex))(tool);
}

inline bool toolIsAvailable(void* tool)
{
    return reinterpret_cast<ToolIsAvailableEntry>(toolTableEntry(tool, toolIsAvailableIndex))(tool);
}

// Ends the object and gives its storage back to the plug-in's allocator.
inline void toolDestroy(void* tool)
{
    auto destroy = reinterpret_cast<ToolDeletingDestructorEntry>(toolTableEntry(tool, toolDeletingDestructorIndex));
#if defined(_WIN32)
    destroy(tool, 1u);
#else
    destroy(tool);
#endif
}

} // namespace talvenor

#endif
