// The files mapped into the running program: its own file, the C and C++
// run-time libraries, libm, libgcc_s, the dynamic loader and every module
// loaded since (the plug-in and what it needs). Writing over one, or
// emptying it, would make the program fail (natively it dies of SIGBUS the
// moment it touches a page of a shortened library) and the next start fail
// too, so no output of the host may be one.
#ifndef TALVENOR_HOST_FILES_LOADED_MODULES_H
#define TALVENOR_HOST_FILES_LOADED_MODULES_H

#include <string>
#include <vector>

namespace talvenor {

// The paths of the modules loaded now, as the system names them (natively
// from dl_iterate_phdr, on Windows the process's module list).
std::vector<std::string> loadedModules();

// The loaded module that `path` is, however it is spelled (the same file,
// host/files/file_system.h's identities): true with its name in `module`.
bool isLoadedModule(const std::string& path, std::string& module);

} // namespace talvenor

#endif
