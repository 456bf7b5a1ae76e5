// The abstract plug-in interface through which Talvenor uses a tool object.
//
// An interface object is its table pointer alone. The table has exactly two
// entries, in this order: execute, isAvailable. There is no destructor in the
// interface's table; a tool class adds its own (see chromira.h).
#ifndef CHROMIRA_PLUGIN_PLUGIN_INTERFACE_H
#define CHROMIRA_PLUGIN_PLUGIN_INTERFACE_H

#include "plugin/export_macro.h"

class CHROMIRA_EXPORT TalvenorPluginInterface {
public:
    // Declared explicitly (and defined out of line, so that they are emitted
    // and exported) so that no move members appear in the export list.
    TalvenorPluginInterface();
    // Makes an interface object; reads nothing from the source.
    TalvenorPluginInterface(const TalvenorPluginInterface& other);
    // Changes nothing, not even the table pointer, and returns the target.
    TalvenorPluginInterface& operator=(const TalvenorPluginInterface& other);

    // Entry 0: one run of the tool; false when the run could not begin.
    virtual bool execute() = 0;
    // Entry 1: whether the tool is available.
    virtual bool isAvailable() const = 0;
};

#endif
