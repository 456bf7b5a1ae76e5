/*
 * Appends formatted pieces to a fixed block, keeping `used` on the terminator so that the next
 * piece overwrites it.
 */
#include "plugin/text_block.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

bool appendPiece(TextBlock* block, PieceOverflow overflow, const char* format, ...)
{
    // With one byte left only the terminator fits, so even an empty piece is refused.
    if (block->used + 1 >= block->size) {
        return false;
    }
    size_t room = block->size - block->used;
    va_list args;
    va_start(args, format);
    int length = vsnprintf(block->text + block->used, room, format, args);
    va_end(args);
    if (length >= 0 && static_cast<size_t>(length) < room) {
        block->used += static_cast<size_t>(length);
        return true;
    }
    if (overflow == cutPiece && length >= 0) {
        block->used = block->size - 1;
    } else {
        block->text[block->used] = '\0';
    }
    return false;
}
