// The hexadecimal colour converter: the dialog and the conversion it uses.
#ifndef CHROMIRA_TOOLS_HEX_COLOR_H
#define CHROMIRA_TOOLS_HEX_COLOR_H

#include <stdint.h>

// The colour number of a hexadecimal text. Characters are weighed from the
// right, position k by 16^k in double precision; only '0'-'9' and 'A'-'F'
// are digits, but every character takes a position. Each partial sum is
// rounded as a double, truncated to 64 bits and kept to its low 32 bits
// (0 once the double sum reaches 2^63). Never fails.
int32_t parseHexColor(const char* text);

// Asks the user for a colour code, logs the text and its decimal value, and
// stores the value in *color. False, with *color left as it was, when the
// user cancelled (nothing is logged) or the answer buffer cannot be
// allocated (the host is not asked, and the log says there was not enough
// memory). Shared by hexColorDialog and the vertex painter, which must know
// whether a value was entered.
bool askHexColor(int32_t* color);

// The converter function of the tool: askHexColor, returning the value, or 0
// when the user cancelled.
int32_t hexColorDialog();

#endif
