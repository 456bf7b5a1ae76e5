#include "host/terminal/host_message.h"

namespace talvenor {

std::ostream& hostMessage(std::ostream& stream)
{
    return stream << hostPrefix;
}

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

} // namespace talvenor
