// The platform's module services: find a module that is already loaded in
// the process by its file name, and a function it exports by name. Nothing
// here loads a module.
#ifndef CHROMIRA_PLATFORM_MODULE_LOOKUP_H
#define CHROMIRA_PLATFORM_MODULE_LOOKUP_H

// Any exported function, before it is cast to its real type.
typedef void (*ModuleFunction)();

// The loaded module whose file name (the last component of its path) is
// `fileName`, or null when none is loaded. Give the result back with
// releaseModule once the look-ups are done.
void* findLoadedModule(const char* fileName);

// The function `name` exported by `module`, or null.
ModuleFunction findModuleFunction(void* module, const char* name);

// Gives back whatever reference findLoadedModule took (nothing on Windows).
void releaseModule(void* module);

#endif
