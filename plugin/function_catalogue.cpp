/*
 * Holds the tool's function ids and their display names, and formats them into a numbered list in
 * a heap block. The same builder serves the description, which the initialisers at the end of the
 * file create while the library loads.
 */
#include "plugin/function_catalogue.h"

#include <stdlib.h>
#include <string.h>

#include "plugin/text_block.h"

const int32_t functionIds[] = {ChangeVertexColors, PrintHeader, PrintColorRange, HexToDecimal, WriteHeaderFile};
// 20 bytes / 4 bytes = 5, a compile-time constant, so it is already set when the initialiser of
// functionListText reads it.
const int32_t functionCount = static_cast<int32_t>(sizeof functionIds / sizeof functionIds[0]);

const char* functionName(int32_t id)
{
    // A function added to functionIds needs a case here too, or the list shows it as "Unknown
    // function".
    switch (id) {
    case ChangeVertexColors:
        return "Change colors of vertices";
    case PrintHeader:
        return "Print the header information of the current surface to the Log tab";
    case PrintColorRange:
        return "Print a range of color values of the current surface to the Log tab";
    case HexToDecimal:
        return "Hexadecimal to decimal converter for HTML color codes";
    case WriteHeaderFile:
        return "Write header information of current surface to a text file";
    default:
        return "Unknown function";
    }
}

char* buildFunctionList(const char* header, const int32_t* ids, int32_t count, bool html, const char* trailer)
{
    char* block = static_cast<char*>(malloc(functionListBlockSize));
    if (block == nullptr) {
        return nullptr;
    }
    block[0] = '\0';
    // What does not fit is cut off at the block's end.
    TextBlock text = {block, functionListBlockSize, 0};
    const char* separator = html ? "<BR>" : "\n";
    appendPiece(&text, cutPiece, "%s%s", header ? header : "", html ? "<P>" : "\n\n");
    // Positions start at 1 and array indexes at 0: position 3 reads ids[2], PrintColorRange, and
    // its line begins "3: Print a range".
    for (int32_t position = 1; position <= count; ++position) {
        appendPiece(
            &text, cutPiece, "%d: %s %s", static_cast<int>(position), functionName(ids[position - 1]), separator);
    }
    appendPiece(&text, cutPiece, "%s", trailer ? trailer : "");
    return block;
}

// The two load-time initialisations, in this order (one translation unit
// keeps the order fixed): build the list, then publish it as the description.
char* functionListText =
    buildFunctionList("This Chromira provides the following functions:", functionIds, functionCount, true, "<BR>");
const char* pluginDescription = functionListText != nullptr ? functionListText : "";
