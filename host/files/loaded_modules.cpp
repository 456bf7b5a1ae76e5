/*
 * Compares file identities against a module list taken afresh on each call, so a module loaded
 * since the last call counts too.
 */
#include "host/files/loaded_modules.h"

#include "host/files/file_system.h"

namespace talvenor {

bool isLoadedModule(const std::string& path, std::string& module)
{
    FileIdentity target;
    std::string ignored;
    // A file yet to be made cannot be loaded.
    if (!fileIdentity(path, target, ignored) || !target.exists) {
        return false;
    }
    for (const std::string& loaded : loadedModules()) {
        FileIdentity identity;
        if (fileIdentity(loaded, identity, ignored) && identity.exists && identity == target) {
            module = loaded;
            return true;
        }
    }
    return false;
}

} // namespace talvenor
