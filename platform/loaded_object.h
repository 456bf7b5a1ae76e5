// Opening an object the POSIX module look-up found while iterating the
// loaded objects: between the iteration and the open, the object may have
// been unloaded and another loaded under the same path.
#ifndef CHROMIRA_PLATFORM_LOADED_OBJECT_H
#define CHROMIRA_PLATFORM_LOADED_OBJECT_H

#include <stdint.h>

// A dlopen handle of the already loaded object `path` (the main program for
// an empty path), loading nothing; null when no such object is loaded or
// when its load bias is no longer `loadBias`, the one noted while it was
// found. Give the handle back with dlclose.
void* openLoadedObject(const char* path, uintptr_t loadBias);

#endif
