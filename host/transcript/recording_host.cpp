/*
 * Wraps another HostServices and writes down each call as it passes through. An override starts a
 * line with callLine(), adds the arguments, forwards the call to inner_, adds the result and what
 * came back through the pointers, and ends in finish(), which hands the line to the sink and
 * returns the result untouched. As the line is written only after inner_ has returned, a call that
 * does not return leaves none.
 */
#include "host/transcript/recording_host.h"

#include <utility>

namespace talvenor {

namespace {

// JsonLine keeps the order in which members are added, so starting here makes "call" the first
// member of every line.
JsonLine callLine(const char* service)
{
    JsonLine line;
    line.text("call", service, longestHostText);
    return line;
}

// A buffer of the plug-in's that the host filled.
void buffer(JsonLine& line, const char* key, const char* bytes)
{
    line.text(key, bytes, hostBufferSize);
}

// Nests one object per colour inside "header"; each colour is closed before the next opens, and
// the last close() ends "header" itself. Of vertexColors only whether the pointer is set is
// written, not what it points to.
void header(JsonLine& line, const SrfHeader& h)
{
    line.open("header")
        .integer("numVertices", h.numVertices)
        .integer("numTriangles", h.numTriangles)
        .boolean("vertexColors", h.vertexColors != nullptr)
        .integer("visible", h.visible)
        .integer("renderMode", h.renderMode);
    for (const auto& color : {std::make_pair("curvatureColorA", &h.curvatureColorA),
             std::make_pair("curvatureColorB", &h.curvatureColorB)}) {
        line.open(color.first)
            .real("red", color.second->red)
            .real("green", color.second->green)
            .real("blue", color.second->blue)
            .close();
    }
    line.real("meshCenterX", h.meshCenterX)
        .real("meshCenterY", h.meshCenterY)
        .real("meshCenterZ", h.meshCenterZ)
        .real("meshRotationX", h.meshRotationX)
        .real("meshRotationY", h.meshRotationY)
        .real("meshRotationZ", h.meshRotationZ)
        .integer("useStrips", h.useStrips)
        .integer("numStripElements", h.numStripElements)
        .text("fileName", h.fileName, longestHostText)
        .close();
}

} // namespace

// The watch is told just around the read in line.text(), where a bad pointer from the plug-in
// would fault. In that case textRead() is not reached, so the watch can still tell which service's
// text was being read. A null pointer is written as null without touching memory, so the watch
// hears nothing of it.
void RecordingHost::argument(JsonLine& line, const char* service, const char* key, const char* text)
{
    if (text != nullptr && watch_ != nullptr) {
        watch_->readingText(service);
    }
    line.text(key, text, longestHostText);
    if (text != nullptr && watch_ != nullptr) {
        watch_->textRead();
    }
}

// Must come last in an override: members added to `line` afterwards would not reach the
// transcript.
int RecordingHost::finish(JsonLine& line, int result)
{
    sink_.writeLine(line.finished());
    return result;
}

int RecordingHost::showLogTab()
{
    JsonLine line = callLine("tvShowLogTab");
    int result = inner_.showLogTab();
    line.integer("result", result);
    return finish(line, result);
}

int RecordingHost::logText(const char* text)
{
    JsonLine line = callLine("tvLogText");
    argument(line, "tvLogText", "text", text);
    int result = inner_.logText(text);
    line.integer("result", result);
    return finish(line, result);
}

int RecordingHost::messageBox(const char* text)
{
    JsonLine line = callLine("tvMessageBox");
    argument(line, "tvMessageBox", "text", text);
    int result = inner_.messageBox(text);
    line.integer("result", result);
    return finish(line, result);
}

int RecordingHost::yesNoMessageBox(const char* question)
{
    JsonLine line = callLine("tvYesNoMessageBox");
    argument(line, "tvYesNoMessageBox", "question", question);
    int result = inner_.yesNoMessageBox(question);
    line.integer("result", result);
    return finish(line, result);
}

int RecordingHost::getIntegerInput(const char* prompt, int lowest, int initial, int highest)
{
    JsonLine line = callLine("tvGetIntegerInput");
    argument(line, "tvGetIntegerInput", "prompt", prompt);
    line.integer("lowest", lowest).integer("initial", initial).integer("highest", highest);
    int result = inner_.getIntegerInput(prompt, lowest, initial, highest);
    line.integer("result", result);
    return finish(line, result);
}

int RecordingHost::getTextInput(const char* prompt, const char* initialText, char* answer)
{
    JsonLine line = callLine("tvGetTextInput");
    argument(line, "tvGetTextInput", "prompt", prompt);
    // Both texts are read before the call, so the line holds what the plug-in passed even if
    // `answer` shares memory with `initialText` and is overwritten.
    argument(line, "tvGetTextInput", "initialText", initialText);
    int result = inner_.getTextInput(prompt, initialText, answer);
    line.integer("result", result);
    // With a result of 0 or less the buffer may not have been filled, and reading it could show
    // stale bytes as an answer.
    if (result > 0) {
        buffer(line, "answer", answer);
    }
    return finish(line, result);
}

int RecordingHost::getSaveFileName(const char* title, const char* path, const char* filter, char* fileName)
{
    JsonLine line = callLine("tvGetSaveFileName");
    argument(line, "tvGetSaveFileName", "title", title);
    argument(line, "tvGetSaveFileName", "path", path);
    argument(line, "tvGetSaveFileName", "filter", filter);
    int result = inner_.getSaveFileName(title, path, filter, fileName);
    line.integer("result", result);
    if (result > 0) {
        buffer(line, "fileName", fileName);
    }
    return finish(line, result);
}

int RecordingHost::getTalvenorPath(char* path)
{
    JsonLine line = callLine("tvGetTalvenorPath");
    int result = inner_.getTalvenorPath(path);
    line.integer("result", result);
    // Added whatever the result is, so the line shows the buffer as the call left it.
    buffer(line, "path", path);
    return finish(line, result);
}

int RecordingHost::updateActiveWindow()
{
    JsonLine line = callLine("tvUpdateActiveWindow");
    int result = inner_.updateActiveWindow();
    line.integer("result", result);
    return finish(line, result);
}

int RecordingHost::getCurrentVMR(int* first, int* second, int* third)
{
    JsonLine line = callLine("tvGetCurrentVMR");
    int result = inner_.getCurrentVMR(first, second, third);
    line.integer("result", result);
    if (result != 0) {
        // The pointers are tested one by one, so a null one does not hide the others: with 5 and 7
        // returned and `second` null, the line ends "first":5,"second":null,"third":7. After a
        // result of 0 the three members are missing altogether, which is not the same as null.
        for (const auto& value :
            {std::make_pair("first", first), std::make_pair("second", second), std::make_pair("third", third)}) {
            if (value.second != nullptr) {
                line.integer(value.first, *value.second);
            } else {
                line.null(value.first);
            }
        }
    }
    return finish(line, result);
}

int RecordingHost::getScene(SceneInfo* scene)
{
    JsonLine line = callLine("tvGetScene");
    int result = inner_.getScene(scene);
    line.integer("result", result);
    if (scene != nullptr) {
        line.open("scene").integer("surfaceCount", scene->surfaceCount).integer("reserved", scene->reserved).close();
    } else {
        line.null("scene");
    }
    return finish(line, result);
}

int RecordingHost::getCurrentSRF(SrfHeader* srf)
{
    JsonLine line = callLine("tvGetCurrentSRF");
    int result = inner_.getCurrentSRF(srf);
    line.integer("result", result);
    if (srf != nullptr) {
        header(line, *srf);
    } else {
        line.null("header");
    }
    return finish(line, result);
}

int RecordingHost::saveCurrentSRF(const char* fileName)
{
    JsonLine line = callLine("tvSaveCurrentSRF");
    argument(line, "tvSaveCurrentSRF", "fileName", fileName);
    int result = inner_.saveCurrentSRF(fileName);
    line.integer("result", result);
    return finish(line, result);
}

int RecordingHost::uncalled(const char* name)
{
    // `name` is all that is known of the call, so it is both the recorded service and what inner_
    // is given.
    JsonLine line = callLine(name);
    int result = inner_.uncalled(name);
    line.integer("result", result);
    return finish(line, result);
}

} // namespace talvenor
