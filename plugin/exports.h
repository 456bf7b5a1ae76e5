// The plain functions the host calls by their undecorated names.
//
// Every text returned belongs to the library and stays valid and unchanged
// while the library is loaded; each function returns the same pointer on every
// call.
#ifndef CHROMIRA_PLUGIN_EXPORTS_H
#define CHROMIRA_PLUGIN_EXPORTS_H

#include "plugin/export_macro.h"
#include "plugin/plugin_interface.h"

extern "C" {

// A new tool object, owned by the caller and ended through the third entry of
// its table; null when the library's allocator cannot supply it.
CHROMIRA_EXPORT TalvenorPluginInterface* createPlugin();
// "Chromira".
CHROMIRA_EXPORT const char* getPluginName();
// The numbered list of the tool's functions, in HTML form; never null.
CHROMIRA_EXPORT const char* getPluginDescription();
// The author, as an HTML-marked italic line.
CHROMIRA_EXPORT const char* getAuthor();
// An empty text (not null): the plug-in has no help file.
CHROMIRA_EXPORT const char* getHelpFile();
}

#endif
