// Blocks and texts that a run hands to the host or to one of its functions
// and never gives back: the host may hold on to what it was given for as long
// as the library is loaded, so nothing here is released by the plug-in.
#ifndef CHROMIRA_TOOLS_KEPT_TEXT_H
#define CHROMIRA_TOOLS_KEPT_TEXT_H

#include <stdarg.h>
#include <stddef.h>

#include "plugin/printf_format.h"

// A zero-filled block of `size` bytes that is never released; null when the
// heap cannot supply it. Zero-filled so that a buffer the host leaves
// unwritten reads as an empty text and a record it leaves unfilled as zeros.
void* allocateKeptBlock(size_t size);

// A new text printed from `format`, sized to fit whatever the arguments
// print, never released; null when the text cannot be printed or allocated.
char* formatKeptText(const char* format, ...) CHROMIRA_PRINTF_FORMAT(1, 2);
char* vformatKeptText(const char* format, va_list args);

// Prints one line into a kept text and passes it to tvLogText. When the text
// cannot be allocated the line is dropped; nothing else can be reported then.
void logKeptText(const char* format, ...) CHROMIRA_PRINTF_FORMAT(1, 2);

#endif
