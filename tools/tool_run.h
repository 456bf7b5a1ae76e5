// One run of the tool: bind the host, check for a volume document and a
// surface, fetch the surface header, show the menu and run the chosen
// function.
#ifndef CHROMIRA_TOOLS_TOOL_RUN_H
#define CHROMIRA_TOOLS_TOOL_RUN_H

#include "plugin/host_binding.h"

// Fills HostFunctions for this run; false when the host cannot be bound.
typedef bool (*HostBinder)();

// The whole run behind Chromira::execute, which passes bindHost; tests pass
// a binder of their own. False when the run cannot begin (no host, a host
// function the tool calls is missing, no volume document, or a record of the
// run cannot be allocated); true otherwise, whatever the user chose.
bool runTool(HostBinder bind);

#endif
