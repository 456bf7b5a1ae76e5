// The host's dialogs, on the terminal.
//
// Answers are read one a line, from the terminal, from a file (--answers) or
// from standard input that is not a terminal; in the last two cases each
// answer is echoed after its prompt, as if typed, so the transcript reads
// the same. Once the input has ended every later dialog is cancelled.
//
// Buffers the plug-in hands over are hostBufferSize bytes: no answer
// longer than hostBufferSize - 1 characters is ever written into one;
// such an answer is refused and asked for again.
#ifndef TALVENOR_HOST_DIALOGS_H
#define TALVENOR_HOST_DIALOGS_H

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include "plugin/host_services.h"

namespace talvenor {

class DialogInput {
public:
    DialogInput(std::istream& in, std::ostream& out, bool echo) : in_(in), out_(out), echo_(echo) { }

    // Writes `prompt` (no line break) and reads one answer line, without its
    // line end (a carriage return before it is dropped too). False, with a
    // note on the terminal, when the input has ended.
    bool ask(const std::string& prompt, std::string& answer);

    std::ostream& out() { return out_; }

private:
    std::istream& in_;
    std::ostream& out_;
    bool echo_;
    bool ended_ = false;
};

// The value an integer dialog returns when cancelled: lowest - 1, or
// highest + 1 when lowest is the smallest int (0 when both are extremes).
int cancelledInteger(int lowest, int highest);

// Shows `prompt` (HTML-marked text rendered) and the accepted range, and asks
// until the answer is a whole number from `lowest` to `highest`. An empty
// answer or the end of input cancels (cancelledInteger). `initial` is the
// value the real dialog shows at first; here the answer is always typed.
int askInteger(DialogInput& input, const char* prompt, int lowest, int initial, int highest);

// Asks for a text, offering `initial`: an empty answer takes it. Returns 1
// with the text in `answer` (a hostBufferSize block), or 0, leaving the
// block untouched, at the end of input.
int askText(DialogInput& input, const char* prompt, const char* initial, char* answer);

// Asks `question` with [y/N]: 1 for y or yes, 0 for n, no, an empty answer
// or the end of input; asks again on anything else.
int askYesNo(DialogInput& input, const char* question);

// Asks for the name of a file to save to. The folder and filter offered are
// shown, and that the file is written as PLY. A relative name is taken from
// the folder shown, as a file dialog does (from the current folder when none
// is shown). Returns 1 with the name, so completed, in `fileName` (a
// hostBufferSize block; a name that would not fit is asked for again), or 0
// when cancelled by an empty answer or the end of input.
int askSaveFileName(DialogInput& input, const char* title, const char* folder, const char* filter, char* fileName);

} // namespace talvenor

#endif
