// The platform's module services: find a module that is already loaded in
// the process by its file name, and a function it exports by name. Nothing
// here loads a module.
#ifndef CHROMIRA_PLATFORM_MODULE_LOOKUP_H
#define CHROMIRA_PLATFORM_MODULE_LOOKUP_H

// Any exported function, before it is cast to its real type.
typedef void (*ModuleFunction)();

// The loaded module whose file name (the last component of its path) is
// `fileName`, or null when none is loaded. On POSIX the main program also
// goes by the name it was started under (the last component of argv[0]). Give the result back with
// releaseModule once the look-ups are done. At most maxHeldModules results
// can be held at a time; beyond that the result is null until one is given
// back (on Windows a result holds nothing and there is no limit).
void* findLoadedModule(const char* fileName);

// How many results of findLoadedModule can be held at once.
const int maxHeldModules = 16;

// The function `name` that `module` itself exports, or null. A function
// only reachable through the module's dependencies does not count.
ModuleFunction findModuleFunction(void* module, const char* name);

// Gives back whatever reference findLoadedModule took (nothing on Windows).
void releaseModule(void* module);

#endif
