// A client linked against Chromira.dll's import library (Chromira.lib) that
// uses the thirteen exports as exports: the classes declared with
// __declspec(dllimport) as the library's own header declares them, a
// Chromira on the stack, execute and isAvailable called directly and through
// the table, the interface's constructors and copy assignment from a class
// of the client's own, the interface's table imported as data, and the
// destructor at scope end. The program is named Talvenor.exe and exports the
// host functions, so the tool's runs reach it.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "checks.h"
#include "chromira_expectations.h"
#include "scripted_host.h"
#include "pe_imports.h"
#include "runtime_support.h"
#include "win32_api.h"

class __declspec(dllimport) TalvenorPluginInterface {
public:
    TalvenorPluginInterface();
    TalvenorPluginInterface(const TalvenorPluginInterface& other);
    TalvenorPluginInterface& operator=(const TalvenorPluginInterface& other);

    virtual bool execute() = 0;
    virtual bool isAvailable() const = 0;
};

class Chromira : public TalvenorPluginInterface {
public:
    __declspec(dllimport) Chromira();
    __declspec(dllimport) virtual ~Chromira();
    __declspec(dllimport) bool execute() override;
    __declspec(dllimport) bool isAvailable() const override;
};

extern "C" {
__declspec(dllimport) TalvenorPluginInterface* createPlugin();
__declspec(dllimport) const char* getPluginName();
__declspec(dllimport) const char* getPluginDescription();
__declspec(dllimport) const char* getAuthor();
__declspec(dllimport) const char* getHelpFile();
}

// The interface's table, exported as data, declared under its decorated
// name.
extern __declspec(dllimport) void* const interfaceTable[2] __asm__("??_7TalvenorPluginInterface@@6B@");

// Import table slots, named as the import library names them: each holds
// the address of the export in the loaded library.
extern void* const interfaceConstructorImport __asm__("__imp_??0TalvenorPluginInterface@@QAE@XZ");
extern void* const chromiraExecuteImport __asm__("__imp_?execute@Chromira@@UAE_NXZ");
extern void* const chromiraIsAvailableImport __asm__("__imp_?isAvailable@Chromira@@UBE_NXZ");

namespace {

// A tool class of the client's own on the library's interface.
class ClientTool : public TalvenorPluginInterface {
public:
    ClientTool() = default;
    ClientTool(const TalvenorPluginInterface& source) : TalvenorPluginInterface(source) { }
    ClientTool& operator=(const TalvenorPluginInterface& source)
    {
        TalvenorPluginInterface::operator=(source);
        return *this;
    }

    bool execute() override { return ++runs > 0; }
    bool isAvailable() const override { return false; }

    int runs = 0;
};

void* const* tableOf(const void* object)
{
    return *static_cast<void* const* const*>(object);
}

// Calls through the table: the compiler cannot see the object's type here.
__declspec(noinline) bool executeThroughTable(TalvenorPluginInterface* tool)
{
    return tool->execute();
}
__declspec(noinline) bool isAvailableThroughTable(const TalvenorPluginInterface* tool)
{
    return tool->isAvailable();
}

// A call from inside a module to an imported function goes through a
// "jmp [slot]" thunk (FF 25 and the slot's address): where the slot leads,
// or `code` itself when it is no such thunk.
const void* throughImportThunk(const void* code)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(code);
    if (bytes[0] != 0xFF || bytes[1] != 0x25) {
        return code;
    }
    const void* const* slot;
    memcpy(&slot, bytes + 2, sizeof slot);
    return *slot;
}

const char* const hexRun[] = {"4", "FF"};
const char* const hexLog = "\nChromira> Started...\n"
                           "The color entered in hexadecimal format is: FF\n"
                           "The corresponding decimal value is: 255\n";

void checkPlainFunctions()
{
    checks::begin("the plain functions, imported");
    CHECK_TEXT(getPluginName(), "Chromira");
    CHECK_TEXT(getAuthor(), "<i>Ysolde Varnick, Quillfen</i>");
    CHECK_TEXT(getHelpFile(), "");
    CHECK(getPluginDescription() != nullptr && getPluginDescription() == getPluginDescription());
}

void checkChromiraOnTheStack()
{
    checks::begin("a Chromira on the client's stack, made by the exported constructor");
    Chromira tool;
    TalvenorPluginInterface* asInterface = &tool;
    CHECK(static_cast<void*>(asInterface) == static_cast<void*>(&tool));
    CHECK(tableOf(&tool)[0] == chromiraExecuteImport);
    CHECK(tableOf(&tool)[1] == chromiraIsAvailableImport);
    CHECK(static_cast<const void*>(tableOf(&tool)) != static_cast<const void*>(interfaceTable));

    printf("  called directly\n");
    CHECK(tool.Chromira::isAvailable());
    host::resetRecord();
    host::setScript(hexRun);
    CHECK(tool.Chromira::execute());
    CHECK_TEXT(host::record().log, hexLog);

    printf("  called through the table\n");
    CHECK(isAvailableThroughTable(&tool));
    host::resetRecord();
    host::setScript(hexRun);
    CHECK(executeThroughTable(&tool));
    CHECK_TEXT(host::record().log, hexLog);
    CHECK_NUMBER(host::answersLeft(), 0);
    // The exported destructor runs here, at scope end.
}

void checkInterfaceMembers()
{
    checks::begin("the interface's constructors and copy assignment from a class of the client's own");
    ClientTool mine;
    CHECK(!isAvailableThroughTable(&mine));
    CHECK(executeThroughTable(&mine));
    CHECK_NUMBER(mine.runs, 1);

    Chromira tool;
    void* const* toolTable = tableOf(&tool);
    printf("  copy construction from a tool makes a client tool, reading nothing\n");
    ClientTool copy(tool);
    CHECK(tableOf(&copy) == tableOf(&mine));
    CHECK_NUMBER(copy.runs, 0);
    CHECK(tableOf(&tool) == toolTable);

    printf("  copy assignment keeps each object's table\n");
    static_cast<TalvenorPluginInterface&>(tool) = mine;
    CHECK(tableOf(&tool) == toolTable);
    CHECK(isAvailableThroughTable(&tool));
    copy = tool;
    CHECK(tableOf(&copy) == tableOf(&mine));
    CHECK(!isAvailableThroughTable(&copy));

    printf("  the default constructor leaves the interface's own table\n");
    void* storage[2] = {nullptr, reinterpret_cast<void*>(0xA0A0A0A0u)};
    typedef void*(__thiscall * Constructor)(void* self);
    Constructor construct;
    memcpy(&construct, &interfaceConstructorImport, sizeof construct);
    CHECK(construct(storage) == storage);
    CHECK(storage[0] == static_cast<const void*>(interfaceTable));
    CHECK(storage[1] == reinterpret_cast<void*>(0xA0A0A0A0u));
}

void checkInterfaceTable()
{
    checks::begin("the interface's table, imported as data");
    void* const* table = interfaceTable;
    WindowsProcedure purecall = GetProcAddress(GetModuleHandleA("ucrtbase.dll"), "_purecall");
    CHECK(purecall != nullptr);
    CHECK(table[0] == table[1]);
    CHECK(throughImportThunk(table[0]) == reinterpret_cast<const void*>(purecall));
}

struct ImportedNames {
    const char* names[16];
    int count;
};

void noteImport(const char* name, void**, void* context)
{
    ImportedNames* imported = static_cast<ImportedNames*>(context);
    if (imported->count < 16) {
        imported->names[imported->count++] = name;
    }
}

void checkImportTable()
{
    checks::begin("the program imports the thirteen exports from Chromira.dll, as it uses them");
    ImportedNames imported = {{}, 0};
    CHECK(pe_imports::forEach(GetModuleHandleA(nullptr), "Chromira.dll", noteImport, &imported));
    for (const char* name : chromiraExportNames) {
        bool found = false;
        for (int i = 0; i < imported.count; ++i) {
            found = found || strcmp(imported.names[i], name) == 0;
        }
        if (!CHECK(found)) {
            printf("  not imported: %s\n", name);
        }
    }
    CHECK_NUMBER(imported.count, 13);
}

void checkCreatedTool()
{
    checks::begin("a tool from createPlugin has the same table as one on the stack");
    TalvenorPluginInterface* created = createPlugin();
    Chromira onStack;
    CHECK(created != nullptr && tableOf(created) == tableOf(&onStack));
    // Ended through its table's third entry, with flags 1.
    typedef void*(__thiscall * DeletingDestructor)(void* self, unsigned flags);
    DeletingDestructor end;
    memcpy(&end, &tableOf(created)[2], sizeof end);
    CHECK(end(created, 1) == created);
}

} // namespace

extern "C" void __cdecl hostStart()
{
    reportUnhandledExceptions();
    host::serve();
    checkPlainFunctions();
    checkChromiraOnTheStack();
    checkInterfaceMembers();
    checkInterfaceTable();
    checkImportTable();
    checkCreatedTool();
    checks::finish("Talvenor.exe, linked against Chromira.lib");
}
