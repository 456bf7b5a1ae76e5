// The catalogue of the tool's five functions and the numbered list text built
// from it: once at load time for the plug-in description, and once per run
// for the menu.
#ifndef CHROMIRA_PLUGIN_FUNCTION_CATALOGUE_H
#define CHROMIRA_PLUGIN_FUNCTION_CATALOGUE_H

#include <stddef.h>
#include <stdint.h>

// The ids of the tool's functions. The number a user picks from the menu is
// taken as the id, which holds because functionIds lists them in id order.
enum ToolFunction : int32_t {
    ChangeVertexColors = 1,
    PrintHeader = 2,
    PrintColorRange = 3,
    HexToDecimal = 4,
    WriteHeaderFile = 5,
};

// The functions offered, in the order they are shown.
extern const int32_t functionIds[];
// The number of entries in functionIds (5).
extern const int32_t functionCount;

// Size of every block buildFunctionList returns.
constexpr size_t functionListBlockSize = 0x10000;

// The display name of an id; "Unknown function" for ids outside 1 to 5.
// Never null; the text belongs to the library.
const char* functionName(int32_t id);

// Builds "header<P>1: name <BR>2: name <BR>...trailer" (HTML form) or
// "header\n\n1: name \n2: name \n...trailer" (plain form), numbering entries by
// position from 1. A count of zero or less lists nothing. The result is a new
// block of functionListBlockSize bytes from the library's heap, owned by the
// caller; a text that would not fit is cut at the end of the block. Null when
// the block cannot be allocated. A null header or trailer counts as empty.
char* buildFunctionList(const char* header, const int32_t* ids, int32_t count, bool html, const char* trailer);

// The description built at load time, and the pointer getPluginDescription
// returns. Both hold the same text once the library is loaded; they are never
// set again and never released. Should the list block not be available at
// load time, functionListText stays null and pluginDescription is an empty
// text, so the description is never null.
extern char* functionListText;
extern const char* pluginDescription;

#endif
