// A transcript of a plug-in's host calls: a HostServices that passes every
// call on to the host's own services unchanged and writes one JSON object a
// line for it, in the order the calls are made. Installed in place of the
// services (setHostServices), it records the 13 called functions and any of
// the 62 others a plug-in calls, for every host written here alike.
//
// A line is {"call": name, the arguments in order, "result": the result,
// then what the host wrote}. Texts the plug-in passes are read before the
// call, up to longestHostText bytes; a buffer the host fills is read
// after it, up to hostBufferSize bytes, when the result says it was filled
// (> 0 for tvGetTextInput and tvGetSaveFileName, non-zero for the three
// values of tvGetCurrentVMR; always for tvGetTalvenorPath, tvGetScene and
// tvGetCurrentSRF, whose results are not used). A null pointer is null. The
// 62 functions without a declared signature show their name and result only.
#ifndef TALVENOR_HOST_TRANSCRIPT_RECORDING_HOST_H
#define TALVENOR_HOST_TRANSCRIPT_RECORDING_HOST_H

#include <cstddef>
#include <string>

#include "host/exports/services.h"
#include "host/transcript/json_line.h"

namespace talvenor {

// Where the lines go.
class TranscriptSink {
public:
    // One line, without its line end.
    virtual void writeLine(const std::string& line) = 0;

protected:
    ~TranscriptSink() = default;
};

// Told before and after the recorder reads a text the plug-in passed, for a
// host that must tell a fault in that read from a crash of the plug-in.
class TextReadWatch {
public:
    virtual void readingText(const char* service) = 0;
    virtual void textRead() = 0;

protected:
    ~TextReadWatch() = default;
};

class RecordingHost final : public HostServices {
public:
    // Neither is owned; both must outlive the recorder's use.
    RecordingHost(HostServices& inner, TranscriptSink& sink) : inner_(inner), sink_(sink) { }

    void setTextReadWatch(TextReadWatch* watch) { watch_ = watch; }

    int showLogTab() override;
    int logText(const char* text) override;
    int messageBox(const char* text) override;
    int yesNoMessageBox(const char* question) override;
    int getIntegerInput(const char* prompt, int lowest, int initial, int highest) override;
    int getTextInput(const char* prompt, const char* initialText, char* answer) override;
    int getSaveFileName(const char* title, const char* path, const char* filter, char* fileName) override;
    int getTalvenorPath(char* path) override;
    int updateActiveWindow() override;
    int getCurrentVMR(int* first, int* second, int* third) override;
    int getScene(SceneInfo* scene) override;
    int getCurrentSRF(SrfHeader* header) override;
    int saveCurrentSRF(const char* fileName) override;
    int uncalled(const char* name) override;

private:
    void argument(JsonLine& line, const char* service, const char* key, const char* text);
    int finish(JsonLine& line, int result);

    HostServices& inner_;
    TranscriptSink& sink_;
    TextReadWatch* watch_ = nullptr;
};

} // namespace talvenor

#endif
