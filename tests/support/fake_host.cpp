/*
 * Answers host calls from a script: a service method first records its transcript line in the
 * shared FakeHost, then takes its reply from that same object. Queued replies are used up from the
 * front, while plain fields such as the header or the host path serve every call again. The
 * service object is registered during static initialisation, so functions looked up through
 * fakeHostResolve reach it without further setup. A test fills the script before a run, reads the
 * transcript afterwards and resets in between.
 */
#include "support/fake_host.h"

#include "host/exports/services.h"

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

FakeBufferAnswer FakeBufferAnswer::entered(std::string text, int result)
{
    FakeBufferAnswer answer;
    answer.result = result;
    answer.writes = true;
    answer.bytes = std::move(text);
    return answer;
}

FakeBufferAnswer FakeBufferAnswer::cancelled(int result)
{
    FakeBufferAnswer answer;
    answer.result = result;
    return answer;
}

FakeBufferAnswer FakeBufferAnswer::unterminated(char fill, int result)
{
    FakeBufferAnswer answer;
    answer.result = result;
    answer.writes = true;
    // Filling the full hostBufferSize makes fillBuffer skip its terminator.
    answer.bytes.assign(hostBufferSize, fill);
    return answer;
}

FakeBufferAnswer FakeBufferAnswer::silent(int result)
{
    FakeBufferAnswer answer;
    answer.result = result;
    return answer;
}

void FakeHost::setVertices(int32_t count, int32_t value)
{
    header.numVertices = count;
    // A negative count stays in numVertices but empties the colours, because casting it to size_t
    // would ask for a huge array. For example, -1 gives a header with -1 vertices and an empty
    // store.
    colors.assign(count > 0 ? static_cast<size_t>(count) : 0, value);
}

// Replaces the contents, not the object: references from fakeHost() stay valid, but colour and
// file name pointers handed out earlier must not be used afterwards.
void FakeHost::reset()
{
    *this = FakeHost();
}

void FakeHost::record(std::string line)
{
    ++callCount;
    // With a limit of 16, the 17th call still raises callCount and becomes lastCall, but calls
    // stays at 16 lines. The line is copied here because it is moved into lastCall below.
    if (calls.size() < transcriptLimit) {
        calls.push_back(line);
    }
    lastCall = std::move(line);
}

FakeHost& fakeHost()
{
    // Built on first use, so it is ready even for callers that run during static initialisation.
    static FakeHost host;
    return host;
}

FakeHost* fakeHostInstance()
{
    return &fakeHost();
}

std::string fakeHostQuote(const char* text)
{
    if (text == nullptr) {
        return "null";
    }
    std::string out = "\"";
    // Reading unsigned bytes keeps high values positive: 0xE9 prints as \xE9, where a negative
    // char would widen to eight hex digits and overrun the four characters expected below.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        switch (*p) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (*p < 0x20 || *p >= 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(*p));
                out += escaped;
            } else {
                out += static_cast<char>(*p);
            }
        }
    }
    out += '"';
    return out;
}

namespace {

std::string pointerText(const void* pointer, const char* label)
{
    return pointer != nullptr ? label : "null";
}

// The next answer of a queue, or `fallback` when it is empty.
template <typename T> T takeFront(std::deque<T>& queue, T fallback)
{
    if (queue.empty()) {
        return fallback;
    }
    // The element is moved out first, since pop_front destroys it.
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}

void fillBuffer(char* buffer, const FakeBufferAnswer& answer)
{
    if (buffer == nullptr || !answer.writes) {
        return;
    }
    // The cap keeps the copy within hostBufferSize. "abc" copies 3 bytes and puts the terminator
    // at index 3; a text of hostBufferSize or more fills the buffer and leaves no room for one.
    size_t length = answer.bytes.size() < hostBufferSize ? answer.bytes.size() : hostBufferSize;
    std::memcpy(buffer, answer.bytes.data(), length);
    if (length < hostBufferSize) {
        buffer[length] = '\0';
    }
}

// --- The 13 services the plug-in calls --------------------------------

class FakeHostServices final : public talvenor::HostServices {
public:
    int showLogTab() override
    {
        fakeHost().record("tvShowLogTab()");
        return 1;
    }

    int logText(const char* text) override
    {
        FakeHost& host = fakeHost();
        host.record("tvLogText(" + fakeHostQuote(text) + ")");
        // Raw texts obey the same limit as the transcript. A null text is stored here as an empty
        // string, so only the transcript line tells the two apart.
        if (host.logTexts.size() < host.transcriptLimit) {
            host.logTexts.push_back(text != nullptr ? text : "");
        }
        return 1;
    }

    int messageBox(const char* text) override
    {
        fakeHost().record("tvMessageBox(" + fakeHostQuote(text) + ")");
        return 1;
    }

    int yesNoMessageBox(const char* question) override
    {
        FakeHost& host = fakeHost();
        host.record("tvYesNoMessageBox(" + fakeHostQuote(question) + ")");
        return takeFront(host.yesNoAnswers, 0);
    }

    int getIntegerInput(const char* prompt, int lowest, int initial, int highest) override
    {
        FakeHost& host = fakeHost();
        host.record("tvGetIntegerInput(" + fakeHostQuote(prompt) + ", " + std::to_string(lowest) + ", " +
                    std::to_string(initial) + ", " + std::to_string(highest) + ")");
        // The scripted number is returned as it is, without clamping to lowest and highest, so a
        // test can also script an answer outside the range.
        return takeFront(host.integerAnswers, host.integerWhenEmpty);
    }

    int getTextInput(const char* prompt, const char* initialText, char* answer) override
    {
        FakeHost& host = fakeHost();
        host.record("tvGetTextInput(" + fakeHostQuote(prompt) + ", " + fakeHostQuote(initialText) + ", " +
                    pointerText(answer, "buffer") + ")");
        // An empty queue acts as a cancelled dialog: the result is 0 and the caller's buffer keeps
        // its old contents.
        FakeBufferAnswer scripted = takeFront(host.textAnswers, FakeBufferAnswer::cancelled());
        fillBuffer(answer, scripted);
        return scripted.result;
    }

    int getSaveFileName(const char* title, const char* path, const char* filter, char* fileName) override
    {
        FakeHost& host = fakeHost();
        host.record("tvGetSaveFileName(" + fakeHostQuote(title) + ", " + fakeHostQuote(path) + ", " +
                    fakeHostQuote(filter) + ", " + pointerText(fileName, "buffer") + ")");
        FakeBufferAnswer scripted = takeFront(host.saveNames, FakeBufferAnswer::cancelled());
        fillBuffer(fileName, scripted);
        return scripted.result;
    }

    int getTalvenorPath(char* path) override
    {
        FakeHost& host = fakeHost();
        host.record("tvGetTalvenorPath(" + pointerText(path, "buffer") + ")");
        // The path is not taken from a queue, so repeated calls get the same answer.
        fillBuffer(path, host.talvenorPath);
        return host.talvenorPath.result;
    }

    int updateActiveWindow() override
    {
        fakeHost().record("tvUpdateActiveWindow()");
        return 1;
    }

    int getCurrentVMR(int* first, int* second, int* third) override
    {
        FakeHost& host = fakeHost();
        host.record("tvGetCurrentVMR(" + pointerText(first, "ptr") + ", " + pointerText(second, "ptr") + ", " +
                    pointerText(third, "ptr") + ")");
        int* targets[] = {first, second, third};
        for (size_t i = 0; i < 3; ++i) {
            if (targets[i] != nullptr) {
                *targets[i] = host.vmrValues[i];
            }
        }
        // The result is independent of the writes above: even with 0, the three values have been
        // stored.
        return host.currentVmrResult;
    }

    int getScene(SceneInfo* scene) override
    {
        FakeHost& host = fakeHost();
        host.record("tvGetScene(" + pointerText(scene, "ptr") + ")");
        if (scene != nullptr) {
            scene->surfaceCount = host.surfaceCount;
            scene->reserved = 0;
        }
        return 1;
    }

    int getCurrentSRF(SrfHeader* header) override
    {
        FakeHost& host = fakeHost();
        host.record("tvGetCurrentSRF(" + pointerText(header, "ptr") + ")");
        // Noted before the null check, so a null record is listed too.
        host.surfaceRecords.push_back(header);
        if (header != nullptr) {
            *header = host.header;
            // Set after the whole-header copy, which would otherwise overwrite them. Both pointers
            // refer to the host's own storage: colours painted through the record show up in
            // host.colors, and resizing that vector can invalidate the pointer.
            header->vertexColors = host.nullColorArray ? nullptr : host.colors.data();
            header->fileName = host.fileName ? host.fileName->c_str() : nullptr;
        }
        return 1;
    }

    int saveCurrentSRF(const char* fileName) override
    {
        fakeHost().record("tvSaveCurrentSRF(" + fakeHostQuote(fileName) + ")");
        return 1;
    }

    // The functions the plug-in binds but never calls.
    int uncalled(const char* name) override
    {
        fakeHost().record(std::string(name) + "()");
        return 0;
    }
};

// Defined before the registration below, which stores its address; it must exist for as long as
// host calls can arrive.
FakeHostServices fakeHostServices;

// Installed when the fake's object is loaded, so that the exported
// functions serve the fake from the first call on.
const bool fakeHostInstalled = (talvenor::setHostServices(&fakeHostServices), true);

} // namespace

HostFunction fakeHostFunction(const char* name)
{
    return talvenor::exportedHostFunction(name);
}

HostFunction fakeHostResolve(void*, const char* name)
{
    FakeHost& host = fakeHost();
    // Logged before the checks, so names that are refused, and a null name as an empty string,
    // appear in lookups as well.
    host.lookups.push_back(name != nullptr ? name : "");
    if (name == nullptr || host.missing.count(name) != 0) {
        return nullptr;
    }
    return fakeHostFunction(name);
}
