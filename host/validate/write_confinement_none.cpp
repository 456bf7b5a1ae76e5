// Systems without a confinement the validator can use (Windows, wine's
// processes included): the plug-in watch's import slots are all there is.
#include "host/validate/write_confinement.h"

namespace talvenor {

bool confineWrites(const std::filesystem::path&, std::string& why)
{
    why = "this system offers the validator no confinement of a process's writes";
    return false;
}

} // namespace talvenor
