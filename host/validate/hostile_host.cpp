/*
 * Answers a plug-in's service calls from a seeded world and notes what the plug-in did wrong. A
 * run starts with beginRun, which draws the world and leaves its generator in random_; the
 * services draw their answers from that same generator, so one seed and one order of calls give
 * the same run again. On the way the services keep the first problem of a kind and drop later
 * ones. checkRecordsKept compares the filled records while they are still live, and endRun checks
 * the colour array and the file name before it lets go of their blocks.
 */
#include "host/validate/hostile_host.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/terminal/dialogs.h"
#include "host/validate/plugin_watch.h"

namespace talvenor {

namespace {

const char hexDigits[] = "0123456789ABCDEFabcdef";

// Every printable character but the path separators and the drive colon: a
// plug-in may make file names of the texts it gets (a report beside the
// surface file), and those must stay in the folder the validation runs in.
const char textCharacters[] =
    " !\"#$%&'()*+,-.0123456789;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~";

float randomFloat(SeededRandom& random)
{
    // Hundredths from -1000.00 to 1000.00.
    return static_cast<float>(random.between(-100000, 100000)) / 100.0f;
}

// The values a host's colour array holds: nothing set, a colour the plug-in
// could have written, or anything at all.
int32_t randomColorValue(SeededRandom& random)
{
    // In the second case the sum stays between 0x3F000000 and 0x3FFFFFFF: the top byte is fixed
    // and the lower 24 bits vary.
    switch (random.below(3)) {
    case 0:
        return 0;
    case 1:
        return static_cast<int32_t>(0x3F000000u + random.below(0x1000000u));
    default:
        return static_cast<int32_t>(random.next());
    }
}

// An integer answer outside [lowest, highest] that is not this host's
// cancel answer: INT_MIN, INT_MAX, just below or just past an end, or well
// past the end. `lowest` when every integer is in the range.
int outsideAnswer(SeededRandom& random, int lowest, int highest)
{
    // The arithmetic is done in 64 bits because the ends may be INT_MIN or INT_MAX, where two less
    // or one more would overflow an int; such candidates are dropped below as not representable.
    // For the range 0 to 10 the candidates are INT_MIN, INT_MAX, -2, 11 and a value from 12 to
    // 1010. In an inverted range such as 5 to 3 every number is below 5 or above 3, so only the
    // cancel answer is left out.
    const int64_t cancel = cancelledInteger(lowest, highest);
    const int64_t candidates[] = {
        INT_MIN, INT_MAX, int64_t {lowest} - 2, int64_t {highest} + 1, int64_t {highest} + random.between(2, 1000)};
    int64_t usable[5];
    uint32_t count = 0;
    for (int64_t value : candidates) {
        bool representable = value >= INT_MIN && value <= INT_MAX;
        if (representable && (value < lowest || value > highest) && value != cancel) {
            usable[count++] = value;
        }
    }
    // With the range INT_MIN to INT_MAX the first two candidates lie inside it and the other three
    // do not fit an int, so nothing is usable and below must not be asked for a number under 0.
    return count == 0 ? lowest : static_cast<int>(usable[random.below(count)]);
}

const char* edgeText(GuardEdge edge)
{
    return edge == GuardEdge::Before ? "before the start of" : "past the end of";
}

} // namespace

bool withinContract(AnswerMode mode)
{
    return mode == AnswerMode::Calm || mode == AnswerMode::Hostile;
}

// talvenorPath_ is cut so that it and its terminator fit a buffer of hostBufferSize bytes when
// getTalvenorPath copies it. folder_ keeps the full length, since it names the real folder for the
// plug-in's files. The channel is held by reference and must outlive this object.
HostileHost::HostileHost(ChildChannel& channel, const std::string& folder)
    : channel_(channel), talvenorPath_(folder.substr(0, hostBufferSize - 1)), folder_(folder)
{
}

HostileHost::~HostileHost()
{
    // A run that was begun but not ended still holds its blocks here.
    releaseGuardBlock(colors_);
    releaseGuardBlock(fileName_);
}

void HostileHost::called(const char* service)
{
    // No entry point is running, so the call comes from outside one. The exchange succeeds only
    // while the slot is null, which keeps the first such name until takeOutsideCall empties it. It
    // is atomic because the caller may be a thread of the plug-in's own. The pointer itself is
    // stored, so `service` has to stay valid after the call.
    if (channel_.phase == EntryPoint::None) {
        const char* none = nullptr;
        outsideCall_.compare_exchange_strong(none, service);
    }
    // Set before the service touches any of the plug-in's pointers, so that a fault in there
    // leaves the right name in the channel.
    setField(channel_.lastService, service);
}

std::string HostileHost::printableText(size_t length)
{
    std::string text(length, ' ');
    for (char& c : text) {
        // The count leaves out the array's terminator, so no zero byte lands inside the text and
        // its C length equals `length`.
        c = textCharacters[random_.below(sizeof textCharacters - 1)];
    }
    return text;
}

std::string HostileHost::shortHexColor()
{
    // One to eight digits, so the plug-in meets texts both shorter and longer than six.
    std::string text(1 + random_.below(8), '0');
    for (char& c : text) {
        c = hexDigits[random_.below(sizeof hexDigits - 1)];
    }
    return text;
}

// The order of the draws is part of what a seed means: a draw added, removed or moved changes the
// rest of the world and the answers after it. The generator is taken by value, so the caller's own
// does not advance. When the second block cannot be mapped the first stays allocated until the
// next beginRun or the destructor.
bool HostileHost::beginRun(SeededRandom random, AnswerMode mode)
{
    releaseGuardBlock(colors_);
    releaseGuardBlock(fileName_);
    random_ = random;
    mode_ = mode;
    dialogSeen_ = false;
    firstDialogCancelled_ = false;
    firstDialog_ = nullptr;
    saves_ = 0;
    textProblem_.clear();
    argumentProblem_.clear();
    cancelProblem_.clear();
    guardProblem_.clear();
    recordProblem_.clear();
    filledCount_ = 0;
    initialColors_.clear();

    // True for Calm as well as for the edge modes. These get a volume, one surface, at least one
    // vertex and a file name, so that a run is not cut short by an empty world before it reaches
    // the dialogs.
    bool edges = mode != AnswerMode::Hostile;
    volumePresent_ = edges || !random_.oneIn(8);
    uint32_t scene = random_.below(6);
    // Of the six hostile scenes, 0 has no surface, 5 has two to five and 1 to 4 have one.
    surfaceCount_ = edges ? 1 : scene == 0 ? 0 : scene == 5 ? random_.between(2, 5) : 1;
    sceneSecond_ = random_.between(-1, 4);

    uint32_t size = random_.below(8);
    // Of the eight sizes, 0 gives no vertices, 1 gives one, 2 to 4 give 2 to 64 and 5 to 7 give 65
    // to 5000.
    vertexCount_ = size == 0 ? 0 : size == 1 ? 1 : size < 5 ? random_.between(2, 64) : random_.between(65, 5000);
    if (edges && vertexCount_ == 0) {
        vertexCount_ = 1;
    }
    // A surface with vertices always has its colour array in the host's
    // contract; only one without vertices may come without one.
    bool noColors = random_.oneIn(8);
    hasColors_ = mode == AnswerMode::NoColorArray ? false : edges || vertexCount_ > 0 || !noColors;
    uint32_t nameKind = random_.below(10);
    hasFileName_ = edges || nameKind != 0;
    // Kind 1 forces the empty name, whose block then holds only the terminator; other kinds give 0
    // to 255 characters. Kind 0 means a null name in the hostile mode, but a name of drawn length
    // where `edges` holds.
    fileNameLength_ = nameKind == 1 ? 0 : random_.below(256);

    // The two pointers stay null here; getCurrentSRF puts them into the copy it hands out. The
    // counts are drawn on their own: 100 vertices may come with 0 to 200 triangles and 0 to 300
    // strip elements.
    header_ = SrfHeader {};
    header_.numVertices = vertexCount_;
    header_.numTriangles = random_.between(0, 2 * vertexCount_);
    for (char& c : header_.reserved1) {
        c = static_cast<char>(random_.below(256));
    }
    header_.visible = random_.between(0, 1);
    header_.renderMode = random_.between(-1, 3);
    for (float* component : {&header_.curvatureColorA.red, &header_.curvatureColorA.green,
             &header_.curvatureColorA.blue, &header_.curvatureColorB.red, &header_.curvatureColorB.green,
             &header_.curvatureColorB.blue, &header_.meshCenterX, &header_.meshCenterY, &header_.meshCenterZ,
             &header_.meshRotationX, &header_.meshRotationY, &header_.meshRotationZ}) {
        *component = randomFloat(random_);
    }
    header_.useStrips = random_.between(0, 1);
    header_.numStripElements = random_.between(0, 3 * vertexCount_);

    // Which edge of its pages each block touches; the other shows writes
    // over it when the run ends.
    BlockPlacement colorsPlacement = random_.oneIn(2) ? BlockPlacement::AtStart : BlockPlacement::AtEnd;
    // The name takes the opposite edge to the colours, so each run that has both blocks tries one
    // at the start of its pages and one at the end.
    BlockPlacement namePlacement =
        colorsPlacement == BlockPlacement::AtStart ? BlockPlacement::AtEnd : BlockPlacement::AtStart;
    if (hasColors_) {
        if (!allocateGuardBlock(
                static_cast<size_t>(vertexCount_) * sizeof(int32_t), "the colour array", colorsPlacement, colors_)) {
            return false;
        }
        // This copy is the host's own, out of the plug-in's sight; endRun compares the array with
        // it.
        initialColors_.resize(static_cast<size_t>(vertexCount_));
        for (int32_t& value : initialColors_) {
            value = randomColorValue(random_);
        }
        // Without vertices the vector's data may be null, which memcpy must not be given even for
        // zero bytes.
        if (!initialColors_.empty()) {
            std::memcpy(colors_.data, initialColors_.data(), colors_.size);
        }
    }
    if (hasFileName_) {
        if (!allocateGuardBlock(fileNameLength_ + 1, "the surface's file name", namePlacement, fileName_)) {
            return false;
        }
        std::string name = printableText(fileNameLength_);
        std::memcpy(fileName_.data, name.c_str(), fileNameLength_ + 1);
        fileNameText_ = name;
        // The plug-in's report goes beside the surface file.
        setPluginWriteFolder((std::filesystem::path(folder_) / name).parent_path());
    } else {
        setPluginWriteFolder(folder_);
    }
    return true;
}

void HostileHost::beginCalmRun(bool volumePresent)
{
    // The fixed seed makes calm runs alike. The volume and the surface count have to be set after
    // this call, because beginRun gives a Calm world a volume and one surface.
    beginRun(SeededRandom(0), AnswerMode::Calm);
    volumePresent_ = volumePresent;
    surfaceCount_ = 0;
}

void HostileHost::endRun()
{
    // Only one text is kept, so a save hides a change of colours. This has to come before the
    // blocks are retired below, since it reads the colour array.
    if (firstDialogCancelled_) {
        if (saves_ > 0) {
            cancelProblem_ = std::string("the first dialog (") + firstDialog_ +
                             ") was cancelled, yet the surface was saved (tvSaveCurrentSRF)";
        } else if (hasColors_ && vertexCount_ > 0 &&
                   std::memcmp(colors_.data, initialColors_.data(), colors_.size) != 0) {
            const int32_t* now = reinterpret_cast<const int32_t*>(colors_.data);
            size_t changed = 0;
            // Needs no bound: memcmp has just found a difference within the same entries. With 0,
            // 5, 7 turned into 0, 9, 7 it stops at entry 1.
            while (now[changed] == initialColors_[changed]) {
                ++changed;
            }
            char text[200];
            std::snprintf(text, sizeof text, "colour array entry %zu changed from 0x%08X to 0x%08X", changed,
                static_cast<unsigned>(initialColors_[changed]), static_cast<unsigned>(now[changed]));
            cancelProblem_ = std::string("the first dialog (") + firstDialog_ + ") was cancelled, yet " + text;
        }
    }
    checkBlockEdges(colors_);
    checkBlockEdges(fileName_);
    checkFileNameKept();
    // Kept reserved, so that an access after the run faults and is named.
    int run = channel_.currentRun;
    // A negative run number leaves no run by which a later fault could be named, so those blocks
    // are given back at once instead of being kept reserved.
    for (GuardBlock* block : {&colors_, &fileName_}) {
        if (run >= 0) {
            retireGuardBlock(*block, run);
        } else {
            releaseGuardBlock(*block);
        }
    }
    // clear alone keeps the capacity, up to 20000 bytes for 5000 vertices, which would go on
    // counting as heap in use between runs.
    initialColors_.clear();
    initialColors_.shrink_to_fit();
    setPluginWriteFolder(folder_);
}

// The surface's file name is host memory, which the plug-in only reads: a
// write within its bytes (an extension changed in place) would rename the
// host's surface.
void HostileHost::checkFileNameKept()
{
    // hasFileName_ is tested first because without a name there is no block to read and
    // fileNameText_ may still hold an earlier run's name. A guard problem already found stands.
    // The comparison includes the terminator, so a name made longer in place is seen too.
    if (!hasFileName_ || !guardProblem_.empty() ||
        std::memcmp(fileName_.data, fileNameText_.c_str(), fileNameText_.size() + 1) == 0) {
        return;
    }
    size_t changed = 0;
    // Reaches the terminator if need be, as a string may be read at its own size. For "a.srf"
    // changed to "a.txt" it stops at 2, reported as byte 2 of 6.
    while (fileName_.data[changed] == static_cast<unsigned char>(fileNameText_[changed])) {
        ++changed;
    }
    guardProblem_ = "wrote into the surface's file name (host memory): byte " + std::to_string(changed) + " of " +
                    std::to_string(fileNameText_.size() + 1) + " changed; seen when the run ended";
}

void HostileHost::checkBlockEdges(const GuardBlock& block)
{
    // Both blocks share guardProblem_, so a write beside the colour array, which endRun checks
    // first, hides one beside the file name.
    GuardHit hit = findSlackWrite(block);
    if (hit.name == nullptr || !guardProblem_.empty()) {
        return;
    }
    // The two edges count differently. Before the block the offset is a distance, so 1 is the byte
    // right before it; past the end it starts at 0, so 0 is the first byte outside and 3 is told
    // as 3 bytes after the end.
    guardProblem_ =
        "wrote " + std::string(edgeText(hit.edge)) + " " + hit.name + " (" +
        (hit.edge == GuardEdge::Before
                ? std::to_string(hit.offset) + (hit.offset == 1 ? " byte" : " bytes") + " before its first byte"
            : hit.offset == 0 ? std::string("its first byte after the end")
                              : std::to_string(hit.offset) + " bytes after the end") +
        "; seen in the bytes around it when the run ended)";
}

// The watch is told of the address even when it is null or a problem is already noted. On false
// the caller must not write through the address.
bool HostileHost::checkAddress(const void* address, const char* service, const char* what)
{
    noteHandedOver(address);
    if (address != nullptr) {
        return true;
    }
    if (argumentProblem_.empty()) {
        argumentProblem_ = std::string(service) + " was passed a null " + what;
    }
    return false;
}

std::string HostileHost::worldSummary() const
{
    char text[200];
    // Reads only what was drawn, not the blocks, so the line can still be made after endRun has
    // let go of them.
    std::snprintf(text, sizeof text, "volume %s, %d surface(s), %d vertices, colour array %s, file name %s",
        volumePresent_ ? "present" : "absent", static_cast<int>(surfaceCount_), static_cast<int>(vertexCount_),
        hasColors_ ? "present" : "none", hasFileName_ ? (fileNameLength_ == 0 ? "empty" : "given") : "null");
    return text;
}

void HostileHost::checkText(const char* text, const char* service, const char* what)
{
    noteHandedOver(text);
    // After a first problem later texts are no longer scanned, only reported to the watch.
    if (!textProblem_.empty()) {
        return;
    }
    if (text == nullptr) {
        textProblem_ = std::string(service) + " was passed a null " + what;
        return;
    }
    // A fault while scanning means the text ran into memory that is not there.
    setField(channel_.scanningService, service);
    // The name is stored before the flag goes up, so a raised flag has its service beside it. It
    // comes down right after the scan; a fault in between leaves it raised.
    channel_.scanningText = 1;
    size_t length = boundedTextLength(text);
    channel_.scanningText = 0;
    // A length equal to the bound means the scan gave up without meeting a terminator.
    if (length == longestHostText) {
        textProblem_ = std::string(service) + " was passed a " + what + " " + unterminatedTextWords();
    }
}

void HostileHost::dialogShown(const char* service, bool cancelled)
{
    // Later dialogs change nothing, so a cancel counts for endRun only when it answers the run's
    // first dialog. The pointer is kept until then, which the callers' literals allow.
    if (!dialogSeen_) {
        dialogSeen_ = true;
        firstDialogCancelled_ = cancelled;
        firstDialog_ = service;
    }
}

int HostileHost::showLogTab()
{
    called("tvShowLogTab");
    return 1;
}

int HostileHost::logText(const char* text)
{
    called("tvLogText");
    checkText(text, "tvLogText", "text");
    return 1;
}

int HostileHost::messageBox(const char* text)
{
    // Not passed to dialogShown: a message offers nothing to cancel, so one shown early does not
    // take the place of the first dialog.
    called("tvMessageBox");
    checkText(text, "tvMessageBox", "text");
    return 1;
}

int HostileHost::yesNoMessageBox(const char* question)
{
    called("tvYesNoMessageBox");
    checkText(question, "tvYesNoMessageBox", "question");
    // A "no" is an answer and not a cancel, so a plug-in that saves after it is not reported.
    dialogShown("tvYesNoMessageBox", false);
    if (mode_ == AnswerMode::Calm) {
        return 0;
    }
    if (mode_ == AnswerMode::SaveUnterminated) {
        return 1;
    }
    return random_.oneIn(2) ? 1 : 0;
}

int HostileHost::getIntegerInput(const char* prompt, int lowest, int initial, int highest)
{
    called("tvGetIntegerInput");
    checkText(prompt, "tvGetIntegerInput", "prompt");
    (void)initial;
    bool cancelled = false;
    int answer = 0;
    // between needs its ends in order; for an inverted range the code below answers with `lowest`
    // or an outside value instead.
    bool inRange = highest >= lowest;
    switch (mode_) {
    case AnswerMode::Calm:
        cancelled = true;
        answer = cancelledInteger(lowest, highest);
        break;
    case AnswerMode::IntegerExtremes:
        // Half the answers in range, so that runs reach the later dialogs.
        answer =
            random_.oneIn(2) || !inRange ? outsideAnswer(random_, lowest, highest) : random_.between(lowest, highest);
        break;
    case AnswerMode::TextUnterminated:
    case AnswerMode::SaveUnterminated:
        answer = inRange ? random_.between(lowest, highest) : lowest;
        break;
    case AnswerMode::Hostile:
    case AnswerMode::NoColorArray:
        // Of the eight draws, 4 and 5 give the ends, 7 cancels and the other five give a value in
        // range.
        switch (random_.below(8)) {
        case 4:
            answer = lowest;
            break;
        case 5:
            answer = highest;
            break;
        case 7:
            cancelled = true;
            answer = cancelledInteger(lowest, highest);
            break;
        default:
            answer = inRange ? random_.between(lowest, highest) : lowest;
            break;
        }
        break;
    }
    // An end of an inverted range can be the cancel answer too.
    if (!cancelled && answer == cancelledInteger(lowest, highest) && !(lowest == INT_MIN && highest == INT_MAX)) {
        // Without this the plug-in could take the answer for a cancel while dialogShown records it
        // as given. outsideAnswer leaves the cancel answer out of its choice. The full range of
        // int is exempt, since there it has nothing else to offer than `lowest`.
        answer = outsideAnswer(random_, lowest, highest);
    }
    dialogShown("tvGetIntegerInput", cancelled);
    return answer;
}

int HostileHost::getTextInput(const char* prompt, const char* initialText, char* answer)
{
    called("tvGetTextInput");
    checkText(prompt, "tvGetTextInput", "prompt");
    checkText(initialText, "tvGetTextInput", "text offered");
    if (!checkAddress(answer, "tvGetTextInput", "answer buffer")) {
        // Without a buffer no text can be given, so this counts as a cancelled dialog and the
        // plug-in is held to that.
        dialogShown("tvGetTextInput", true);
        return 0;
    }
    std::string text;
    bool cancelled = false;
    switch (mode_) {
    case AnswerMode::Calm:
        cancelled = true;
        break;
    case AnswerMode::TextUnterminated:
        // Recorded here because this case returns before the common call below. The fill covers
        // all hostBufferSize bytes, so the plug-in's buffer must be that large, and '7' is a
        // hexadecimal digit, so only the missing end is odd about the text.
        dialogShown("tvGetTextInput", false);
        std::memset(answer, '7', hostBufferSize);
        return 1;
    case AnswerMode::SaveUnterminated:
    case AnswerMode::IntegerExtremes:
        text = shortHexColor();
        break;
    case AnswerMode::Hostile:
    case AnswerMode::NoColorArray:
        // Draw 0 leaves the text empty yet answered, which differs from a cancel: the buffer gets
        // a terminator and the result is 1. Draw 1 gives the longest text that still fits with its
        // terminator. Draw 2 cancels and leaves the buffer untouched.
        switch (random_.below(5)) {
        case 0:
            break;
        case 1:
            text = printableText(hostBufferSize - 1);
            break;
        case 2:
            cancelled = true;
            break;
        default:
            text = shortHexColor();
            break;
        }
        break;
    }
    dialogShown("tvGetTextInput", cancelled);
    if (cancelled) {
        return 0;
    }
    std::memcpy(answer, text.c_str(), text.size() + 1);
    return 1;
}

int HostileHost::getSaveFileName(const char* title, const char* path, const char* filter, char* fileName)
{
    called("tvGetSaveFileName");
    checkText(title, "tvGetSaveFileName", "title");
    checkText(path, "tvGetSaveFileName", "path");
    checkText(filter, "tvGetSaveFileName", "filter");
    bool drawn = mode_ == AnswerMode::Hostile || mode_ == AnswerMode::NoColorArray;
    bool cancelled = mode_ == AnswerMode::Calm || (drawn && random_.oneIn(3));
    // checkAddress stands first so that it runs even when the dialog is cancelled anyway; the
    // other way round, a null or handed-over buffer would go unnoticed in those runs.
    cancelled = !checkAddress(fileName, "tvGetSaveFileName", "file name buffer") || cancelled;
    dialogShown("tvGetSaveFileName", cancelled);
    if (cancelled) {
        return 0;
    }
    if (mode_ == AnswerMode::SaveUnterminated) {
        std::memset(fileName, 'n', hostBufferSize);
        return 1;
    }
    // One to hostBufferSize - 1 characters, so the name is not empty and its terminator still
    // fits.
    std::string name = printableText(1 + random_.below(hostBufferSize - 1));
    std::memcpy(fileName, name.c_str(), name.size() + 1);
    return 1;
}

int HostileHost::getTalvenorPath(char* path)
{
    called("tvGetTalvenorPath");
    if (!checkAddress(path, "tvGetTalvenorPath", "path buffer")) {
        return 0;
    }
    std::memcpy(path, talvenorPath_.c_str(), talvenorPath_.size() + 1);
    return 1;
}

int HostileHost::updateActiveWindow()
{
    called("tvUpdateActiveWindow");
    return 1;
}

int HostileHost::getCurrentVMR(int* first, int* second, int* third)
{
    called("tvGetCurrentVMR");
    // The results are not used: each address has to reach the watch even when an earlier one is
    // null, and the loop below skips the null ones. Without a volume the plug-in's numbers stay as
    // they were.
    checkAddress(first, "tvGetCurrentVMR", "address of its first number");
    checkAddress(second, "tvGetCurrentVMR", "address of its second number");
    checkAddress(third, "tvGetCurrentVMR", "address of its third number");
    if (!volumePresent_) {
        return 0;
    }
    for (int* value : {first, second, third}) {
        if (value != nullptr) {
            *value = random_.between(1, 512);
        }
    }
    return 1;
}

int HostileHost::getScene(SceneInfo* scene)
{
    called("tvGetScene");
    if (!checkAddress(scene, "tvGetScene", "scene record")) {
        return 0;
    }
    // The second number, -1 to 4, is drawn apart from the surface count, so the two need not
    // agree.
    scene->surfaceCount = surfaceCount_;
    scene->reserved = sceneSecond_;
    return 1;
}

int HostileHost::getCurrentSRF(SrfHeader* header)
{
    called("tvGetCurrentSRF");
    if (!checkAddress(header, "tvGetCurrentSRF", "record")) {
        return 0;
    }
    int result = 0;
    if (surfaceCount_ <= 0) {
        // Without a surface the record is cleared rather than left alone, so the plug-in finds
        // zero counts and null pointers beside the result 0.
        std::memset(header, 0, sizeof *header);
    } else {
        *header = header_;
        // The pointers lead straight into the guarded blocks and hold until endRun. They go into
        // the plug-in's copy only; header_ keeps its nulls.
        header->vertexColors = hasColors_ ? reinterpret_cast<int32_t*>(colors_.data) : nullptr;
        header->fileName = hasFileName_ ? reinterpret_cast<const char*>(fileName_.data) : nullptr;
        result = 1;
    }
    // Cleared records are kept too, and calls past the fourth are not followed. A record filled
    // twice gets two entries with the same values, because the world stays as drawn during a run.
    if (filledCount_ < keptRecords) {
        filledRecords_[filledCount_++] = FilledRecord {header, *header};
    }
    return result;
}

namespace {

// Comparing field by field names the one that changed and passes over padding, which a copy of the
// record need not preserve.
struct RecordField {
    const char* name;
    size_t offset;
    size_t size;
};

// The record's fields, in order, by name: what a rewrite is reported as.
#define TALVENOR_RECORD_FIELD(field)                                 \
    RecordField                                                      \
    {                                                                \
#field, offsetof(SrfHeader, field), sizeof(SrfHeader::field) \
    }
constexpr RecordField recordFields[] = {
    TALVENOR_RECORD_FIELD(numVertices),
    TALVENOR_RECORD_FIELD(numTriangles),
    TALVENOR_RECORD_FIELD(reserved1),
    TALVENOR_RECORD_FIELD(vertexColors),
    TALVENOR_RECORD_FIELD(visible),
    TALVENOR_RECORD_FIELD(renderMode),
    TALVENOR_RECORD_FIELD(curvatureColorA),
    TALVENOR_RECORD_FIELD(curvatureColorB),
    TALVENOR_RECORD_FIELD(meshCenterX),
    TALVENOR_RECORD_FIELD(meshCenterY),
    TALVENOR_RECORD_FIELD(meshCenterZ),
    TALVENOR_RECORD_FIELD(meshRotationX),
    TALVENOR_RECORD_FIELD(meshRotationY),
    TALVENOR_RECORD_FIELD(meshRotationZ),
    TALVENOR_RECORD_FIELD(reserved2),
    TALVENOR_RECORD_FIELD(useStrips),
    TALVENOR_RECORD_FIELD(numStripElements),
    TALVENOR_RECORD_FIELD(reserved3),
    TALVENOR_RECORD_FIELD(fileName),
};
#undef TALVENOR_RECORD_FIELD

// Adds up the sizes at compile time for the assertions below: where the record has no padding, a
// field left out of the table or listed twice makes the sum differ from the record's size.
constexpr size_t recordFieldBytes()
{
    size_t bytes = 0;
    for (const RecordField& field : recordFields) {
        bytes += field.size;
    }
    return bytes;
}
#if UINTPTR_MAX == 0xFFFFFFFFu
// In the host's own layout the fields leave no byte of the record out.
static_assert(recordFieldBytes() == sizeof(SrfHeader), "every field of SrfHeader is in recordFields");
#else
// With wider pointers the compiler may put padding before them, so the sum can fall short of the
// record's size and equality cannot be asked for.
static_assert(recordFieldBytes() <= sizeof(SrfHeader), "recordFields holds fields of SrfHeader only");
#endif

} // namespace

void HostileHost::checkRecordsKept()
{
    // Goes through the records in the order they were filled and stops at the first rewrite.
    for (int i = 0; i < filledCount_ && recordProblem_.empty(); ++i) {
        const FilledRecord& filled = filledRecords_[i];
        // A record freed, or one on a stack frame that has ended, is no
        // longer the plug-in's to keep.
        if (!liveRunBlock(filled.address, sizeof(SrfHeader))) {
            continue;
        }
        const unsigned char* now = reinterpret_cast<const unsigned char*>(filled.address);
        const unsigned char* written = reinterpret_cast<const unsigned char*>(&filled.written);
        // For the two pointer fields this compares the addresses and not what they point to:
        // colours written through vertexColors are allowed here, a changed vertexColors is not.
        for (const RecordField& field : recordFields) {
            if (std::memcmp(now + field.offset, written + field.offset, field.size) != 0) {
                recordProblem_ = std::string("the plug-in rewrote its record's field ") + field.name +
                                 " after the host filled it (tvGetCurrentSRF); the host fills the record, the "
                                 "plug-in only reads it";
                break;
            }
        }
    }
}

int HostileHost::saveCurrentSRF(const char* fileName)
{
    called("tvSaveCurrentSRF");
    checkText(fileName, "tvSaveCurrentSRF", "file name");
    // Nothing is written to disk. The count is what endRun looks at after a cancelled first
    // dialog, and a null name counts as well.
    ++saves_;
    return 1;
}

int HostileHost::uncalled(const char* name)
{
    // The name comes from the caller and its pointer may stay in outsideCall_, so it has to
    // outlive this call.
    called(name);
    return 0;
}

} // namespace talvenor
