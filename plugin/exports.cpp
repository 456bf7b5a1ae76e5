/*
 * Gives the host a fresh tool object per createPlugin call and hands out its texts as pointers to
 * storage the module keeps, so callers must not free them.
 */
#include "plugin/exports.h"

#include "plugin/chromira.h"
#include "plugin/function_catalogue.h"

namespace {
const char pluginName[] = "Chromira";
const char authorText[] = "<i>Ysolde Varnick, Quillfen</i>";
const char helpFileText[] = "";
} // namespace

TalvenorPluginInterface* createPlugin()
{
    return new Chromira;
}

const char* getPluginName()
{
    return pluginName;
}

const char* getPluginDescription()
{
    return pluginDescription;
}

const char* getAuthor()
{
    return authorText;
}

const char* getHelpFile()
{
    return helpFileText;
}
