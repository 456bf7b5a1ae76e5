// The plug-in's HTML-marked texts (description, author, menu prompt) as
// plain terminal text.
#ifndef TALVENOR_HOST_TERMINAL_HTML_TEXT_H
#define TALVENOR_HOST_TERMINAL_HTML_TEXT_H

#include <string>

namespace talvenor {

// <P> becomes a blank line and <BR> (also <br/>) a line break; <i>, </i>
// and </P> are dropped, their content kept. Tags are matched without regard
// to case; anything else, other tags included, is kept as it is. Blanks at
// the end of a line and line breaks at the end of the text are removed.
std::string htmlToText(const std::string& html);

} // namespace talvenor

#endif
