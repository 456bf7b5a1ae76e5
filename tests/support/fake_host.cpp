#include "support/fake_host.h"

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
    colors.assign(count > 0 ? static_cast<size_t>(count) : 0, value);
}

void FakeHost::reset()
{
    *this = FakeHost();
}

void FakeHost::record(std::string line)
{
    ++callCount;
    if (calls.size() < transcriptLimit) {
        calls.push_back(line);
    }
    lastCall = std::move(line);
}

FakeHost& fakeHost()
{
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
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}

void fillBuffer(char* buffer, const FakeBufferAnswer& answer)
{
    if (buffer == nullptr || !answer.writes) {
        return;
    }
    size_t length = answer.bytes.size() < hostBufferSize ? answer.bytes.size() : hostBufferSize;
    std::memcpy(buffer, answer.bytes.data(), length);
    if (length < hostBufferSize) {
        buffer[length] = '\0';
    }
}

} // namespace

// --- The 13 functions the plug-in calls ---------------------------------

extern "C" {

FAKE_HOST_EXPORT int tvShowLogTab()
{
    fakeHost().record("tvShowLogTab()");
    return 1;
}

FAKE_HOST_EXPORT int tvLogText(const char* text)
{
    FakeHost& host = fakeHost();
    host.record("tvLogText(" + fakeHostQuote(text) + ")");
    if (host.logTexts.size() < host.transcriptLimit) {
        host.logTexts.push_back(text != nullptr ? text : "");
    }
    return 1;
}

FAKE_HOST_EXPORT int tvMessageBox(const char* text)
{
    fakeHost().record("tvMessageBox(" + fakeHostQuote(text) + ")");
    return 1;
}

FAKE_HOST_EXPORT int tvYesNoMessageBox(const char* question)
{
    FakeHost& host = fakeHost();
    host.record("tvYesNoMessageBox(" + fakeHostQuote(question) + ")");
    return takeFront(host.yesNoAnswers, 0);
}

FAKE_HOST_EXPORT int tvGetIntegerInput(const char* prompt, int lowest, int initial, int highest)
{
    FakeHost& host = fakeHost();
    host.record("tvGetIntegerInput(" + fakeHostQuote(prompt) + ", " + std::to_string(lowest) + ", " +
                std::to_string(initial) + ", " + std::to_string(highest) + ")");
    return takeFront(host.integerAnswers, host.integerWhenEmpty);
}

FAKE_HOST_EXPORT int tvGetTextInput(const char* prompt, const char* initialText, char* answer)
{
    FakeHost& host = fakeHost();
    host.record("tvGetTextInput(" + fakeHostQuote(prompt) + ", " + fakeHostQuote(initialText) + ", " +
                pointerText(answer, "buffer") + ")");
    FakeBufferAnswer scripted = takeFront(host.textAnswers, FakeBufferAnswer::cancelled());
    fillBuffer(answer, scripted);
    return scripted.result;
}

FAKE_HOST_EXPORT int tvGetSaveFileName(const char* title, const char* path, const char* filter, char* fileName)
{
    FakeHost& host = fakeHost();
    host.record("tvGetSaveFileName(" + fakeHostQuote(title) + ", " + fakeHostQuote(path) + ", " +
                fakeHostQuote(filter) + ", " + pointerText(fileName, "buffer") + ")");
    FakeBufferAnswer scripted = takeFront(host.saveNames, FakeBufferAnswer::cancelled());
    fillBuffer(fileName, scripted);
    return scripted.result;
}

FAKE_HOST_EXPORT int tvGetTalvenorPath(char* path)
{
    FakeHost& host = fakeHost();
    host.record("tvGetTalvenorPath(" + pointerText(path, "buffer") + ")");
    fillBuffer(path, host.talvenorPath);
    return host.talvenorPath.result;
}

FAKE_HOST_EXPORT int tvUpdateActiveWindow()
{
    fakeHost().record("tvUpdateActiveWindow()");
    return 1;
}

FAKE_HOST_EXPORT int tvGetCurrentVMR(int* first, int* second, int* third)
{
    FakeHost& host = fakeHost();
    host.record("tvGetCurrentVMR(" + pointerText(first, "ptr") + ", " + pointerText(second, "ptr") + ", " +
                pointerText(third, "ptr") + ")");
    int* targets[] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        if (targets[i] != nullptr) {
            *targets[i] = host.vmrValues[i];
        }
    }
    return host.currentVmrResult;
}

FAKE_HOST_EXPORT int tvGetScene(SceneInfo* scene)
{
    FakeHost& host = fakeHost();
    host.record("tvGetScene(" + pointerText(scene, "ptr") + ")");
    if (scene != nullptr) {
        scene->surfaceCount = host.surfaceCount;
        scene->reserved = 0;
    }
    return 1;
}

FAKE_HOST_EXPORT int tvGetCurrentSRF(SrfHeader* header)
{
    FakeHost& host = fakeHost();
    host.record("tvGetCurrentSRF(" + pointerText(header, "ptr") + ")");
    host.surfaceRecords.push_back(header);
    if (header != nullptr) {
        *header = host.header;
        header->vertexColors = host.nullColorArray ? nullptr : host.colors.data();
        header->fileName = host.fileName ? host.fileName->c_str() : nullptr;
    }
    return 1;
}

FAKE_HOST_EXPORT int tvSaveCurrentSRF(const char* fileName)
{
    fakeHost().record("tvSaveCurrentSRF(" + fakeHostQuote(fileName) + ")");
    return 1;
}

// --- The functions the plug-in binds but never calls ---------------------

#define FAKE_HOST_SKIP_CALLED(name, FunctionType)
#define FAKE_HOST_DEFINE_UNCALLED(name) \
    FAKE_HOST_EXPORT int name()         \
    {                                   \
        fakeHost().record(#name "()");  \
        return 0;                       \
    }
TALVENOR_HOST_FUNCTIONS(FAKE_HOST_SKIP_CALLED, FAKE_HOST_DEFINE_UNCALLED)
#undef FAKE_HOST_SKIP_CALLED
#undef FAKE_HOST_DEFINE_UNCALLED

} // extern "C"

// Each called function has exactly the type the plug-in calls it through.
#define FAKE_HOST_CHECK_TYPE(name, FunctionType) \
    static_assert(std::is_same<decltype(&name), FunctionType>::value, #name " has the wrong signature");
#define FAKE_HOST_NO_CHECK(name)
TALVENOR_HOST_FUNCTIONS(FAKE_HOST_CHECK_TYPE, FAKE_HOST_NO_CHECK)
#undef FAKE_HOST_CHECK_TYPE
#undef FAKE_HOST_NO_CHECK

namespace {

struct FakeHostEntry {
    const char* name;
    HostFunction function;
};

const FakeHostEntry fakeHostEntries[] = {
#define FAKE_HOST_TYPED_ENTRY(name, FunctionType) {#name, reinterpret_cast<HostFunction>(&name)},
#define FAKE_HOST_GENERIC_ENTRY(name) {#name, reinterpret_cast<HostFunction>(&name)},
    TALVENOR_HOST_FUNCTIONS(FAKE_HOST_TYPED_ENTRY, FAKE_HOST_GENERIC_ENTRY)
#undef FAKE_HOST_TYPED_ENTRY
#undef FAKE_HOST_GENERIC_ENTRY
};

} // namespace

HostFunction fakeHostFunction(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const FakeHostEntry& entry : fakeHostEntries) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.function;
        }
    }
    return nullptr;
}

HostFunction fakeHostResolve(void*, const char* name)
{
    FakeHost& host = fakeHost();
    host.lookups.push_back(name != nullptr ? name : "");
    if (name == nullptr || host.missing.count(name) != 0) {
        return nullptr;
    }
    return fakeHostFunction(name);
}
