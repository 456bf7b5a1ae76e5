// The host's dialogs, on the terminal.
//
// Answers are read one a line, from the terminal, from a file (--answers) or
// from standard input that is not a terminal. The last two are scripted
// sessions: each answer is echoed after its prompt, as if typed, so the
// transcript reads the same, and a refused answer ends the session (a
// script that went out of step must not go on answering other questions).
// At a terminal a refused answer is asked for again. Once the input has
// ended, or a scripted session has ended, every later dialog is cancelled.
// A script that ends inside a run (after an answer of that run, before
// another) is out of step as well and ends the session so; one that ends
// before a run's first answer ends it normally.
//
// Every answer is read the same way: a UTF-8 byte-order mark at the start of
// the input is skipped, the line end (LF or CR LF) is dropped, and blanks
// (spaces and tabs) at both ends are trimmed. A line is at most
// longestAnswerLine bytes; a longer one is refused as a whole. The echo
// shows the answer as it was used, control characters written visibly
// (visibleText, host/terminal/visible_text.h), never raw to the terminal; so are the
// plug-in's prompts (terminalText).
//
// Buffers the plug-in hands over are hostBufferSize bytes: no answer
// longer than hostBufferSize - 1 characters is ever written into one;
// such an answer is refused.
#ifndef TALVENOR_HOST_TERMINAL_DIALOGS_H
#define TALVENOR_HOST_TERMINAL_DIALOGS_H

#include <cstddef>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string>
#include <utility>

#include "plugin/host_services.h"

namespace talvenor {

// The longest answer line read, in bytes, line end excluded.
constexpr size_t longestAnswerLine = 64 * 1024;

class DialogInput {
public:
    // `scripted`: the answers come from a file or a pipe, named `source` in
    // messages ("\"answers.txt\"", "standard input"); a refused answer is
    // then reported on `problems` (default: `out`) with its line number.
    DialogInput(std::istream& in, std::ostream& out, bool scripted, std::string source = "answers",
        std::ostream* problems = nullptr)
        : in_(in), out_(out), problems_(problems != nullptr ? *problems : out), scripted_(scripted),
          source_(std::move(source))
    {
    }

    // Writes `prompt` (no line break) and reads one answer line, read and
    // trimmed as said above. False, with a note on the terminal, when the
    // input or the session has ended, or when a scripted line is too long
    // (which ends the session as refuse does).
    // `dialog` names the dialog for a script that ends before its answer
    // ("the save dialog").
    bool ask(const std::string& prompt, std::string& answer, const char* dialog = "the dialog");

    // Marks the start of run `run` of execute, and its end (run 0): the end
    // of a script is out of step only within a run.
    void beginRun(int run)
    {
        run_ = run;
        answersInRun_ = 0;
    }

    // True once the input has ended (or cannot be read, or the session has
    // ended at a refused answer): no dialog will be answered any more.
    bool inputEnded() const { return ended_; }

    // Answers read from `file` (standard input's stdin) are also checked
    // for read errors there, which its stream reports as an end of input.
    // `closedReason`, when not empty, is why the input cannot be read at
    // all (a closed descriptor, replaced by an empty one at start-up).
    void readErrorsOf(std::FILE* file, std::string closedReason = std::string())
    {
        errorSource_ = file;
        if (!closedReason.empty()) {
            readError_ = std::move(closedReason);
        }
    }

    // Refuses the answer just read, showing `why`. At a terminal returns
    // true: ask again. In a scripted session reports the line and ends the
    // session: returns false, and the dialog cancels.
    bool refuse(const std::string& why);

    // True once a scripted session has ended at a refused answer, or at
    // answers that cannot be read (which is reported as such).
    bool scriptRefused() const { return scriptRefused_; }

    std::ostream& out() { return out_; }

private:
    // One raw line without its line end; false at the end of the input, or
    // when it cannot be read (readError_ then says why). Sets `tooLong`
    // (and reads over the rest, keeping none of it) for a line past the
    // bound.
    bool readLine(std::string& line, bool& tooLong);

    std::istream& in_;
    std::ostream& out_;
    std::ostream& problems_;
    bool scripted_;
    std::string source_;
    unsigned long lineNumber_ = 0;
    bool ended_ = false;
    bool scriptRefused_ = false;
    std::string readError_; // why the input cannot be read, once it cannot
    std::FILE* errorSource_ = nullptr;
    int run_ = 0;
    unsigned long answersInRun_ = 0;
};

// The value an integer dialog returns when cancelled: lowest - 1, or
// highest + 1 when lowest is the smallest int (0 when both are extremes).
int cancelledInteger(int lowest, int highest);

// Shows `prompt` (HTML-marked text rendered) and the accepted range, and
// takes an answer that is a whole number from `lowest` to `highest`,
// refusing others. An empty answer or the end of input cancels
// (cancelledInteger). `initial` is the
// value the real dialog shows at first; here the answer is always typed.
int askInteger(DialogInput& input, const char* prompt, int lowest, int initial, int highest);

// Asks for a text, offering `initial`: an empty answer takes it. Returns 1
// with the text in `answer` (a hostBufferSize block), or 0, leaving the
// block untouched, at the end of input.
int askText(DialogInput& input, const char* prompt, const char* initial, char* answer);

// Asks `question` with [y/N]: 1 for y or yes, 0 for n, no, an empty answer
// or the end of input; refuses anything else.
int askYesNo(DialogInput& input, const char* question);

// Asks for the name of a file to save to. The folder and filter offered are
// shown, and which format each name is written in. A relative name is taken from
// the folder shown, as a file dialog does (from the current folder when none
// is shown). Returns 1 with the name, so completed, in `fileName` (a
// hostBufferSize block; a name that would not fit is asked for again), or 0
// when cancelled by an empty answer or the end of input.
int askSaveFileName(DialogInput& input, const char* title, const char* folder, const char* filter, char* fileName);

} // namespace talvenor

#endif
