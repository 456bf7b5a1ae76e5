// The host's log tab and message boxes, on the terminal.
#ifndef TALVENOR_HOST_HOST_LOG_H
#define TALVENOR_HOST_HOST_LOG_H

#include <fstream>
#include <ostream>
#include <string>

namespace talvenor {

class HostLog {
public:
    explicit HostLog(std::ostream& terminal) : terminal_(terminal) { }

    // Also copies every log text into the file at `path` (emptied first).
    bool openFile(const std::string& path, std::string& error);

    // Adds `text` to the log: the text and a line break, on the terminal and
    // in the log file. The text may hold line breaks of its own.
    void logText(const std::string& text);

    // Shows `text` as a marked block on the terminal (not in the log file).
    void messageBox(const std::string& title, const std::string& text);

    std::ostream& terminal() { return terminal_; }

private:
    std::ostream& terminal_;
    std::ofstream file_;
};

// The lines of `text` with "| " in front of each, for the terminal's blocks.
std::string markedLines(const std::string& text);

} // namespace talvenor

#endif
