// The host's log tab and message boxes, on the terminal.
#ifndef TALVENOR_HOST_TERMINAL_HOST_LOG_H
#define TALVENOR_HOST_TERMINAL_HOST_LOG_H

#include <cstdio>
#include <ostream>
#include <string>

namespace talvenor {

class HostLog {
public:
    // `problems` is where a failing log file is reported (standard error).
    HostLog(std::ostream& terminal, std::ostream& problems) : terminal_(terminal), problems_(problems) { }
    ~HostLog();
    HostLog(const HostLog&) = delete;
    HostLog& operator=(const HostLog&) = delete;

    // Also copies every log text into the file at `path` (emptied first).
    // False, with the reason in words in `error`, when it cannot be opened.
    bool openFile(const std::string& path, std::string& error);

    // Adds `text` to the log: the text and a line break, on the terminal and
    // in the log file. The text may hold line breaks of its own. The file
    // gets the text exactly; on the terminal control characters other than
    // line breaks and tabs are written visibly (terminalText). The first
    // write to the file that fails is reported on `problems`, with the
    // reason; the log goes on on the terminal alone.
    void logText(const std::string& text);

    // Closes the log file, reporting a failure as logText does.
    void closeFile();

    // True once writing the log file has failed.
    bool fileFailed() const { return fileFailed_; }

    // Shows `text` as a marked block on the terminal (not in the log file),
    // as terminalText shows it.
    void messageBox(const std::string& title, const std::string& text);

    std::ostream& terminal() { return terminal_; }

private:
    void reportFailure(int code);

    std::ostream& terminal_;
    std::ostream& problems_;
    std::FILE* file_ = nullptr;
    std::string path_;
    bool fileFailed_ = false;
};

// The terminal's blocks (message boxes and dialogs): a top line naming the
// block, its text's lines each after "| ", and for a message box a bottom
// line.
//
// "+-- Title -----...", 65 characters for a short title, no line end.
std::string blockTop(const std::string& title);
// The lines of `text` with "| " in front of each.
std::string markedLines(const std::string& text);

} // namespace talvenor

#endif
