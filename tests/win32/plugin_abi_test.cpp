// Chromira.dll as the 32-bit Windows host sees it: loaded by name, its texts
// read through the plain exports, its tool objects used through their table
// with the MSVC C++ ABI (thiscall entries, the deleting destructor as the
// third entry taking a flags word) and its exported members called under
// their decorated names.
//
// This program is built with MinGW g++ (the Itanium ABI), so every call into
// the plug-in's C++ side is spelled out here by hand, exactly as a host built
// with Microsoft's compiler makes it. It is not named Talvenor.exe, so a run
// of the tool finds no host and ends at once with false.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "chromira_expectations.h"

namespace {

// g++ applies thiscall to plain function pointer types too, but warns that
// the attribute is meant for member functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#define CHROMIRA_THISCALL __attribute__((thiscall))

// Plain exports: cdecl, no arguments.
using TextExport = const char* (*)();
using CreateExport = void* (*)();

// Table entries of a tool object, in table order.
using ExecuteEntry = bool(CHROMIRA_THISCALL*)(void* self);
using IsAvailableEntry = bool(CHROMIRA_THISCALL*)(const void* self);
using DeletingDestructorEntry = void*(CHROMIRA_THISCALL*)(void* self, unsigned flags);

// Exported members. In this ABI constructors return the object's address.
using ConstructorExport = void*(CHROMIRA_THISCALL*)(void* self);
using CopyConstructorExport = void*(CHROMIRA_THISCALL*)(void* self, const void* source);
using CopyAssignmentExport = void*(CHROMIRA_THISCALL*)(void* self, const void* source);
using DestructorExport = void(CHROMIRA_THISCALL*)(void* self);
#pragma GCC diagnostic pop

using MsizeFunction = size_t (*)(void* block);

const char* const libraryName = "Chromira.dll";

HMODULE library()
{
    static HMODULE module = LoadLibraryA(libraryName);
    return module;
}

// An export of `module` as `Function`, or null.
template <typename Function> Function exportOf(HMODULE module, const char* name)
{
    FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
    Function function;
    static_assert(sizeof function == sizeof address, "function pointers of one size");
    std::memcpy(&function, &address, sizeof function);
    return function;
}

template <typename Function> Function pluginExport(const char* name)
{
    return exportOf<Function>(library(), name);
}

// The table of an object: the address its first word holds.
void* const* tableOf(const void* object)
{
    return *static_cast<void* const* const*>(object);
}

template <typename Entry> Entry entryOf(const void* object, size_t index)
{
    Entry entry;
    std::memcpy(&entry, &tableOf(object)[index], sizeof entry);
    return entry;
}

// Address of a function as a plain pointer, for comparisons.
template <typename Function> const void* addressOf(Function function)
{
    const void* address;
    std::memcpy(&address, &function, sizeof address);
    return address;
}

// A call of an imported function from inside a module goes through a
// "jmp [slot]" thunk (FF 25 and the slot's address); returns where the slot
// leads, or `code` itself when it is no such thunk.
const void* throughImportThunk(const void* code)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(code);
    if (bytes[0] != 0xFF || bytes[1] != 0x25) {
        return code;
    }
    const void* const* slot;
    std::memcpy(&slot, bytes + 2, sizeof slot);
    return *slot;
}

class PluginAbiTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(library(), nullptr) << libraryName << " did not load (error " << GetLastError() << ")";
    }

    static void* createTool()
    {
        CreateExport create = pluginExport<CreateExport>("createPlugin");
        return create != nullptr ? create() : nullptr;
    }

    static void* endTool(void* tool, unsigned flags) { return entryOf<DeletingDestructorEntry>(tool, 2)(tool, flags); }
};

TEST_F(PluginAbiTest, EveryExportIsFoundByItsName)
{
    for (const char* name : chromiraExportNames) {
        SCOPED_TRACE(name);
        EXPECT_NE(GetProcAddress(library(), name), nullptr);
    }
}

TEST_F(PluginAbiTest, TextExportsReturnTheLibrarysConstantTexts)
{
    struct Case {
        const char* exportName;
        const char* text;
    };
    const Case cases[] = {
        {"getPluginName", "Chromira"},
        {"getPluginDescription", expectedDescription},
        {"getAuthor", "<i>Ysolde Varnick, Quillfen</i>"},
        {"getHelpFile", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exportName);
        TextExport text = pluginExport<TextExport>(c.exportName);
        ASSERT_NE(text, nullptr);
        const char* first = text();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first), c.text);
        EXPECT_EQ(text(), first) << "the same pointer on every call";
    }
}

TEST_F(PluginAbiTest, ToolTableHoldsTheExportedMembersThenTheDeletingDestructor)
{
    void* tool = createTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tableOf(tool)[0], addressOf(pluginExport<ExecuteEntry>("?execute@Chromira@@UAE_NXZ")));
    EXPECT_EQ(tableOf(tool)[1], addressOf(pluginExport<IsAvailableEntry>("?isAvailable@Chromira@@UBE_NXZ")));
    EXPECT_NE(tableOf(tool)[2], nullptr);
    EXPECT_NE(tableOf(tool), pluginExport<void* const*>("??_7TalvenorPluginInterface@@6B@"))
        << "a tool's table is its own, not the interface's";
    EXPECT_EQ(endTool(tool, 1), tool);
}

TEST_F(PluginAbiTest, ToolObjectsComeFromTheLibrarysAllocator)
{
    MsizeFunction blockSize = exportOf<MsizeFunction>(GetModuleHandleA("ucrtbase.dll"), "_msize");
    ASSERT_NE(blockSize, nullptr) << "the plug-in's C runtime, ucrtbase.dll, is loaded with it";
    void* tool = createTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(blockSize(tool), sizeof(void*)) << "one word, taken from ucrtbase's heap";
    EXPECT_EQ(endTool(tool, 1), tool);
}

TEST_F(PluginAbiTest, TwoToolsRunAndEndThroughTheirTables)
{
    void* first = createTool();
    void* second = createTool();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(tableOf(first), tableOf(second));

    for (void* tool : {first, second}) {
        EXPECT_TRUE(entryOf<IsAvailableEntry>(tool, 1)(tool));
        EXPECT_FALSE(entryOf<ExecuteEntry>(tool, 0)(tool)) << "no Talvenor.exe in this process";
        EXPECT_TRUE(entryOf<IsAvailableEntry>(tool, 1)(tool)) << "still available after a failed run";
    }

    // Flags 0: the object ends, its storage stays. The second tool is
    // untouched.
    EXPECT_EQ(endTool(first, 0), first);
    EXPECT_TRUE(entryOf<IsAvailableEntry>(second, 1)(second));
    EXPECT_FALSE(entryOf<ExecuteEntry>(second, 0)(second));

    // The kept storage can hold a tool again; flags 1 then gives it back.
    ConstructorExport construct = pluginExport<ConstructorExport>("??0Chromira@@QAE@XZ");
    ASSERT_NE(construct, nullptr);
    EXPECT_EQ(construct(first), first);
    EXPECT_EQ(tableOf(first), tableOf(second));
    EXPECT_EQ(endTool(first, 1), first);

    EXPECT_TRUE(entryOf<IsAvailableEntry>(second, 1)(second));
    EXPECT_EQ(endTool(second, 1), second);
}

TEST_F(PluginAbiTest, ExportedMembersCalledDirectly)
{
    ExecuteEntry execute = pluginExport<ExecuteEntry>("?execute@Chromira@@UAE_NXZ");
    IsAvailableEntry isAvailable = pluginExport<IsAvailableEntry>("?isAvailable@Chromira@@UBE_NXZ");
    ASSERT_NE(execute, nullptr);
    ASSERT_NE(isAvailable, nullptr);
    void* tool = createTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(isAvailable(tool));
    EXPECT_FALSE(execute(tool));
    EXPECT_EQ(endTool(tool, 1), tool);
}

// Storage for one object, with guard words around it that no member may
// touch.
struct GuardedObject {
    uintptr_t before = 0xB0B0B0B0u;
    void* table = nullptr;
    uintptr_t after = 0xA0A0A0A0u;

    bool guardsIntact() const { return before == 0xB0B0B0B0u && after == 0xA0A0A0A0u; }
};

TEST_F(PluginAbiTest, ToolConstructorAndDestructorTouchOnlyTheTablePointer)
{
    ConstructorExport construct = pluginExport<ConstructorExport>("??0Chromira@@QAE@XZ");
    DestructorExport destroy = pluginExport<DestructorExport>("??1Chromira@@UAE@XZ");
    ASSERT_NE(construct, nullptr);
    ASSERT_NE(destroy, nullptr);
    void* reference = createTool();
    ASSERT_NE(reference, nullptr);

    GuardedObject object;
    EXPECT_EQ(construct(&object.table), &object.table);
    EXPECT_EQ(object.table, tableOf(reference));
    EXPECT_TRUE(object.guardsIntact());
    destroy(&object.table);
    EXPECT_TRUE(object.guardsIntact());

    EXPECT_EQ(endTool(reference, 1), reference);
}

TEST_F(PluginAbiTest, InterfaceMembersSetOrKeepTheTablePointer)
{
    ConstructorExport construct = pluginExport<ConstructorExport>("??0TalvenorPluginInterface@@QAE@XZ");
    CopyConstructorExport copyConstruct =
        pluginExport<CopyConstructorExport>("??0TalvenorPluginInterface@@QAE@ABV0@@Z");
    CopyAssignmentExport assign = pluginExport<CopyAssignmentExport>("??4TalvenorPluginInterface@@QAEAAV0@ABV0@@Z");
    void* const* interfaceTable = pluginExport<void* const*>("??_7TalvenorPluginInterface@@6B@");
    ASSERT_NE(construct, nullptr);
    ASSERT_NE(copyConstruct, nullptr);
    ASSERT_NE(assign, nullptr);
    ASSERT_NE(interfaceTable, nullptr);

    GuardedObject plain;
    EXPECT_EQ(construct(&plain.table), &plain.table);
    EXPECT_EQ(plain.table, static_cast<const void*>(interfaceTable));
    EXPECT_TRUE(plain.guardsIntact());

    void* tool = createTool();
    ASSERT_NE(tool, nullptr);
    void* const* toolTable = tableOf(tool);

    // Copying from a tool makes an interface object, not a tool.
    GuardedObject copy;
    EXPECT_EQ(copyConstruct(&copy.table, tool), &copy.table);
    EXPECT_EQ(copy.table, static_cast<const void*>(interfaceTable));
    EXPECT_TRUE(copy.guardsIntact());
    EXPECT_EQ(tableOf(tool), toolTable) << "the source is not changed";

    // Assigning an interface object to a tool leaves it a tool.
    EXPECT_EQ(assign(tool, &plain.table), tool);
    EXPECT_EQ(tableOf(tool), toolTable);
    EXPECT_TRUE(entryOf<IsAvailableEntry>(tool, 1)(tool));
    EXPECT_EQ(endTool(tool, 1), tool);
}

TEST_F(PluginAbiTest, InterfaceTableHoldsTwoEntriesForPureCalls)
{
    void* const* interfaceTable = pluginExport<void* const*>("??_7TalvenorPluginInterface@@6B@");
    ASSERT_NE(interfaceTable, nullptr);
    FARPROC purecall = GetProcAddress(GetModuleHandleA("ucrtbase.dll"), "_purecall");
    ASSERT_NE(purecall, nullptr);
    EXPECT_EQ(interfaceTable[0], interfaceTable[1]);
    EXPECT_EQ(throughImportThunk(interfaceTable[0]), addressOf(purecall))
        << "both entries lead to the runtime's handler for pure calls";
}

} // namespace
