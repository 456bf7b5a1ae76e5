#include "host/validate/checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/plugin_module.h"
#include "host/tool_abi.h"
#include "host/validate/child_process.h"
#include "host/validate/heap_usage.h"
#include "host/validate/hostile_host.h"

namespace talvenor {

namespace {

// Streams of the seeded generator, one for each sequence that draws from it.
enum Stream : uint32_t { streamRuns = 1, streamEnding = 2, streamEdges = 16 };

struct Context {
    ChildChannel& channel;
    PluginModule module;
    CreatePluginFunction createPlugin = nullptr;
    HostileHost host;

    // The host's folder is the one the validation runs in.
    explicit Context(ChildChannel& c) : channel(c), host(c, std::filesystem::current_path().string()) { }
};

void fail(Context& context, int check, const std::string& detail)
{
    CheckSlot& slot = context.channel.slots[check];
    if (slot.state != checkFailed) {
        slot.state = checkFailed;
        setField(slot.detail, detail.c_str());
    }
}

void pass(Context& context, int check)
{
    CheckSlot& slot = context.channel.slots[check];
    if (slot.state == checkNotRun) {
        slot.state = checkPassed;
    }
}

bool failed(const Context& context, int check)
{
    return context.channel.slots[check].state == checkFailed;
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
    bool result = toolExecute(tool);
    context.host.endRun();
    return result;
}

// Length of `text` up to longestHostText; longestHostText when it is not
// terminated within it.
size_t boundedLength(const char* text)
{
    size_t length = 0;
    while (length < longestHostText && text[length] != '\0') {
        ++length;
    }
    return length;
}

void checkExports(Context& context)
{
    std::string missing;
    const char* names[] = {
        createPluginExport, pluginTextExports[0], pluginTextExports[1], pluginTextExports[2], pluginTextExports[3]};
    for (const char* name : names) {
        if (findPluginFunction(context.module, name) == nullptr) {
            missing += missing.empty() ? name : std::string(", ") + name;
        }
    }
    if (!missing.empty()) {
        fail(context, checkModuleExports, "not exported: " + missing);
    }
    pass(context, checkModuleExports);
}

void checkTexts(Context& context)
{
    struct Text {
        const char* name;
        PluginTextFunction function;
        const char* pointer;
        std::string bytes;
    };
    std::vector<Text> texts;
    for (const char* name : pluginTextExports) {
        auto function = reinterpret_cast<PluginTextFunction>(findPluginFunction(context.module, name));
        if (function == nullptr) {
            fail(context, checkModuleTexts, std::string(name) + " is not exported");
            continue;
        }
        const char* text = function();
        if (text == nullptr) {
            fail(context, checkModuleTexts, std::string(name) + " returns a null pointer");
            continue;
        }
        size_t length = boundedLength(text);
        if (length == longestHostText) {
            fail(context, checkModuleTexts, std::string(name) + " returns a text not terminated within 64 KiB");
            continue;
        }
        if (length == 0 && std::strcmp(name, pluginHelpFileExport) != 0) {
            fail(context, checkModuleTexts, std::string(name) + " returns an empty text");
        }
        for (int call = 2; call <= 3; ++call) {
            if (function() != text) {
                fail(context, checkModuleTexts,
                    std::string(name) + " returns a different pointer on call " + std::to_string(call));
            }
        }
        texts.push_back({name, function, text, std::string(text, length)});
    }
    if (context.createPlugin != nullptr) {
        void* tools[3] = {};
        for (void*& tool : tools) {
            tool = context.createPlugin();
            if (tool != nullptr) {
                calmRun(context, tool, false);
                calmRun(context, tool, true);
            }
        }
        for (void* tool : tools) {
            if (tool != nullptr) {
                toolDestroy(tool);
            }
        }
    }
    for (const Text& text : texts) {
        const char* now = text.function();
        if (now != text.pointer) {
            fail(context, checkModuleTexts,
                std::string(text.name) + " returns a different pointer after tools were made, run and ended");
        } else if (std::memcmp(now, text.bytes.c_str(), text.bytes.size() + 1) != 0) {
            fail(context, checkModuleTexts,
                std::string(text.name) + " returns changed bytes after tools were made, run and ended");
        }
    }
    pass(context, checkModuleTexts);
}

// Makes `count` tools; fails `check` and returns false if one is missing.
bool makeTools(Context& context, int check, std::vector<void*>& tools, size_t count)
{
    if (context.createPlugin == nullptr) {
        fail(context, check, "createPlugin is not exported");
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        void* tool = context.createPlugin();
        if (tool == nullptr) {
            fail(context, check, "createPlugin gave no tool on call " + std::to_string(i + 1));
            return false;
        }
        tools.push_back(tool);
    }
    return true;
}

void endTools(std::vector<void*>& tools)
{
    for (void* tool : tools) {
        toolDestroy(tool);
    }
    tools.clear();
}

void checkDistinct(Context& context)
{
    std::vector<void*> tools;
    if (makeTools(context, checkObjectsDistinct, tools, 16)) {
        std::set<void*> seen(tools.begin(), tools.end());
        if (seen.size() != tools.size()) {
            fail(context, checkObjectsDistinct,
                "16 calls of createPlugin gave only " + std::to_string(seen.size()) + " distinct objects");
        }
        bool first = toolIsAvailable(tools[0]);
        for (size_t i = 0; i < tools.size(); ++i) {
            for (int call = 0; call < 3; ++call) {
                if (toolIsAvailable(tools[i]) != first) {
                    fail(context, checkObjectsDistinct,
                        "isAvailable of tool " + std::to_string(i + 1) + " changed its answer between calls");
                }
            }
        }
        for (bool volume : {false, true, false}) {
            calmRun(context, tools[0], volume);
            if (toolIsAvailable(tools[0]) != first) {
                fail(context, checkObjectsDistinct,
                    std::string("isAvailable changed its answer after a run ") +
                        (volume ? "with a volume" : "without a volume"));
            }
        }
    }
    endTools(tools);
    pass(context, checkObjectsDistinct);
}

void checkIndependent(Context& context)
{
    std::vector<void*> tools;
    if (makeTools(context, checkObjectsIndependent, tools, 3)) {
        bool available[3];
        bool withVolume[3];
        bool withoutVolume[3];
        for (size_t i = 0; i < 3; ++i) {
            available[i] = toolIsAvailable(tools[i]);
            withVolume[i] = calmRun(context, tools[i], true);
            withoutVolume[i] = calmRun(context, tools[i], false);
        }
        toolDestroy(tools[1]);
        for (size_t i : {size_t {0}, size_t {2}}) {
            std::string which = "after the second of three tools was ended, tool " + std::to_string(i + 1);
            if (toolIsAvailable(tools[i]) != available[i]) {
                fail(context, checkObjectsIndependent, which + " answers isAvailable differently");
            }
            if (calmRun(context, tools[i], true) != withVolume[i] ||
                calmRun(context, tools[i], false) != withoutVolume[i]) {
                fail(context, checkObjectsIndependent, which + " gives a different execute result");
            }
            toolDestroy(tools[i]);
        }
        tools.clear();
    }
    endTools(tools);
    pass(context, checkObjectsIndependent);
}

void checkEnding(Context& context)
{
    SeededRandom random = SeededRandom::forRun(context.channel.seed, streamEnding, 0);
    std::vector<void*> pool;
    if (!makeTools(context, checkObjectsEnding, pool, 64)) {
        endTools(pool);
        return;
    }
    // Ends tools in a seeded order, making new ones in between.
    int ended = 0;
    while (!pool.empty()) {
        size_t index = random.below(static_cast<uint32_t>(pool.size()));
        toolDestroy(pool[index]);
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(index));
        if (++ended % 8 == 0 && ended <= 128) {
            if (!makeTools(context, checkObjectsEnding, pool, 4)) {
                break;
            }
        }
    }
    endTools(pool);
    std::vector<void*> after;
    if (makeTools(context, checkObjectsEnding, after, 2)) {
        toolIsAvailable(after[0]);
        calmRun(context, after[0], true);
        calmRun(context, after[1], false);
    }
    endTools(after);
    pass(context, checkObjectsEnding);
}

void checkMemory(Context& context)
{
    if (context.createPlugin == nullptr) {
        fail(context, checkObjectsMemory, "createPlugin is not exported");
        return;
    }
    // Warm the heap up first: its first blocks and the module's first calls
    // are no growth of the cycles.
    int64_t before = 0;
    for (int cycle = -64; cycle < objectCycles; ++cycle) {
        if (cycle == 0) {
            before = heapBytesInUse();
        }
        void* tool = context.createPlugin();
        if (tool == nullptr) {
            fail(context, checkObjectsMemory, "createPlugin gave no tool in cycle " + std::to_string(cycle + 65));
            return;
        }
        toolIsAvailable(tool);
        toolDestroy(tool);
    }
    int64_t growth = heapBytesInUse() - before;
    if (growth >= objectCyclesHeapBound) {
        fail(context, checkObjectsMemory,
            std::to_string(objectCycles) + " make-and-end cycles grew the " + heapMeasureName + " by " +
                std::to_string(growth) + " bytes (bound " + std::to_string(objectCyclesHeapBound) +
                "): ending a tool does not give its memory back");
    }
    pass(context, checkObjectsMemory);
}

void startRun(Context& context, int run)
{
    context.channel.currentRun = run;
    context.channel.lastService[0] = '\0';
    context.channel.runWorld[0] = '\0';
    stepStarted(context.channel);
}

// The hostile runs: every run's world and answers come from the seed and the
// run number; the six run checks are settled on every run.
void checkRuns(Context& context)
{
    ChildChannel& channel = context.channel;
    void* tool = context.createPlugin != nullptr ? context.createPlugin() : nullptr;
    if (tool == nullptr) {
        fail(context, checkRunsComplete, "createPlugin gave no tool to run");
        return;
    }
    for (int run = channel.startRun; run < channel.runs; ++run) {
        startRun(context, run);
        int64_t before = heapBytesInUse();
        if (!context.host.beginRun(
                SeededRandom::forRun(channel.seed, streamRuns, static_cast<uint32_t>(run)), AnswerMode::hostile)) {
            fail(context, checkRunsGuardPages, runText(run) + ": the host cannot map its guard pages");
            break;
        }
        std::string world = context.host.worldSummary();
        setField(channel.runWorld, world.c_str());
        toolExecute(tool);
        context.host.endRun();
        int64_t growth = heapBytesInUse() - before;
        if (growth > channel.heapLargestGrowth || channel.heapRunsMeasured == 0) {
            channel.heapLargestGrowth = growth;
            channel.heapLargestRun = run;
        }
        channel.heapTotalGrowth += growth;
        channel.heapRunsMeasured = channel.heapRunsMeasured + 1;
        if (growth > channel.runHeapBound) {
            fail(context, checkRunsHeap,
                runText(run) + " grew the " + heapMeasureName + " by " + std::to_string(growth) + " bytes (bound " +
                    std::to_string(channel.runHeapBound) + "); " + world);
        }
        if (!context.host.textProblem().empty()) {
            fail(context, checkRunsTexts, runText(run) + ": " + context.host.textProblem() + "; " + world);
        }
        if (!context.host.cancelProblem().empty()) {
            fail(context, checkRunsCancel, runText(run) + ": " + context.host.cancelProblem() + "; " + world);
        }
    }
    channel.currentRun = -1;
    toolDestroy(tool);
    for (int check = checkRunsGuardPages; check <= checkRunsComplete; ++check) {
        pass(context, check);
    }
}

// Runs in which every dialog of one kind answers at the edge of its
// contract; the plug-in must neither fault nor pass on a text it did not
// terminate.
void checkEdges(Context& context, int check, AnswerMode mode)
{
    ChildChannel& channel = context.channel;
    void* tool = context.createPlugin != nullptr ? context.createPlugin() : nullptr;
    if (tool == nullptr) {
        fail(context, check, "createPlugin gave no tool to run");
        return;
    }
    uint32_t stream = streamEdges + static_cast<uint32_t>(check);
    for (int run = channel.startRun; run < channel.edgeRuns && !failed(context, check); ++run) {
        startRun(context, run);
        if (!context.host.beginRun(SeededRandom::forRun(channel.seed, stream, static_cast<uint32_t>(run)), mode)) {
            fail(context, check, runText(run) + ": the host cannot map its guard pages");
            break;
        }
        std::string world = context.host.worldSummary();
        setField(channel.runWorld, world.c_str());
        toolExecute(tool);
        context.host.endRun();
        if (!context.host.textProblem().empty()) {
            fail(context, check, runText(run) + ": " + context.host.textProblem() + "; " + world);
        }
    }
    channel.currentRun = -1;
    toolDestroy(tool);
    pass(context, check);
}

void runStep(Context& context, int step)
{
    switch (step) {
    case checkModuleExports:
        checkExports(context);
        break;
    case checkModuleTexts:
        checkTexts(context);
        break;
    case checkObjectsDistinct:
        checkDistinct(context);
        break;
    case checkObjectsIndependent:
        checkIndependent(context);
        break;
    case checkObjectsEnding:
        checkEnding(context);
        break;
    case checkObjectsMemory:
        checkMemory(context);
        break;
    case checkRunsGuardPages:
        checkRuns(context);
        break;
    case checkEdgesTextUnterminated:
        checkEdges(context, step, AnswerMode::textUnterminated);
        break;
    case checkEdgesSaveUnterminated:
        checkEdges(context, step, AnswerMode::saveUnterminated);
        break;
    case checkEdgesIntegerExtremes:
        checkEdges(context, step, AnswerMode::integerExtremes);
        break;
    default:
        break;
    }
}

} // namespace

int groupSteps(int group, int* steps, int capacity)
{
    int count = 0;
    for (int check = 0; check < checkCount; ++check) {
        if (checkList[check].group == group && checkList[check].step == check && count < capacity) {
            steps[count++] = check;
        }
    }
    return count;
}

void runCheckGroup(ChildChannel& channel)
{
    Context context(channel);
    std::string error;
    int steps[checkCount];
    int stepCount = groupSteps(channel.group, steps, checkCount);
    if (!loadPluginModule(channel.pluginPath, context.module, error)) {
        for (int check = 0; check < checkCount; ++check) {
            if (checkList[check].group == channel.group) {
                fail(context, check, "the plug-in cannot be loaded: " + error);
            }
        }
        channel.groupDone = 1;
        return;
    }
    context.createPlugin =
        reinterpret_cast<CreatePluginFunction>(findPluginFunction(context.module, createPluginExport));
    setHostServices(&context.host);
    for (int i = 0; i < stepCount; ++i) {
        if (steps[i] < channel.startStep) {
            continue;
        }
        channel.currentStep = steps[i];
        channel.currentRun = -1;
        stepStarted(channel);
        runStep(context, steps[i]);
        channel.startRun = 0;
    }
    setHostServices(nullptr);
    channel.groupDone = 1;
}

} // namespace talvenor
