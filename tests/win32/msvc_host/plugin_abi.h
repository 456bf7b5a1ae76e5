// Chromira.dll as a host built with Microsoft's compiler declares it: the
// five plain functions, and the plug-in interface with execute and
// isAvailable, to which the host adds a virtual destructor, the third entry
// of a tool's table, so that `delete tool` ends a tool through the library.
#ifndef CHROMIRA_TESTS_WIN32_MSVC_HOST_PLUGIN_ABI_H
#define CHROMIRA_TESTS_WIN32_MSVC_HOST_PLUGIN_ABI_H

class TalvenorPluginInterface {
public:
    virtual bool execute() = 0;
    virtual bool isAvailable() const = 0;
    virtual ~TalvenorPluginInterface();
};

typedef TalvenorPluginInterface* (*CreatePluginFunction)();
typedef const char* (*PluginTextFunction)();

// The exported constructor of Chromira, called on storage of the caller's.
typedef void*(__thiscall* ChromiraConstructor)(void* storage);
// The third table entry as the table holds it: the deleting destructor.
typedef void*(__thiscall* DeletingDestructor)(void* self, unsigned flags);

#endif
