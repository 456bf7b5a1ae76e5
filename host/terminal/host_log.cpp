/*
 * Writes log texts to the terminal and, once openFile has succeeded, a raw copy to a log file;
 * message boxes go to the terminal alone. The first write failure goes through reportFailure,
 * which sets `fileFailed_`: from then on logText leaves the file alone and closeFile is silent
 * about further errors. blockTop and markedLines lay out blocks for message boxes and dialogs
 * alike.
 */
#include "host/terminal/host_log.h"

#include <cerrno>
#include <cstring>

#include "host/files/file_system.h"
#include "host/files/system_error.h"
#include "host/terminal/visible_text.h"
#include "host/terminal/host_message.h"

namespace talvenor {

// Closes a file that closeFile has not, without syncing it or reporting a failure.
HostLog::~HostLog()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool HostLog::openFile(const std::string& path, std::string& error)
{
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = systemErrorText(errno != 0 ? errno : EIO);
        return false;
    }
    path_ = path;
    return true;
}

void HostLog::reportFailure(int code)
{
    fileFailed_ = true;
    hostMessage(problems_) << "cannot write the log file " << quoted(path_) << ": " << systemErrorText(code)
                           << "; the log goes on on the terminal only\n"
                           << std::flush;
}

void HostLog::logText(const std::string& text)
{
    terminal_ << terminalText(text) << '\n' << std::flush;
    if (file_ == nullptr || fileFailed_) {
        return;
    }
    errno = 0;
    // The chain stops at the first call that fails, so errno belongs to that call. Flushing after
    // each text brings a failure such as a full disk to light here, not at the close.
    bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fputc('\n', file_) != EOF &&
              std::fflush(file_) == 0;
    if (!ok) {
        reportFailure(errno != 0 ? errno : EIO);
    }
}

void HostLog::closeFile()
{
    if (file_ == nullptr) {
        return;
    }
    // Written through to the disk at its end, as every other file the
    // session leaves.
    int code = 0;
    bool ok = syncToDisk(file_, code);
    errno = 0;
    // fclose stands first in the condition, so that the file is closed even after a failed sync,
    // whose error `code` then keeps.
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        code = errno != 0 ? errno : EIO;
    }
    file_ = nullptr;
    if (!ok && !fileFailed_) {
        reportFailure(code);
    }
}

std::string blockTop(const std::string& title)
{
    // A title of 5 characters gets 55 dashes, 65 characters in all, as wide as messageBox's bottom
    // line. The size test keeps the unsigned subtraction from wrapping for longer titles.
    return "+-- " + title + " " + std::string(title.size() < 60 ? 60 - title.size() : 0, '-');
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
    terminal_ << blockTop(title) << '\n'
              << markedLines(terminalText(text)) << '\n'
              << "+" << std::string(64, '-') << '\n'
              << std::flush;
}

} // namespace talvenor
