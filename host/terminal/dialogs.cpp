/*
 * Puts the plug-in's questions on the terminal and turns typed or scripted lines into checked
 * answers. A dialog shows its text, then loops: DialogInput::ask prints the prompt, takes a raw
 * line from readLine and trims it, and the dialog checks the result, passing a bad one to refuse.
 * At a terminal refuse lets the loop ask again; in a scripted session it sets `ended_`, which
 * makes later calls of ask fail at once, so that dialogs return their cancelled value. Accepted
 * texts and file names are copied into the caller's block, within hostBufferSize.
 */
#include "host/terminal/dialogs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "host/terminal/host_log.h"
#include "host/terminal/html_text.h"
#include "host/terminal/text_of.h"
#include "host/files/paths.h"
#include "host/files/system_error.h"
#include "host/terminal/visible_text.h"
#include "host/terminal/host_message.h"

namespace talvenor {

namespace {

void showHeading(DialogInput& input, const char* title, const std::string& text)
{
    input.out() << blockTop(title) << '\n';
    if (!text.empty()) {
        input.out() << markedLines(terminalText(text)) << '\n';
    }
}

void showRefusal(DialogInput& input, const std::string& why)
{
    input.out() << "|   " << why << '\n';
}

// Text of blanks alone has no first non-blank and comes back empty, which the dialogs take as an
// empty answer. For "  a b " the start is 2 and the end 4, so three characters, "a b", are kept.
std::string trimmed(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return "";
    }
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// strtoll converts, and the checks narrow what it accepts: errno catches a value beyond long long,
// and the end pointer must have reached the terminator, so "12x" fails at the x and a lone "-"
// fails because nothing was converted. The first character is tested because strtoll would skip
// leading white space that trimmed leaves in place, such as a vertical tab.
bool parseWholeNumber(const std::string& text, long long& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && (text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9'));
}

// `block` must have room for hostBufferSize bytes. Longer text is cut so that the terminator still
// fits; typed answers have passed a length check by then, but the text askText offers has not.
void copyAnswer(const std::string& text, char* block)
{
    size_t length = text.size() < hostBufferSize - 1 ? text.size() : hostBufferSize - 1;
    memcpy(block, text.data(), length);
    block[length] = '\0';
}

// Where a relative name lands when the dialog is shown no folder.
std::string currentFolder()
{
    std::error_code error;
    // The error_code overload reports a failure without throwing, for example when the current
    // folder has been removed.
    std::string folder = std::filesystem::current_path(error).string();
    return error ? std::string("(the current folder cannot be told)") : folder;
}

// A relative name is taken from the folder the dialog shows, as a file
// dialog does.
std::string inFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty() || !isRelative(name)) {
        return name;
    }
    return joinPath(folder, name);
}

const size_t longestAnswer = hostBufferSize - 1;

std::string tooLong()
{
    return "The answer is longer than " + std::to_string(longestAnswer) + " characters; please enter a shorter one.";
}

} // namespace

// Takes bytes straight from the stream's buffer, so that a read error can be told from the end of
// the input. A last line without a line end still counts, through `any`; an end with no byte
// before it returns false. Once `readError_` is set nothing more is read.
bool DialogInput::readLine(std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    if (!readError_.empty()) {
        return false;
    }
    std::streambuf* buffer = in_.rdbuf();
    bool any = false;
    for (;;) {
        int c = std::char_traits<char>::eof();
        try {
            errno = 0;
            c = buffer != nullptr ? buffer->sbumpc() : c;
        } catch (const std::exception&) {
            // A file's buffer reports a failed read so (std::getline would
            // have taken it for the end of the input).
            readError_ = systemErrorText(errno != 0 ? errno : EIO);
            return false;
        }
        if (c == std::char_traits<char>::eof() && errorSource_ != nullptr && std::ferror(errorSource_)) {
            readError_ = systemErrorText(errno != 0 ? errno : EIO);
            return false;
        }
        if (c == std::char_traits<char>::eof() || c == '\n') {
            // Past the bound, unless by the CR of a CR LF line end alone.
            bool onlyCr = !tooLong && line.size() == longestAnswerLine + 1 && line.back() == '\r';
            tooLong = (tooLong || line.size() > longestAnswerLine) && !onlyCr;
            return any || c == '\n';
        }
        any = true;
        // One byte beyond the bound is let in, so that the CR of a full-length line can be
        // recognised at the line end: 65536 bytes and a CR are stored as 65537 and accepted, while
        // 65537 bytes ending otherwise are too long.
        if (line.size() <= longestAnswerLine) {
            line += static_cast<char>(c);
        } else {
            // Read over, never kept: memory stays bounded however long the line.
            tooLong = true;
        }
    }
}

// Loops until a line is usable, is refused in a scripted session, or cannot be had. `ended_` is
// tested before readLine, so nothing is read after the end. `answer` may already hold a refused
// text when the result is false, so it counts only when the result is true.
bool DialogInput::ask(const std::string& prompt, std::string& answer, const char* dialog)
{
    for (;;) {
        out_ << prompt << std::flush;
        std::string line;
        bool tooLong = false;
        if (ended_ || !readLine(line, tooLong)) {
            // Reported once: setting `ended_` sends later calls to the plain note below. The line
            // that failed has not been counted yet, hence `lineNumber_` + 1.
            if (!readError_.empty() && !ended_) {
                out_ << "(the input cannot be read)\n" << std::flush;
                hostMessage(problems_) << source_ << ", line " << lineNumber_ + 1
                                       << ": the answer cannot be read: " << readError_ << ". The session ends.\n"
                                       << std::flush;
                ended_ = true;
                scriptRefused_ = true;
                return false;
            }
            out_ << (scriptRefused_ ? "(cancelled: the session ends)\n" : "(end of input)\n") << std::flush;
            // `ended_` is still false on the first call that finds the end, which keeps this
            // message from being repeated by later dialogs.
            if (scripted_ && !ended_ && run_ > 0 && answersInRun_ > 0) {
                hostMessage(problems_) << source_ << " ended at line " << lineNumber_ << ", before the answer to "
                                       << dialog << " of run " << run_ << "; a script out of step ends the session\n"
                                       << std::flush;
                scriptRefused_ = true;
            }
            ended_ = true;
            return false;
        }
        // Counted before the checks, so that refuse names the line just read.
        ++lineNumber_;
        ++answersInRun_;
        if (lineNumber_ == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        // Dropped before trimming, because trimmed stops at a CR: "a \r" would otherwise keep both
        // the blank and the CR.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!tooLong) {
            answer = trimmed(line);
            if (scripted_) {
                out_ << visibleText(answer) << '\n' << std::flush;
            }
            // The plug-in reads an answer up to its first NUL byte: one
            // inside it would hand over only its start (a save name cut to
            // another file's).
            size_t nul = line.find('\0');
            if (nul == std::string::npos) {
                return true;
            }
            // The column counts bytes from 1, after any byte-order mark is gone: in "ab", NUL, "c"
            // the NUL is at index 2, column 3.
            if (!refuse("The answer holds a NUL byte (column " + std::to_string(nul + 1) +
                        "), which would cut it short.")) {
                return false;
            }
            continue;
        }
        if (scripted_) {
            out_ << "(a line of more than " << longestAnswerLine << " bytes)\n";
        }
        if (!refuse("The answer is longer than " + std::to_string(longestAnswerLine) + " bytes.")) {
            return false;
        }
    }
}

// Serves ask itself and the dialogs, for the line last read. On false the caller must return its
// cancelled value instead of looping.
bool DialogInput::refuse(const std::string& why)
{
    out_ << "|   " << why << '\n' << std::flush;
    if (!scripted_) {
        return true;
    }
    ended_ = true;
    scriptRefused_ = true;
    hostMessage(problems_) << source_ << ", line " << lineNumber_ << ": the answer is refused: " << why
                           << " A scripted session ends at a refused answer.\n"
                           << std::flush;
    return false;
}

// The guards keep the arithmetic within int, where INT_MIN - 1 or INT_MAX + 1 would be undefined.
// A range of 1 to 10 gives 0; one from INT_MIN to 5 gives 6.
int cancelledInteger(int lowest, int highest)
{
    if (lowest > INT_MIN) {
        return lowest - 1;
    }
    if (highest < INT_MAX) {
        return highest + 1;
    }
    return 0;
}

int askInteger(DialogInput& input, const char* prompt, int lowest, int initial, int highest)
{
    (void)initial;
    showHeading(input, "Input", htmlToText(textOf(prompt)));
    std::string range = "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
    std::string line = "+-- Enter " + range + " (an empty line cancels): ";
    for (;;) {
        std::string answer;
        if (!input.ask(line, answer, "the number dialog")) {
            return cancelledInteger(lowest, highest);
        }
        if (answer.empty()) {
            showRefusal(input, "Cancelled.");
            return cancelledInteger(lowest, highest);
        }
        long long value = 0;
        // The bounds are compared in long long, before the cast: with a range of 1 to 10,
        // 4294967297 is refused here, where a cast to a 32-bit int would first have made it 1.
        if (!parseWholeNumber(answer, value) || value < lowest || value > highest) {
            if (!input.refuse("\"" + visibleText(answer) + "\" is not " + range + ".")) {
                return cancelledInteger(lowest, highest);
            }
            continue;
        }
        return static_cast<int>(value);
    }
}

int askText(DialogInput& input, const char* prompt, const char* initial, char* answer)
{
    showHeading(input, "Input", htmlToText(textOf(prompt)));
    std::string offered = textOf(initial);
    std::string line = "+-- Text [" + visibleText(offered) + "] (an empty line takes it): ";
    for (;;) {
        std::string typed;
        if (!input.ask(line, typed, "the text dialog")) {
            return 0;
        }
        if (typed.size() > longestAnswer) {
            if (!input.refuse(tooLong())) {
                return 0;
            }
            continue;
        }
        // A result of 1 promises a filled block, so without a block even an accepted answer gives
        // 0.
        if (answer == nullptr) {
            return 0;
        }
        // `typed` is already trimmed, so an answer of blanks alone takes the offered text too.
        copyAnswer(typed.empty() ? offered : typed, answer);
        return 1;
    }
}

int askYesNo(DialogInput& input, const char* question)
{
    std::string text = htmlToText(textOf(question));
    // The question's last line becomes the prompt, and what precedes it is shown as marked lines:
    // "Exists.\nReplace?" shows "| Exists." and then asks "+-- Replace? [y/N]: ".
    size_t lastBreak = text.rfind('\n');
    if (lastBreak != std::string::npos) {
        input.out() << markedLines(terminalText(text.substr(0, lastBreak))) << '\n';
        text = text.substr(lastBreak + 1);
    }
    std::string line = "+-- " + visibleText(text) + " [y/N]: ";
    for (;;) {
        std::string answer;
        if (!input.ask(line, answer, "the yes/no question")) {
            return 0;
        }
        std::string word = answer;
        for (char& c : word) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (word == "y" || word == "yes") {
            return 1;
        }
        if (word.empty() || word == "n" || word == "no") {
            return 0;
        }
        if (!input.refuse("Please answer y or n.")) {
            return 0;
        }
    }
}

int askSaveFileName(DialogInput& input, const char* title, const char* folder, const char* filter, char* fileName)
{
    std::string shown = textOf(folder);
    std::string text = htmlToText(textOf(title));
    text += "\nFolder: " + shown;
    text += "\nFiles: " + textOf(filter);
    text += "\nThe name's extension, in any letter case, decides the format: .ply binary PLY, .gii GIFTI,"
            "\n.annot a FreeSurfer annotation of the vertices' own colours; any other the surface's own format.";
    text += shown.empty() ? "\nA name without a folder, or with a relative one, is saved from the current folder: " +
                                currentFolder()
                          : std::string("\nA name without a folder, or with a relative one, is saved in that folder.");
    showHeading(input, "Save file", text);
    for (;;) {
        std::string answer;
        if (!input.ask("+-- File name (an empty line cancels): ", answer, "the save dialog")) {
            return 0;
        }
        const std::string& name = answer;
        if (name.empty()) {
            showRefusal(input, "Cancelled.");
            return 0;
        }
        if (name.size() > longestAnswer) {
            if (!input.refuse(tooLong())) {
                return 0;
            }
            continue;
        }
        std::string path = inFolder(shown, name);
        // The name has passed its own check, but joining the folder can push it past the block's
        // size, so the whole path is measured again before it is copied.
        if (path.size() > longestAnswer) {
            if (!input.refuse("With its folder the name is longer than " + std::to_string(longestAnswer) +
                              " characters; please enter a shorter one.")) {
                return 0;
            }
            continue;
        }
        if (fileName == nullptr) {
            return 0;
        }
        copyAnswer(path, fileName);
        return 1;
    }
}

} // namespace talvenor
