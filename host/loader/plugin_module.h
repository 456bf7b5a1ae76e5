// Loading the plug-in's module and finding the functions it exports.
#ifndef TALVENOR_HOST_LOADER_PLUGIN_MODULE_H
#define TALVENOR_HOST_LOADER_PLUGIN_MODULE_H

#include <string>

namespace talvenor {

// File name of the Chromira module beside the program on this platform.
extern const char* const defaultPluginFileName;

// Any exported function, before it is cast to its real type.
typedef void (*ModuleFunction)();

// A loaded module. It stays loaded until the program ends, as in the real
// host: nothing of a plug-in's own runs at unload, and tools may outlive
// their last use.
struct PluginModule {
    void* handle = nullptr;
};

// Loads the module at `path`. On failure returns false and puts the system's
// reason into `error`. A relative path, a bare file name included, is taken
// from the current folder, not from the system's library search path.
bool loadPluginModule(const std::string& path, PluginModule& module, std::string& error);

// The function `name` the module exports, or null.
ModuleFunction findPluginFunction(const PluginModule& module, const char* name);

} // namespace talvenor

#endif
