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
#include <stdint.h>
#include <string.h>

namespace talvenor {

typedef void* (*CreatePluginFunction)();
typedef const char* (*PluginTextFunction)();

// Every call the host makes into a plug-in, one row each: its name here,
// the export or table entry it reaches (as transcripts and messages name
// it; empty for loading the module, which runs the module's own start-up
// code), and the words a report of a crash or hang in it puts after "the
// plug-in crashed ": the session's and the validator's.
#define TALVENOR_PLUGIN_ENTRY_POINTS(X)                                                                \
    X(Loading, "", "while loading", "while its module was loaded (its initialisation code)")           \
    X(CreatePlugin, "createPlugin", "in createPlugin", "in createPlugin")                              \
    X(PluginName, "getPluginName", "in getPluginName", "in getPluginName")                             \
    X(PluginDescription, "getPluginDescription", "in getPluginDescription", "in getPluginDescription") \
    X(PluginAuthor, "getAuthor", "in getAuthor", "in getAuthor")                                       \
    X(PluginHelpFile, "getHelpFile", "in getHelpFile", "in getHelpFile")                               \
    X(IsAvailable, "isAvailable", "in isAvailable", "in the tool's isAvailable")                       \
    X(Execute, "execute", "in execute", "in the tool's execute")                                       \
    X(Destroy, "destroy", "in the tool's destructor", "in the tool's ending (its deleting destructor)")

#define TALVENOR_ENTRY_POINT_ID(id, name, sessionWords, validatorWords) id,
// None: outside every call into the plug-in.
enum class EntryPoint : int32_t { None = 0, TALVENOR_PLUGIN_ENTRY_POINTS(TALVENOR_ENTRY_POINT_ID) };
#undef TALVENOR_ENTRY_POINT_ID

struct EntryPointNames {
    const char* name;           // the export or table entry: "getAuthor", "execute"
    const char* sessionWords;   // "in execute"
    const char* validatorWords; // "in the tool's execute"
};

#define TALVENOR_ENTRY_POINT_NAMES(id, name, sessionWords, validatorWords) {name, sessionWords, validatorWords},
// By EntryPoint.
constexpr EntryPointNames entryPointTable[] = {{"", "(outside any call)", "outside any call into the plug-in"},
    TALVENOR_PLUGIN_ENTRY_POINTS(TALVENOR_ENTRY_POINT_NAMES)};
#undef TALVENOR_ENTRY_POINT_NAMES

constexpr const EntryPointNames& entryPointNames(EntryPoint point)
{
    return entryPointTable[static_cast<size_t>(point)];
}

constexpr const char* createPluginExport = entryPointNames(EntryPoint::CreatePlugin).name;
// The four text exports: name, description (HTML), author, help file.
constexpr EntryPoint pluginTextEntryPoints[] = {
    EntryPoint::PluginName, EntryPoint::PluginDescription, EntryPoint::PluginAuthor, EntryPoint::PluginHelpFile};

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
