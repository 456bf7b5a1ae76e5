// The validator's host: every answer of the 13 services comes from a seeded
// generator. In the hostile mode every answer is one a real host could give
// (a volume or none; no, one or several surfaces; any vertex count with a
// colour array of exactly that length; dialogs answered in range, at both
// ends, empty, full length or cancelled); the edge modes go beyond that
// contract, one way each (no colour array for a surface with vertices,
// answers with no terminator, integer answers outside their range). The
// blocks it hands over, the colour array and the surface's file name, lie
// between guard pages, touching the one the run draws, and are retired when
// the run ends. It notes what a check needs: the last service called, texts
// the plug-in passed that are not terminated, null addresses passed for
// records and buffers, a write over a block's edge, a first dialog cancelled
// and what the plug-in did after it; and it tells the plug-in watch which
// blocks the plug-in handed over and where it may write files.
#ifndef TALVENOR_HOST_VALIDATE_HOSTILE_HOST_H
#define TALVENOR_HOST_VALIDATE_HOSTILE_HOST_H

#include <cstdint>
#include <atomic>
#include <string>
#include <vector>

#include "host/exports/services.h"
#include "host/validate/bounded_text.h"
#include "host/validate/child_channel.h"
#include "host/validate/guard_block.h"
#include "host/validate/seeded_random.h"

namespace talvenor {

enum class AnswerMode {
    Calm,             // the world is set by the caller; every dialog is cancelled
    Hostile,          // everything drawn from the generator
    TextUnterminated, // every text dialog fills the whole buffer, no terminator
    SaveUnterminated, // every save dialog fills the whole buffer, no terminator
    NoColorArray,     // hostile, but the surface has vertices and no colour array
    IntegerExtremes,  // integer dialogs answer outside their range half the time, never as a cancel
};

// Whether the worlds and answers of `mode` keep within the host's contract.
bool withinContract(AnswerMode mode);

class HostileHost final : public HostServices {
public:
    // `folder` is the host's own folder (tvGetTalvenorPath), cut to
    // hostBufferSize - 1 characters.
    HostileHost(ChildChannel& channel, const std::string& folder);
    ~HostileHost();

    // Draws a run's world and the way its dialogs will be answered from
    // `random`; false when the guard blocks cannot be mapped.
    bool beginRun(SeededRandom random, AnswerMode mode);
    // A world without a surface, with or without a volume: a run that ends
    // before its first dialog.
    void beginCalmRun(bool volumePresent);
    // Checks what the run did after a cancelled first dialog and to the
    // bytes around its blocks, and retires the blocks as those of the
    // channel's current run (or gives them back outside runs).
    void endRun();

    // What the finished run showed; empty when nothing is wrong.
    const std::string& textProblem() const { return textProblem_; }
    const std::string& argumentProblem() const { return argumentProblem_; }
    const std::string& cancelProblem() const { return cancelProblem_; }
    const std::string& guardProblem() const { return guardProblem_; }
    // A field of a record tvGetCurrentSRF filled that the plug-in rewrote
    // since, as checkRecordsKept saw it; empty when none.
    const std::string& recordProblem() const { return recordProblem_; }
    // Compares the records the run's tvGetCurrentSRF calls filled with what
    // the host wrote into them, where each is still a live block of the
    // plug-in's (plugin_watch.h); called before the watch ends the run.
    void checkRecordsKept();
    // A line about the run's world, for failure reports.
    std::string worldSummary() const;
    // The first host service called while the child was in no call into
    // the plug-in (by a thread of its own), or null; cleared by the call.
    const char* takeOutsideCall() { return outsideCall_.exchange(nullptr); }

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
    void called(const char* service);
    // Checks that `text` is terminated within longestHostText; notes the
    // first that is not (or is null).
    void checkText(const char* text, const char* service, const char* what);
    // Notes a null `address` passed for `what`; true when it is usable.
    bool checkAddress(const void* address, const char* service, const char* what);
    // Notes a write over the edge of `block` that no guard page stopped.
    void checkBlockEdges(const GuardBlock& block);
    void checkFileNameKept();
    void dialogShown(const char* service, bool cancelled);
    std::string printableText(size_t length);
    std::string shortHexColor();

    ChildChannel& channel_;
    SeededRandom random_ {0};
    AnswerMode mode_ = AnswerMode::Calm;

    bool volumePresent_ = false;
    int32_t surfaceCount_ = 0;
    int32_t sceneSecond_ = 0;
    SrfHeader header_ {};
    int32_t vertexCount_ = 0;
    bool hasColors_ = false;
    bool hasFileName_ = false;
    size_t fileNameLength_ = 0;
    std::string talvenorPath_;
    std::string folder_;
    GuardBlock colors_;
    GuardBlock fileName_;
    std::string fileNameText_; // the bytes the file name was given, its terminator aside
    std::vector<int32_t> initialColors_;

    bool dialogSeen_ = false;
    bool firstDialogCancelled_ = false;
    const char* firstDialog_ = nullptr;
    int saves_ = 0;
    std::string textProblem_;
    std::string argumentProblem_;
    std::string cancelProblem_;
    std::string guardProblem_;
    std::string recordProblem_;
    // The run's first records tvGetCurrentSRF filled, with what it wrote.
    struct FilledRecord {
        const SrfHeader* address;
        SrfHeader written;
    };
    static constexpr int keptRecords = 4;
    FilledRecord filledRecords_[keptRecords] {};
    int filledCount_ = 0;
    std::atomic<const char*> outsideCall_ {nullptr};
};

} // namespace talvenor

#endif
