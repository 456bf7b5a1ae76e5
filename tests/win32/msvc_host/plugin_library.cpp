/*
 * Takes the library's path from the raw command line, loads the module and fills a PluginLibrary
 * with the addresses of its functions. A failed load and a failed lookup both print a message and
 * exit with code 2, so a PluginLibrary that is returned has no null member. The path comes back as
 * a literal or in a static buffer, which a second call overwrites.
 */
#include "plugin_library.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

template <typename Function> Function lookUp(WindowsModule* module, const char* name)
{
    WindowsProcedure procedure = GetProcAddress(module, name);
    if (procedure == nullptr) {
        printf("Chromira.dll does not export %s\n", name);
        exit(2);
    }
    Function function;
    static_assert(sizeof function == sizeof procedure, "function pointers of one size");
    memcpy(&function, &procedure, sizeof function);
    return function;
}

} // namespace

const char* libraryPathArgument()
{
    static char path[1024];
    const char* p = GetCommandLineA();
    // The program's own name, quoted or not.
    if (*p == '"') {
        p = strchr(p + 1, '"');
        // An unclosed quote leaves nothing to parse, so the default name is used.
        p = p != nullptr ? p + 1 : "";
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') {
            ++p;
        }
    }
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p == '\0') {
        return "Chromira.dll";
    }
    char end = ' ';
    if (*p == '"') {
        end = '"';
        ++p;
    }
    size_t length = 0;
    // Stops one short of the buffer to leave room for the terminator; a path over 1023 characters
    // is cut.
    while (p[length] != '\0' && p[length] != end && length + 1 < sizeof path) {
        path[length] = p[length];
        ++length;
    }
    path[length] = '\0';
    return path;
}

PluginLibrary loadPluginLibrary(const char* path)
{
    PluginLibrary library;
    library.module = LoadLibraryA(path);
    if (library.module == nullptr) {
        printf("%s did not load (error %lu)\n", path, GetLastError());
        exit(2);
    }
    library.createPlugin = lookUp<CreatePluginFunction>(library.module, "createPlugin");
    library.getPluginName = lookUp<PluginTextFunction>(library.module, "getPluginName");
    library.getPluginDescription = lookUp<PluginTextFunction>(library.module, "getPluginDescription");
    library.getAuthor = lookUp<PluginTextFunction>(library.module, "getAuthor");
    library.getHelpFile = lookUp<PluginTextFunction>(library.module, "getHelpFile");
    library.construct = lookUp<ChromiraConstructor>(library.module, "??0Chromira@@QAE@XZ");
    return library;
}
