/*
 * Supplies the shared parts of the host's messages: the prefix that opens a line, and names
 * escaped and quoted.
 */
#include "host/terminal/host_message.h"

#include "host/terminal/visible_text.h"

namespace talvenor {

std::ostream& hostMessage(std::ostream& stream)
{
    return stream << hostPrefix;
}

std::string quoted(const std::string& name)
{
    return "\"" + visibleText(name) + "\"";
}

} // namespace talvenor
