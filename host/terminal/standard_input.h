// Whether a person answers on standard input.
#ifndef TALVENOR_HOST_TERMINAL_STANDARD_INPUT_H
#define TALVENOR_HOST_TERMINAL_STANDARD_INPUT_H

namespace talvenor {

// True when standard input is an interactive terminal.
bool standardInputIsTerminal();

} // namespace talvenor

#endif
