// Chromira.dll loaded at run time, as the host loads it: LoadLibraryA with
// the path given on the program's command line, the five plain functions
// taken with GetProcAddress.
#ifndef CHROMIRA_TESTS_WIN32_MSVC_HOST_PLUGIN_LIBRARY_H
#define CHROMIRA_TESTS_WIN32_MSVC_HOST_PLUGIN_LIBRARY_H

#include "plugin_abi.h"
#include "win32_api.h"

struct PluginLibrary {
    WindowsModule* module;
    CreatePluginFunction createPlugin;
    PluginTextFunction getPluginName;
    PluginTextFunction getPluginDescription;
    PluginTextFunction getAuthor;
    PluginTextFunction getHelpFile;
    ChromiraConstructor construct; // the exported constructor
};

// The program's first argument (the library's path), or "Chromira.dll".
const char* libraryPathArgument();

// Loads the library and looks up its functions; exits with a message when
// the library or one of them is missing.
PluginLibrary loadPluginLibrary(const char* path);

#endif
