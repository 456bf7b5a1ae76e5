#include "host/validate/checks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "host/loader/plugin_module.h"
#include "host/loader/tool_abi.h"
#include "host/validate/bounded_text.h"
#include "host/validate/child_process.h"
#include "host/validate/child_transcript.h"
#include "host/validate/heap_trend.h"
#include "host/validate/heap_usage.h"
#include "host/validate/hostile_host.h"
#include "host/validate/plugin_watch.h"
#include "host/validate/process_state.h"
#include "host/validate/write_confinement.h"

namespace talvenor {

namespace {

// Streams of the seeded generator, one for each sequence that draws from it.
constexpr uint32_t runsStream = 1;
constexpr uint32_t endingStream = 2;
constexpr uint32_t edgesStream = 16; // and one more for each check after it

struct Context {
    ChildChannel& channel;
    PluginModule module;
    CreatePluginFunction createPlugin = nullptr;
    HostileHost host;
    ChildTranscript& transcript;

    // The host's folder is the one the validation runs in.
    Context(ChildChannel& c, ChildTranscript& t)
        : channel(c), host(c, std::filesystem::current_path().string()), transcript(t)
    {
    }
};

// A failure found in the child: what the child printed since its step or
// run began belongs to it.
void fail(Context& context, CheckId check, const std::string& detail)
{
    ChildChannel& channel = context.channel;
    int64_t now = childOutputPosition();
    failCheck(channel, check, detail, channel.outputMark, now < 0 ? channel.outputMark : now);
}

// Every call into the plug-in goes through one of these, which note the
// phase and the entry point for a report of a crash or hang in it, and
// start the call's bound; the last host service is that of the phase, never
// of an earlier one.
class WatchedCall {
public:
    WatchedCall(Context& context, EntryPoint point)
        : channel_(context.channel), point_(point), step_(context.channel.currentStep), run_(context.channel.currentRun)
    {
        setField(world_, channel_.runWorld);
        channel_.lastService[0] = '\0';
        channel_.phase = point;
        // The bound holds for each call on its own (loading, before the
        // first step, has the start's allowance): a step of a thousand
        // calls is no hang for taking longer than the bound in all.
        if (point != EntryPoint::Loading) {
            stepStarted(channel_);
        }
    }
    ~WatchedCall()
    {
        endIfForked();
        channel_.phase = EntryPoint::None;
        // A handler of the plug-in's own would hide the faults the guard
        // pages are there to name.
        const char* replaced = restoreFaultHandlers();
        if (replaced != nullptr && channel_.replacedHandler[0] == '\0') {
            setField(channel_.replacedHandler, replaced);
        }
    }
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;

private:
    // In a process the plug-in forked, which the call returned in: the fork
    // is the finding, and this process ends before it touches anything of
    // the child's it shares (its runs would count twice, its phase would
    // be the child's).
    void endIfForked()
    {
#if !defined(_WIN32)
        if (static_cast<pid_t>(channel_.childPid) == getpid()) {
            return;
        }
        bool inRun = run_ >= 0 && step_ == CheckId::RunsGuardPages;
        std::string where = run_ >= 0 ? "run " + std::to_string(run_) + ": " : std::string();
        failCheck(channel_, inRun ? CheckId::RunsAftermath : step_,
            where + "the plug-in forked, and its child process returned from " + entryPointNames(point_).name +
                " into the validator" + (world_[0] != '\0' ? "; " + std::string(world_) : std::string()));
        _exit(0);
#endif
    }

    ChildChannel& channel_;
    EntryPoint point_;
    CheckId step_;
    int run_;
    char world_[sizeof(ChildChannel::runWorld)];
};

void* createTool(Context& context)
{
    WatchedCall call(context, EntryPoint::CreatePlugin);
    return context.createPlugin();
}

const char* callText(Context& context, EntryPoint point, PluginTextFunction function)
{
    WatchedCall call(context, point);
    return function();
}

bool isAvailable(Context& context, void* tool)
{
    WatchedCall call(context, EntryPoint::IsAvailable);
    return toolIsAvailable(tool);
}

bool execute(Context& context, void* tool)
{
    WatchedCall call(context, EntryPoint::Execute);
    return toolExecute(tool);
}

void destroyTool(Context& context, void* tool)
{
    WatchedCall call(context, EntryPoint::Destroy);
    toolDestroy(tool);
}

void pass(Context& context, CheckId check)
{
    passCheck(context.channel, check);
}

std::string runText(int run)
{
    return "run " + std::to_string(run);
}

// A tool run against a world without a surface: with a volume it ends after
// logging a notice, without one it ends refusing; either way no dialog.
bool calmRun(Context& context, void* tool, bool volumePresent)
{
    context.host.beginCalmRun(volumePresent);
    bool result = execute(context, tool);
    context.host.endRun();
    return result;
}

void checkExports(Context& context)
{
    std::string missing;
    const char* names[] = {createPluginExport, entryPointNames(pluginTextEntryPoints[0]).name,
        entryPointNames(pluginTextEntryPoints[1]).name, entryPointNames(pluginTextEntryPoints[2]).name,
        entryPointNames(pluginTextEntryPoints[3]).name};
    for (const char* name : names) {
        if (findPluginFunction(context.module, name) == nullptr) {
            missing += missing.empty() ? name : std::string(", ") + name;
        }
    }
    if (!missing.empty()) {
        fail(context, CheckId::ModuleExports, "not exported: " + missing);
    }
    pass(context, CheckId::ModuleExports);
}

void checkTexts(Context& context)
{
    struct Text {
        EntryPoint point;
        const char* name;
        PluginTextFunction function;
        const char* pointer;
        std::string bytes;
    };
    std::vector<Text> texts;
    for (EntryPoint point : pluginTextEntryPoints) {
        const char* name = entryPointNames(point).name;
        auto function = reinterpret_cast<PluginTextFunction>(findPluginFunction(context.module, name));
        if (function == nullptr) {
            fail(context, CheckId::ModuleTexts, std::string(name) + " is not exported");
            continue;
        }
        const char* text = callText(context, point, function);
        if (text == nullptr) {
            fail(context, CheckId::ModuleTexts, std::string(name) + " returns a null pointer");
            continue;
        }
        size_t length = boundedTextLength(text);
        if (length == longestHostText) {
            fail(context, CheckId::ModuleTexts, std::string(name) + " returns a text " + unterminatedTextWords());
            continue;
        }
        if (length == 0 && point != EntryPoint::PluginHelpFile) {
            fail(context, CheckId::ModuleTexts, std::string(name) + " returns an empty text");
        }
        // Call 1's bytes are the text: later calls must give them again.
        std::string first(text, length);
        for (int call = 2; call <= 3; ++call) {
            const char* again = callText(context, point, function);
            if (again != text) {
                fail(context, CheckId::ModuleTexts,
                    std::string(name) + " returns a different pointer on call " + std::to_string(call));
            } else if (std::memcmp(again, first.c_str(), first.size() + 1) != 0) {
                fail(context, CheckId::ModuleTexts,
                    std::string(name) + " returns changed bytes on call " + std::to_string(call));
            }
        }
        texts.push_back({point, name, function, text, first});
    }
    if (context.createPlugin != nullptr) {
        void* tools[3] = {};
        for (void*& tool : tools) {
            tool = createTool(context);
            if (tool != nullptr) {
                calmRun(context, tool, false);
                calmRun(context, tool, true);
            }
        }
        for (void* tool : tools) {
            if (tool != nullptr) {
                destroyTool(context, tool);
            }
        }
    }
    for (const Text& text : texts) {
        const char* now = callText(context, text.point, text.function);
        if (now != text.pointer) {
            fail(context, CheckId::ModuleTexts,
                std::string(text.name) + " returns a different pointer after tools were made, run and ended");
        } else if (std::memcmp(now, text.bytes.c_str(), text.bytes.size() + 1) != 0) {
            fail(context, CheckId::ModuleTexts,
                std::string(text.name) + " returns changed bytes after tools were made, run and ended");
        }
    }
    pass(context, CheckId::ModuleTexts);
}

// The four texts as a group's runs begin, to be read again after them: a
// text reused as scratch in runs with a surface changes only there. Texts
// that module.texts fails (missing, null, too long) are left out. Each is
// kept as its length and a hash of its bytes: nothing is allocated, which
// would move the heap the runs measure.
struct KeptText {
    EntryPoint point;
    PluginTextFunction function;
    const char* pointer;
    size_t length;
    uint64_t hash;
};

// FNV-1a over the text's bytes and terminator.
uint64_t textHash(const char* text, size_t length)
{
    uint64_t hash = 14695981039346656037u;
    for (size_t i = 0; i <= length; ++i) {
        hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211u;
    }
    return hash;
}

struct KeptTexts {
    KeptText texts[sizeof pluginTextEntryPoints / sizeof pluginTextEntryPoints[0]];
    size_t count = 0;
};

KeptTexts keepTexts(Context& context)
{
    KeptTexts kept;
    for (EntryPoint point : pluginTextEntryPoints) {
        auto function =
            reinterpret_cast<PluginTextFunction>(findPluginFunction(context.module, entryPointNames(point).name));
        const char* text = function != nullptr ? callText(context, point, function) : nullptr;
        size_t length = text != nullptr ? boundedTextLength(text) : longestHostText;
        if (length < longestHostText) {
            kept.texts[kept.count++] = {point, function, text, length, textHash(text, length)};
        }
    }
    return kept;
}

// Fails `check` when a kept text reads otherwise now, `after` saying when.
void checkKeptTexts(Context& context, const KeptTexts& kept, CheckId check, const char* after)
{
    for (size_t i = 0; i < kept.count; ++i) {
        const KeptText& text = kept.texts[i];
        const char* now = callText(context, text.point, text.function);
        const char* name = entryPointNames(text.point).name;
        if (now != text.pointer) {
            fail(context, check, std::string(name) + " returns a different pointer " + after);
        } else if (boundedTextLength(now) != text.length || textHash(now, text.length) != text.hash) {
            fail(context, check, std::string(name) + " returns changed bytes " + after);
        }
    }
}

// Makes `count` tools; fails `check` and returns false if one is missing.
bool makeTools(Context& context, CheckId check, std::vector<void*>& tools, size_t count)
{
    if (context.createPlugin == nullptr) {
        fail(context, check, "createPlugin is not exported");
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        void* tool = createTool(context);
        if (tool == nullptr) {
            fail(context, check, "createPlugin gave no tool on call " + std::to_string(i + 1));
            return false;
        }
        tools.push_back(tool);
    }
    return true;
}

void endTools(Context& context, std::vector<void*>& tools)
{
    for (void* tool : tools) {
        destroyTool(context, tool);
    }
    tools.clear();
}

void checkDistinct(Context& context)
{
    std::vector<void*> tools;
    if (makeTools(context, CheckId::ObjectsDistinct, tools, 16)) {
        std::set<void*> seen(tools.begin(), tools.end());
        if (seen.size() != tools.size()) {
            fail(context, CheckId::ObjectsDistinct,
                "16 calls of createPlugin gave only " + std::to_string(seen.size()) + " distinct objects");
        }
        bool first = isAvailable(context, tools[0]);
        for (size_t i = 0; i < tools.size(); ++i) {
            for (int call = 0; call < 3; ++call) {
                if (isAvailable(context, tools[i]) != first) {
                    fail(context, CheckId::ObjectsDistinct,
                        "isAvailable of tool " + std::to_string(i + 1) + " changed its answer between calls");
                }
            }
        }
        for (bool volume : {false, true, false}) {
            calmRun(context, tools[0], volume);
            if (isAvailable(context, tools[0]) != first) {
                fail(context, CheckId::ObjectsDistinct,
                    std::string("isAvailable changed its answer after a run ") +
                        (volume ? "with a volume" : "without a volume"));
            }
        }
    }
    endTools(context, tools);
    pass(context, CheckId::ObjectsDistinct);
}

void checkIndependent(Context& context)
{
    std::vector<void*> tools;
    if (makeTools(context, CheckId::ObjectsIndependent, tools, 3)) {
        bool available[3];
        bool withVolume[3];
        bool withoutVolume[3];
        for (size_t i = 0; i < 3; ++i) {
            available[i] = isAvailable(context, tools[i]);
            withVolume[i] = calmRun(context, tools[i], true);
            withoutVolume[i] = calmRun(context, tools[i], false);
        }
        destroyTool(context, tools[1]);
        for (size_t i : {size_t {0}, size_t {2}}) {
            std::string which = "after the second of three tools was ended, tool " + std::to_string(i + 1);
            if (isAvailable(context, tools[i]) != available[i]) {
                fail(context, CheckId::ObjectsIndependent, which + " answers isAvailable differently");
            }
            if (calmRun(context, tools[i], true) != withVolume[i] ||
                calmRun(context, tools[i], false) != withoutVolume[i]) {
                fail(context, CheckId::ObjectsIndependent, which + " gives a different execute result");
            }
            destroyTool(context, tools[i]);
        }
        tools.clear();
    }
    endTools(context, tools);
    pass(context, CheckId::ObjectsIndependent);
}

void checkEnding(Context& context)
{
    SeededRandom random = SeededRandom::forRun(context.channel.seed, endingStream, 0);
    std::vector<void*> pool;
    if (!makeTools(context, CheckId::ObjectsEnding, pool, 64)) {
        endTools(context, pool);
        return;
    }
    // Ends tools in a seeded order, making new ones in between.
    int ended = 0;
    while (!pool.empty()) {
        size_t index = random.below(static_cast<uint32_t>(pool.size()));
        destroyTool(context, pool[index]);
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(index));
        if (++ended % 8 == 0 && ended <= 128) {
            if (!makeTools(context, CheckId::ObjectsEnding, pool, 4)) {
                break;
            }
        }
    }
    endTools(context, pool);
    std::vector<void*> after;
    if (makeTools(context, CheckId::ObjectsEnding, after, 2)) {
        isAvailable(context, after[0]);
        calmRun(context, after[0], true);
        calmRun(context, after[1], false);
    }
    endTools(context, after);
    pass(context, CheckId::ObjectsEnding);
}

void checkMemory(Context& context)
{
    if (context.createPlugin == nullptr) {
        fail(context, CheckId::ObjectsMemory, "createPlugin is not exported");
        return;
    }
    // Warm the heap up first: its first blocks and the module's first calls
    // are no growth of the cycles.
    int64_t before = 0;
    for (int cycle = -64; cycle < objectCycles; ++cycle) {
        if (cycle == 0) {
            before = heapBytesInUse();
        }
        void* tool = createTool(context);
        if (tool == nullptr) {
            fail(context, CheckId::ObjectsMemory, "createPlugin gave no tool in cycle " + std::to_string(cycle + 65));
            return;
        }
        isAvailable(context, tool);
        destroyTool(context, tool);
    }
    int64_t growth = heapBytesInUse() - before;
    if (growth >= objectCyclesHeapBound) {
        fail(context, CheckId::ObjectsMemory,
            std::to_string(objectCycles) + " make-and-end cycles grew the " + heapMeasureName + " by " +
                std::to_string(growth) + " bytes (bound " + std::to_string(objectCyclesHeapBound) +
                "): ending a tool does not give its memory back");
    }
    pass(context, CheckId::ObjectsMemory);
}

// Notes where the child's output stands as a step or run begins.
void markOutput(ChildChannel& channel)
{
    int64_t now = childOutputPosition();
    if (now >= 0) {
        channel.outputMark = now;
    }
}

void startRun(Context& context, int run)
{
    context.channel.currentRun = run;
    context.channel.lastService[0] = '\0';
    context.channel.runWorld[0] = '\0';
    context.channel.runsBegun = context.channel.runsBegun + 1;
    markOutput(context.channel);
    stepStarted(context.channel);
}

// What one run showed, each finding with the run and its world; empty
// when the run found nothing of that kind.
struct RunFindings {
    std::string guard;         // a write over a block's edge, seen when the run ended
    std::string texts;         // a text passed to the host not terminated (or null)
    std::string arguments;     // a null address passed for a record, buffer or number
    std::string cancel;        // something done after a cancelled first dialog
    std::string leaks;         // blocks neither freed nor handed to the host
    std::string files;         // a write refused outside the surface file's folder
    std::string heap;          // the heap grew by more than the bound
    std::string aftermath;     // something of execute's left behind: a thread, a changed floating-point environment
    std::string record;        // a field of the surface record rewritten after the host filled it
    int64_t heapAtStart = 0;   // heapBytesInUse as the run began
    int64_t keptFootprint = 0; // what the blocks the watch saw the run keep add to it
};

std::string blockCount(size_t count)
{
    return std::to_string(count) + (count == 1 ? " block" : " blocks");
}

// "the plug-in replaced the handler of SIGSEGV ..." (on Windows "the
// plug-in installed its own exception handler (AddVectoredExceptionHandler)
// ..."), once for each time it did; empty when it did not.
std::string takeReplacedHandler(ChildChannel& channel)
{
    if (channel.replacedHandler[0] == '\0') {
        return std::string();
    }
#if defined(_WIN32)
    std::string words = std::string("the plug-in installed its own exception handler (") + channel.replacedHandler +
                        "; the validator's, which names the faults, stays first)";
#else
    std::string words = std::string("the plug-in replaced the handler of ") + channel.replacedHandler +
                        " (the validator's, which names the faults, was put back)";
#endif
    channel.replacedHandler[0] = '\0';
    return words;
}

// What execute left behind, and the floating-point environment put back;
// empty when it left nothing.
std::string executeAftermath(Context& context, const FloatEnvironment& floatBefore, int threadsBefore)
{
    std::string found;
    FloatEnvironment floatAfter = floatEnvironment();
    std::string change = floatEnvironmentChange(floatBefore, floatAfter);
    if (!change.empty()) {
        setFloatEnvironment(floatBefore);
        found = "changed the floating-point environment (" + change + ") and did not restore it";
    }
    // A thread joined just before execute returned may still be on its way
    // out of the system for a moment: up to 10 ms for the count to drop.
    int threadsAfter = threadCount();
    for (int wait = 0; wait < 10 && threadsBefore >= 0 && threadsAfter > threadsBefore; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threadsAfter = threadCount();
    }
    if (threadsBefore >= 0 && threadsAfter > threadsBefore) {
        found +=
            (found.empty() ? "" : "; ") + std::string("execute returned with a thread of the plug-in still running");
    }
    if (int left = endChildProcesses(); left > 0) {
        found += (found.empty() ? "" : "; ") + std::string("the plug-in forked: ") + std::to_string(left) +
                 (left == 1 ? " process of it was" : " processes of it were") +
                 " still there when execute returned (ended by the validator)";
    }
    if (std::string replaced = takeReplacedHandler(context.channel); !replaced.empty()) {
        found += (found.empty() ? "" : "; ") + replaced;
    }
    if (const char* service = context.host.takeOutsideCall()) {
        found += (found.empty() ? "" : "; ") + std::string(service) + " was called outside any call into the plug-in";
    }
    return found;
}

// Runs the tool once in the world that `random` and `mode` draw and
// collects what the run did; false when the host cannot map its blocks.
bool runOnce(Context& context, void* tool, int run, SeededRandom random, AnswerMode mode, RunFindings& findings)
{
    ChildChannel& channel = context.channel;
    startRun(context, run);
    int64_t before = heapBytesInUse();
    int64_t privateBefore = privateBytesInUse();
    if (!context.host.beginRun(random, mode)) {
        return false;
    }
    std::string world = context.host.worldSummary();
    setField(channel.runWorld, world.c_str());
    context.transcript.runBegins(channel.currentStep, run, world.c_str());
    takeRefusedWrite();
    context.host.takeOutsideCall();
    FloatEnvironment floatBefore = floatEnvironment();
    int threadsBefore = threadCount();
    beginWatchedRun();
    execute(context, tool);
    context.host.checkRecordsKept();
    RunWatch watch = endWatchedRun();
    findings.heapAtStart = before;
    findings.keptFootprint = watch.keptFootprint;
    std::string aftermath = executeAftermath(context, floatBefore, threadsBefore);
    context.host.endRun();
    int64_t growth = heapBytesInUse() - before;
    int64_t privateAfter = privateBefore >= 0 ? privateBytesInUse() : -1;
    int64_t privateGrowth = privateAfter >= 0 ? privateAfter - privateBefore : 0;

    std::string where = runText(run) + ": ";
    std::string suffix =
        (channel.toolUnavailable != 0 ? std::string("; ") + unavailableToolNote : std::string()) + "; " + world;
    auto note = [&](std::string& finding, const std::string& problem) {
        if (!problem.empty()) {
            finding = where + problem + suffix;
        }
    };
    note(findings.guard, context.host.guardProblem());
    note(findings.texts, context.host.textProblem());
    note(findings.arguments, context.host.argumentProblem());
    note(findings.cancel, context.host.cancelProblem());
    note(findings.files, takeRefusedWrite());
    note(findings.aftermath, aftermath);
    note(findings.record, context.host.recordProblem());
    if (watch.leakedBlocks > 0) {
        std::string sizes = watch.smallestLeak == watch.largestLeak
                                ? "of " + std::to_string(watch.largestLeak) + " bytes"
                                : std::to_string(watch.smallestLeak) + " to " + std::to_string(watch.largestLeak) +
                                      " bytes each, " + std::to_string(watch.leakedBytes) + " bytes in all";
        note(findings.leaks, blockCount(watch.leakedBlocks) + " " + sizes + " allocated by the plug-in in the run " +
                                 (watch.leakedBlocks == 1 ? "was" : "were") +
                                 " neither freed nor handed to the host (of " + std::to_string(watch.allocations) +
                                 " allocated in the run)");
        channel.leakRuns = channel.leakRuns + 1;
        channel.leakBlocks += static_cast<int64_t>(watch.leakedBlocks);
        channel.leakBytes += static_cast<int64_t>(watch.leakedBytes);
    }
    if (growth > channel.heapLargestGrowth || channel.heapRunsMeasured == 0) {
        channel.heapLargestGrowth = growth;
        channel.heapLargestRun = run;
    }
    channel.heapTotalGrowth += growth;
    if (privateAfter >= 0) {
        if (privateGrowth > channel.privateLargestGrowth || channel.privateRunsMeasured == 0) {
            channel.privateLargestGrowth = privateGrowth;
            channel.privateLargestRun = run;
        }
        channel.privateRunsMeasured = channel.privateRunsMeasured + 1;
    }
    channel.heapRunsMeasured = channel.heapRunsMeasured + 1;
    // The private bytes natively show what the heap does not: memory mapped
    // past every call the watch follows. They move by pages, so a bound
    // below privateBytesLeastBound is theirs no more than noise.
    const struct {
        const char* measure;
        int64_t grown;
        int64_t bound;
    } measures[] = {
        {heapMeasureName, growth, channel.runHeapBound},
        {privateMeasureName, privateGrowth, std::max(channel.runHeapBound, privateBytesLeastBound)},
    };
    for (const auto& measured : measures) {
        if (measured.grown > measured.bound && findings.heap.empty()) {
            findings.heap = runText(run) + " grew the " + measured.measure + " by " + std::to_string(measured.grown) +
                            " bytes (bound " + std::to_string(measured.bound) + ")" + suffix;
        }
    }
    return true;
}

// A heap that grows steadily over the later half of this child's runs
// (levels[i] as run startRun + i began, the last after the last run): memory
// kept past every call the watch follows, such as a block a library grows.
void judgeHeapTrend(Context& context, const std::vector<int64_t>& levels)
{
    ChildChannel& channel = context.channel;
    if (!heapTrendJudged) {
        return;
    }
    size_t from = levels.size() / 2;
    HeapTrend trend = heapTrend(levels.data() + from, levels.size() - from);
    if (!trend.judged) {
        return;
    }
    int firstRun = channel.startRun + static_cast<int>(from);
    int lastRun = channel.startRun + static_cast<int>(levels.size()) - 2;
    channel.heapSlope = trend.slope;
    channel.heapSlopeFrom = firstRun;
    channel.heapSlopeTo = lastRun;
    channel.heapSlopeJudged = 1;
    if (trend.steady) {
        fail(context, CheckId::RunsHeap,
            "runs " + std::to_string(firstRun) + " to " + std::to_string(lastRun) + ": the " + heapMeasureName +
                " grew steadily by " + std::to_string(trend.slope) + " bytes a run (bound " +
                std::to_string(heapSlopeBound) +
                "), through no block the watch saw kept: memory kept past the calls it follows, such as a block "
                "grown inside a library");
    }
}

// The hostile runs: every run's world and answers come from the seed and the
// run number and keep within the host's contract; the run checks are
// settled on every run.
void checkRuns(Context& context)
{
    ChildChannel& channel = context.channel;
    void* tool = context.createPlugin != nullptr ? createTool(context) : nullptr;
    if (tool == nullptr) {
        fail(context, CheckId::RunsComplete, "createPlugin gave no tool to run");
        return;
    }
    channel.toolUnavailable = isAvailable(context, tool) ? 0 : 1;
    KeptTexts texts = keepTexts(context);
    // The heap's level as each run of this child began, less what the watch
    // saw the earlier runs keep; room made first, so that no growth of the
    // list itself is in them.
    primeHeapCaches();
    std::vector<int64_t> levels;
    levels.reserve(static_cast<size_t>(std::max(channel.runs - channel.startRun, 0)) + 1);
    int64_t keptSoFar = 0;
    for (int run = channel.startRun; run < channel.runs; ++run) {
        RunFindings findings;
        if (!runOnce(context, tool, run, SeededRandom::forRun(channel.seed, runsStream, static_cast<uint32_t>(run)),
                AnswerMode::Hostile, findings)) {
            fail(context, CheckId::RunsGuardPages, runText(run) + ": the host cannot map its guard pages");
            break;
        }
        levels.push_back(findings.heapAtStart - keptSoFar);
        keptSoFar += findings.keptFootprint;
        const struct {
            CheckId check;
            const std::string& finding;
        } results[] = {
            {CheckId::RunsGuardPages, findings.guard},
            {CheckId::RunsTexts, findings.texts},
            {CheckId::RunsArguments, findings.arguments},
            {CheckId::RunsCancel, findings.cancel},
            {CheckId::RunsLeaks, findings.leaks},
            {CheckId::RunsFiles, findings.files},
            {CheckId::RunsHeap, findings.heap},
            {CheckId::RunsAftermath, findings.aftermath},
            {CheckId::RunsRecord, findings.record},
        };
        for (const auto& result : results) {
            if (!result.finding.empty()) {
                fail(context, result.check, result.finding);
            }
        }
    }
    channel.currentRun = -1;
    levels.push_back(heapBytesInUse() - keptSoFar);
    judgeHeapTrend(context, levels);
    checkKeptTexts(context, texts, CheckId::RunsTexts, "after the runs");
    destroyTool(context, tool);
    passStep(channel, CheckId::RunsGuardPages);
}

// Runs beyond the host's contract, each in the way `mode` goes beyond it;
// the plug-in must neither fault nor misuse what it is handed.
void checkEdges(Context& context, CheckId check, AnswerMode mode)
{
    ChildChannel& channel = context.channel;
    void* tool = context.createPlugin != nullptr ? createTool(context) : nullptr;
    if (tool == nullptr) {
        fail(context, check, "createPlugin gave no tool to run");
        return;
    }
    channel.toolUnavailable = isAvailable(context, tool) ? 0 : 1;
    KeptTexts texts = keepTexts(context);
    uint32_t stream = edgesStream + static_cast<uint32_t>(checkIndex(check));
    for (int run = channel.startRun; run < channel.edgeRuns && !checkFailed(channel, check); ++run) {
        RunFindings findings;
        if (!runOnce(context, tool, run, SeededRandom::forRun(channel.seed, stream, static_cast<uint32_t>(run)), mode,
                findings)) {
            fail(context, check, runText(run) + ": the host cannot map its guard pages");
            break;
        }
        // Leaks and heap growth are the contract runs' matter.
        for (const std::string* finding : {&findings.guard, &findings.texts, &findings.arguments, &findings.files}) {
            if (!finding->empty()) {
                fail(context, check, *finding);
            }
        }
    }
    channel.currentRun = -1;
    checkKeptTexts(context, texts, check, "after the edge runs");
    destroyTool(context, tool);
    pass(context, check);
}

void checkEdgesNoColorArray(Context& context)
{
    checkEdges(context, CheckId::EdgesNoColorArray, AnswerMode::NoColorArray);
}

void checkEdgesTextUnterminated(Context& context)
{
    checkEdges(context, CheckId::EdgesTextUnterminated, AnswerMode::TextUnterminated);
}

void checkEdgesSaveUnterminated(Context& context)
{
    checkEdges(context, CheckId::EdgesSaveUnterminated, AnswerMode::SaveUnterminated);
}

void checkEdgesIntegerExtremes(Context& context)
{
    checkEdges(context, CheckId::EdgesIntegerExtremes, AnswerMode::IntegerExtremes);
}

typedef void (*CheckRoutine)(Context& context);

#define TALVENOR_CHECK_ROUTINE(id, name, group, routine, proof) routine,
const CheckRoutine checkRoutines[checkCount] = {TALVENOR_VALIDATOR_CHECKS(TALVENOR_CHECK_ROUTINE)};
#undef TALVENOR_CHECK_ROUTINE

} // namespace

int groupSteps(CheckGroup group, CheckId* steps, int capacity)
{
    int count = 0;
    for (int i = 0; i < checkCount; ++i) {
        CheckId check = checkAt(i);
        if (checkInfo(check).group == group && isStep(check) && count < capacity) {
            steps[count++] = check;
        }
    }
    return count;
}

int stepRunCount(CheckId step, const ChildChannel& channel)
{
    if (step == CheckId::RunsGuardPages) {
        return channel.runs;
    }
    return checkInfo(step).group == CheckGroup::Edges ? channel.edgeRuns : 0;
}

void runCheckGroup(ChildChannel& channel)
{
    // The transcript's file lies outside the validation's folder: it is
    // opened before the confinement.
    ChildTranscript transcript(channel);
    transcript.open();
    // Before the plug-in is loaded: nothing of it may write outside the
    // validation's folder, by any means.
    std::string why;
    bool confined = confineWrites(std::filesystem::current_path(), why);
    std::string confinement = confined
                                  ? "is confined to the validation's folder by " + why +
                                        " (a write by a direct system call is refused there too, but cannot be named)"
                                  : "is not confined (" + why + ")";
    setField(channel.confinement, confinement.c_str());
    Context context(channel, transcript);
    std::string error;
    CheckId steps[checkCount];
    int stepCount = groupSteps(channel.group, steps, checkCount);
    markOutput(channel);
    bool loaded = false;
    {
        WatchedCall call(context, EntryPoint::Loading);
        loaded = loadPluginModule(channel.pluginPath, context.module, error);
    }
    if (!loaded) {
        setField(channel.loadError, error.c_str());
        channel.loadFailed = 1;
    }
    if (!loaded || channel.loadOnly != 0) {
        channel.groupDone = 1;
        return;
    }
    if (!watchPlugin(context.module.handle, error)) {
        for (CheckId check : {CheckId::RunsLeaks, CheckId::RunsFiles}) {
            fail(context, check, "the plug-in's heap and file calls cannot be followed: " + error);
        }
    }
    context.createPlugin =
        reinterpret_cast<CreatePluginFunction>(findPluginFunction(context.module, createPluginExport));
    setPluginWriteFolder(std::filesystem::current_path());
    setHostServices(&transcript.services(context.host));
    for (int i = 0; i < stepCount; ++i) {
        if (checkIndex(steps[i]) < checkIndex(channel.startStep)) {
            continue;
        }
        channel.currentStep = steps[i];
        channel.currentRun = -1;
        markOutput(channel);
        stepStarted(channel);
        transcript.checkBegins(steps[i]);
        checkRoutines[checkIndex(steps[i])](context);
        // A write refused outside the runs (while loading, making tools or
        // reading texts) fails the step it happened in, as does a fault
        // handler of the plug-in's own.
        std::string refused = takeRefusedWrite();
        if (!refused.empty()) {
            fail(context, steps[i], refused);
        }
        std::string replaced = takeReplacedHandler(channel);
        if (!replaced.empty()) {
            fail(context, steps[i], replaced);
        }
        channel.startRun = 0;
    }
    setHostServices(nullptr);
    channel.groupDone = 1;
}

} // namespace talvenor
