// A text built in a block of fixed size, one formatted piece after another,
// never past the block and always terminated.
#ifndef CHROMIRA_PLUGIN_TEXT_BLOCK_H
#define CHROMIRA_PLUGIN_TEXT_BLOCK_H

#include <stddef.h>

#include "plugin/printf_format.h"

struct TextBlock {
    char* text;  // the block, holding a terminated text
    size_t size; // bytes in the block
    size_t used; // length of the text so far
};

// What becomes of a piece that does not fit whole with its terminator.
enum PieceOverflow {
    cutPiece, // what fits is kept: the text ends at the block's last byte
    dropPiece // the piece is left out: the text ends after the last whole one
};

// Appends a printf-formatted piece at the end of the text. True when the
// piece fit whole; false when it did not (or the format failed), the text
// then cut or ended as `overflow` says.
bool appendPiece(TextBlock* block, PieceOverflow overflow, const char* format, ...) CHROMIRA_PRINTF_FORMAT(3, 4);

#endif
