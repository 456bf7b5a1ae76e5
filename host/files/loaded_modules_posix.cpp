#include "host/files/loaded_modules.h"

#include <link.h>

namespace talvenor {

namespace {

int addModule(struct dl_phdr_info* info, size_t, void* data)
{
    // The program itself comes with an empty name, the kernel's vDSO with a
    // name that is no file; the identity check passes over such names.
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
        static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
    }
    return 0;
}

} // namespace

std::vector<std::string> loadedModules()
{
    std::vector<std::string> modules;
    dl_iterate_phdr(addModule, &modules);
    return modules;
}

} // namespace talvenor
