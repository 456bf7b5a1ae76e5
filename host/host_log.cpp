/*
 * Writes log text to the terminal and, once a file is open, to that file too, flushing both after
 * each text; message boxes go to the terminal alone.
 */
#include "host/host_log.h"

#include <cerrno>
#include <cstring>

namespace talvenor {

bool HostLog::openFile(const std::string& path, std::string& error)
{
    file_.open(path, std::ios::binary | std::ios::trunc);
    if (!file_) {
        error = strerror(errno);
        return false;
    }
    return true;
}

void HostLog::logText(const std::string& text)
{
    terminal_ << text << '\n' << std::flush;
    if (file_.is_open()) {
        file_ << text << '\n' << std::flush;
    }
}

std::string markedLines(const std::string& text)
{
    std::string out = "| ";
    for (char c : text) {
        out += c;
        if (c == '\n') {
            out += "| ";
        }
    }
    // An empty line in the block shows as a bare bar.
    std::string tidy;
    // Text that is empty or ends with a line break ends in a bare bar too, as the end of the block
    // counts like a line break.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == ' ' && i > 0 && out[i - 1] == '|' && (i + 1 == out.size() || out[i + 1] == '\n')) {
            continue;
        }
        tidy += out[i];
    }
    return tidy;
}

void HostLog::messageBox(const std::string& title, const std::string& text)
{
    // Titles of up to 60 bytes are filled up so that both rules are 65 wide; for longer ones the
    // test keeps the unsigned subtraction from wrapping.
    terminal_ << "+-- " << title << " " << std::string(title.size() < 60 ? 60 - title.size() : 0, '-') << '\n'
              << markedLines(text) << '\n'
              << "+" << std::string(64, '-') << '\n'
              << std::flush;
}

} // namespace talvenor
