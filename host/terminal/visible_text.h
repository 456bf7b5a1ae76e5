// Text shown on the terminal that cannot drive it: answers read from a file
// and texts a plug-in hands over may hold escape sequences, which are
// written visibly instead (as \x1B), never raw.
#ifndef TALVENOR_HOST_TERMINAL_VISIBLE_TEXT_H
#define TALVENOR_HOST_TERMINAL_VISIBLE_TEXT_H

#include <string>

namespace talvenor {

// `text` with every control character (C0, DEL, and C1 in UTF-8) and every
// byte that is not part of well-formed UTF-8 (RFC 3629: an overlong form, a
// surrogate, a code point past U+10FFFF are not) written as \xNN (a tab as
// \t), and the invisible format characters that hide or reorder text
// (U+FEFF, U+202A to U+202E, U+2066 to U+2069) as \u{FEFF}, for a text
// shown on one line, such as an echoed answer. Other text is kept as it is.
std::string visibleText(const std::string& text);

// The same for a text shown as it is laid out: line feeds and tabs are kept.
std::string terminalText(const std::string& text);

} // namespace talvenor

#endif
