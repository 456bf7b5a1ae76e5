/*
 * Shows the plug-in's dialogs as text blocks and reads the answers a line at a time. Each dialog
 * prints its heading, then loops on DialogInput::ask until an answer is accepted, cancelled or the
 * input ends; a refused answer gets a line saying why and the question is put again. The end of
 * input is remembered in DialogInput, so dialogs sharing one object are cancelled from then on.
 * Answers go into the plug-in's fixed-size blocks through copyAnswer, which keeps room for the
 * closing NUL.
 */
#include "host/dialogs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/host_log.h"
#include "host/html_text.h"
#include "host/plugin_text.h"
#include "host/program_path.h"

namespace talvenor {

namespace {

void showHeading(DialogInput& input, const char* title, const std::string& text)
{
    input.out() << blockTop(title) << '\n';
    if (!text.empty()) {
        input.out() << markedLines(text) << '\n';
    }
}

void showRefusal(DialogInput& input, const std::string& why)
{
    input.out() << "|   " << why << '\n';
}

std::string trimmed(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return "";
    }
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// Accepts an optional sign and digits, nothing else. strtoll would skip leading blanks, so the
// first character is tested too; *end refuses "12a" and a lone "-", and errno refuses numbers too
// large for long long. `value` may be changed even when the result is false.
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

// `block` must have hostBufferSize bytes. Typed answers are measured by the callers, but the text
// askText offers is not, so a long one is cut here.
void copyAnswer(const std::string& text, char* block)
{
    size_t length = text.size() < hostBufferSize - 1 ? text.size() : hostBufferSize - 1;
    memcpy(block, text.data(), length);
    block[length] = '\0';
}

// Where a relative name lands when the dialog is shown no folder.
std::string currentFolder()
{
    // With an error_code, current_path reports failure through it instead of throwing, as when the
    // folder has been deleted.
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    return error ? std::string("(the current folder cannot be told)") : folder;
}

bool isRelative(const std::string& name)
{
#if defined(_WIN32)
    // A name with a drive, even "C:x" without a slash, is kept as typed and not joined to the
    // folder.
    bool drive = name.size() >= 2 && name[1] == ':';
    return !drive && name[0] != '/' && name[0] != '\\';
#else
    return name[0] != '/';
#endif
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

bool DialogInput::ask(const std::string& prompt, std::string& answer)
{
    out_ << prompt << std::flush;
    // ended_ is tested first, so a stream that has ended is not read again.
    if (ended_ || !std::getline(in_, answer)) {
        ended_ = true;
        out_ << "(end of input)\n" << std::flush;
        return false;
    }
    // getline takes off only the '\n', so a file with Windows line ends would leave "yes\r", which
    // no dialog would recognise.
    if (!answer.empty() && answer.back() == '\r') {
        answer.pop_back();
    }
    if (echo_) {
        out_ << answer << '\n' << std::flush;
    }
    return true;
}

// Picks a value just outside the range, so that the caller can tell it from an answer: 1 to 5
// gives 0, and INT_MIN to 10 gives 11. The tests come first because stepping past either extreme
// would overflow int.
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
        if (!input.ask(line, answer)) {
            return cancelledInteger(lowest, highest);
        }
        std::string text = trimmed(answer);
        if (text.empty()) {
            showRefusal(input, "Cancelled.");
            return cancelledInteger(lowest, highest);
        }
        long long value = 0;
        // Compared as long long, before the cast, so that 4294967297 is refused instead of being
        // narrowed to an int that might lie in the range.
        if (!parseWholeNumber(text, value) || value < lowest || value > highest) {
            showRefusal(input, "\"" + text + "\" is not " + range + ".");
            continue;
        }
        return static_cast<int>(value);
    }
}

int askText(DialogInput& input, const char* prompt, const char* initial, char* answer)
{
    showHeading(input, "Input", htmlToText(textOf(prompt)));
    std::string offered = textOf(initial);
    std::string line = "+-- Text [" + offered + "] (an empty line takes it): ";
    for (;;) {
        std::string typed;
        if (!input.ask(line, typed)) {
            return 0;
        }
        // The typed text is not trimmed here, so a line of blanks is an answer of its own and does
        // not take the offered text.
        if (typed.size() > longestAnswer) {
            showRefusal(input, tooLong());
            continue;
        }
        // Tested after the question, so a null block still uses up one line of the answers.
        if (answer == nullptr) {
            return 0;
        }
        copyAnswer(typed.empty() ? offered : typed, answer);
        return 1;
    }
}

int askYesNo(DialogInput& input, const char* question)
{
    std::string text = htmlToText(textOf(question));
    // The last line of the question becomes the prompt and the lines before it are shown above:
    // "File exists.\nReplace it?" asks "Replace it? [y/N]".
    size_t lastBreak = text.rfind('\n');
    if (lastBreak != std::string::npos) {
        input.out() << markedLines(text.substr(0, lastBreak)) << '\n';
        text = text.substr(lastBreak + 1);
    }
    std::string line = "+-- " + text + " [y/N]: ";
    for (;;) {
        std::string answer;
        if (!input.ask(line, answer)) {
            return 0;
        }
        std::string word = trimmed(answer);
        for (char& c : word) {
            // Folds ASCII capitals only, whatever the locale, so "YES" and "Yes" both match "yes".
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (word == "y" || word == "yes") {
            return 1;
        }
        if (word.empty() || word == "n" || word == "no") {
            return 0;
        }
        showRefusal(input, "Please answer y or n.");
    }
}

int askSaveFileName(DialogInput& input, const char* title, const char* folder, const char* filter, char* fileName)
{
    std::string shown = textOf(folder);
    std::string text = htmlToText(textOf(title));
    text += "\nFolder: " + shown;
    text += "\nFiles: " + textOf(filter);
    text += "\nThe file is written as binary PLY, whatever its extension.";
    text += shown.empty() ? "\nA name without a folder, or with a relative one, is saved from the current folder: " +
                                currentFolder()
                          : std::string("\nA name without a folder, or with a relative one, is saved in that folder.");
    showHeading(input, "Save file", text);
    for (;;) {
        std::string answer;
        if (!input.ask("+-- File name (an empty line cancels): ", answer)) {
            return 0;
        }
        std::string name = trimmed(answer);
        if (name.empty()) {
            showRefusal(input, "Cancelled.");
            return 0;
        }
        if (name.size() > longestAnswer) {
            showRefusal(input, tooLong());
            continue;
        }
        std::string path = inFolder(shown, name);
        // Measured again once joined: a name that fits alone may not fit with its folder, and
        // copyAnswer would cut it into the name of another file.
        if (path.size() > longestAnswer) {
            showRefusal(input, "With its folder the name is longer than " + std::to_string(longestAnswer) +
                                   " characters; please enter a shorter one.");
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
