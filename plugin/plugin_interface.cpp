/*
 * Copying or assigning an interface object transfers nothing, since the class has no data members.
 */
#include "plugin/plugin_interface.h"

TalvenorPluginInterface::TalvenorPluginInterface() = default;

TalvenorPluginInterface::TalvenorPluginInterface(const TalvenorPluginInterface&)
{
}

TalvenorPluginInterface& TalvenorPluginInterface::operator=(const TalvenorPluginInterface&)
{
    return *this;
}
