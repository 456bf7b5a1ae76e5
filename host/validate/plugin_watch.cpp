/*
 * Watches what a plug-in does with memory and files by putting replacements into its import slots.
 * The replacements call on to the saved originals and report to the note functions, which keep the
 * blocks of the current run in a map under one lock. A run is bracketed by beginWatchedRun and
 * endWatchedRun, the latter summing up what is still allocated. Calls that would write are checked
 * against the one allowed folder, and refusals gather until takeRefusedWrite collects them. The
 * folder must be set before the plug-in may write anywhere.
 */
#include "host/validate/plugin_watch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "host/validate/child_process.h"
#include "host/validate/heap_usage.h"
#include "host/validate/plugin_watch_hooks.h"

namespace talvenor {

namespace {

// A block handed over is not counted as a leak at the end of the run, though its footprint still
// counts as kept.
struct RunBlock {
    size_t size;
    bool handedOver;
    // What the block adds to the heap measure (heapFootprint), taken while
    // it is surely allocated; 0 for a mapped block, none of the C heap's.
    int64_t footprint;
};

// `lock` guards all the fields. It is not recursive, so no function here may call another that
// takes it while holding it.
struct WatchState {
    std::mutex lock;
    bool inRun = false;
    std::map<uintptr_t, RunBlock> blocks; // the run's blocks still allocated
    size_t allocations = 0;
    std::filesystem::path writeFolder;
    std::string refusedWrite;              // the first refusal since the last take, in full
    std::vector<std::string> laterRefused; // the other writes refused, each once ("mkstemp of \"../x\"")
    size_t unlistedRefused = 0;            // those beyond the list's bound
};

// The most writes a refusal names beside the first, and the most bytes they
// take: enough for every call a plug-in makes in a run, short for one that
// loops or writes by long names.
const size_t listedRefusals = 8;
// Both bounds apply: a refusal beyond either is only counted.
const size_t listedRefusalBytes = 480;

WatchState& state()
{
    // Never destroyed: the plug-in may call through its slots while the
    // process ends.
    static WatchState* watch = new WatchState;
    return *watch;
}

// Kept apart from the locked state, so counting needs no lock. Runs do not reset it; the calls of
// one stretch are the difference between two readings.
std::atomic<size_t> callCount {0};

// The functions the plug-in's slots led to before; the replacements call on
// to them, so that every block stays with the heap it came from.
void* (*originalMalloc)(size_t) = nullptr;
void* (*originalCalloc)(size_t, size_t) = nullptr;
void* (*originalRealloc)(void*, size_t) = nullptr;
void (*originalFree)(void*) = nullptr;
char* (*originalStrdup)(const char*) = nullptr;
FILE* (*originalFopen)(const char*, const char*) = nullptr;
FILE* (*originalFreopen)(const char*, const char*, FILE*) = nullptr;
int (*originalRemove)(const char*) = nullptr;
int (*originalRename)(const char*, const char*) = nullptr;

void (*originalAbort)() = nullptr;

// Named in the report of the end, which on Windows is a plain exit code.
[[noreturn]] void watchedAbort()
{
    noteAbortCalled();
    originalAbort();
    // Reached only if the original returns, which a function declared noreturn must not do.
    std::_Exit(3);
}

void* watchedMalloc(size_t size)
{
    void* block = originalMalloc(size);
    noteAllocated(block, size);
    return block;
}

void* watchedCalloc(size_t count, size_t size)
{
    void* block = originalCalloc(count, size);
    // The product can overflow only where the allocation fails, and a null block is dropped before
    // its size is used.
    noteAllocated(block, count * size);
    return block;
}

void* watchedRealloc(void* block, size_t size)
{
    void* moved = originalRealloc(block, size);
    noteReallocated(block, moved, size);
    return moved;
}

void watchedFree(void* block)
{
    // The note must come before the release: once the block is free, another thread may be given
    // the same address, and erasing it then would remove that thread's new entry.
    noteReleased(block);
    originalFree(block);
}

char* watchedStrdup(const char* text)
{
    char* copy = originalStrdup(text);
    // The copy is measured with its terminator, and only when there is one, since a failed copy
    // has no length.
    noteAllocated(copy, copy != nullptr ? std::strlen(copy) + 1 : 0);
    return copy;
}

// "r+" and "wb" write, "rb" does not. A null mode counts as reading and is left to the original
// function.
bool writesByMode(const char* mode)
{
    return mode != nullptr && std::strpbrk(mode, "wa+") != nullptr;
}

FILE* watchedFopen(const char* path, const char* mode)
{
    // Opening for reading passes without a check. A refusal looks to the plug-in like an ordinary
    // permission error.
    if (path != nullptr && writesByMode(mode) && !writeAllowed("fopen", path)) {
        errno = EACCES;
        return nullptr;
    }
    return originalFopen(path, mode);
}

FILE* watchedFreopen(const char* path, const char* mode, FILE* stream)
{
    if (path != nullptr && writesByMode(mode) && !writeAllowed("freopen", path)) {
        errno = EACCES;
        return nullptr;
    }
    return originalFreopen(path, mode, stream);
}

int watchedRemove(const char* path)
{
    if (path != nullptr && !writeAllowed("remove", path)) {
        errno = EACCES;
        return -1;
    }
    return originalRemove(path);
}

int watchedRename(const char* from, const char* to)
{
    // Renaming changes both places, so both must be allowed. When the source is refused, the
    // target is not checked and only the source is recorded.
    if (from != nullptr && to != nullptr && (!writeAllowed("rename", from) || !writeAllowed("rename", to))) {
        errno = EACCES;
        return -1;
    }
    return originalRename(from, to);
}

} // namespace

void noteWatchedCall()
{
    ++callCount;
}

namespace {

// Records a new block if a run is on; outside a run only the call is counted. The replacements
// call this before the plug-in receives the pointer, so the block cannot be freed while its
// footprint is measured.
void noteBlock(void* block, size_t size, bool mapped)
{
    noteWatchedCall();
    if (block == nullptr) {
        return;
    }
    WatchState& watch = state();
    std::lock_guard<std::mutex> guard(watch.lock);
    if (watch.inRun) {
        watch.blocks[reinterpret_cast<uintptr_t>(block)] =
            RunBlock {size, false, mapped ? 0 : heapFootprint(block, size)};
        ++watch.allocations;
    }
}

} // namespace

void noteAllocated(void* block, size_t size)
{
    noteBlock(block, size, false);
}

void noteMapped(void* block, size_t size)
{
    noteBlock(block, size, true);
}

void noteReleased(void* block)
{
    noteWatchedCall();
    if (block == nullptr) {
        return;
    }
    // No test for a run is needed: the map is empty between runs, and a block from before the run
    // is not in it, so erasing does nothing.
    WatchState& watch = state();
    std::lock_guard<std::mutex> guard(watch.lock);
    watch.blocks.erase(reinterpret_cast<uintptr_t>(block));
}

void noteMoved(void* block, void* moved, size_t size)
{
    noteWatchedCall();
    WatchState& watch = state();
    std::lock_guard<std::mutex> guard(watch.lock);
    auto found = watch.blocks.find(reinterpret_cast<uintptr_t>(block));
    if (found == watch.blocks.end()) {
        return; // a block from before the run stays no run's
    }
    // The entry is copied before it is erased, as the block may keep its address. The handed-over
    // mark moves along, a mapped block keeps its footprint of 0, and the move does not count as a
    // new allocation.
    RunBlock moving = found->second;
    watch.blocks.erase(found);
    watch.blocks[reinterpret_cast<uintptr_t>(moved)] =
        RunBlock {size, moving.handedOver, moving.footprint != 0 ? heapFootprint(moved, size) : 0};
}

// Sorts out the four results of a reallocation: a null block is a new allocation, a non-null
// result a move, and a null result for size 0 a release. A null result for any other size is a
// failure that leaves the old block allocated, so its entry stays.
void noteReallocated(void* block, void* moved, size_t size)
{
    if (block == nullptr) {
        noteAllocated(moved, size);
    } else if (moved != nullptr) {
        noteMoved(block, moved, size);
    } else if (size == 0) {
        noteReleased(block);
    }
}

void noteHandedOver(const void* pointer)
{
    if (pointer == nullptr) {
        return;
    }
    WatchState& watch = state();
    std::lock_guard<std::mutex> guard(watch.lock);
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    // The block that could hold the address is the last one starting at or below it, just before
    // the upper bound. For a block of 32 bytes at 0x1000, the pointer 0x1010 lies 16 bytes in and
    // marks it.
    auto after = watch.blocks.upper_bound(address);
    if (after == watch.blocks.begin()) {
        return;
    }
    auto block = std::prev(after);
    // A block of size 0 counts as one byte, so that its own address still finds it.
    if (address - block->first < (block->second.size > 0 ? block->second.size : 1)) {
        block->second.handedOver = true;
    }
}

// Tells whether the whole range lies in one block of the current run.
bool liveRunBlock(const void* address, size_t size)
{
    if (address == nullptr) {
        return false;
    }
    WatchState& watch = state();
    std::lock_guard<std::mutex> guard(watch.lock);
    uintptr_t start = reinterpret_cast<uintptr_t>(address);
    auto after = watch.blocks.upper_bound(start);
    if (!watch.inRun || after == watch.blocks.begin()) {
        return false;
    }
    auto block = std::prev(after);
    // Comparing with the bytes left avoids a sum that could overflow. At offset 60 of a 100-byte
    // block, 40 bytes fit and 41 do not.
    return start - block->first <= block->second.size && size <= block->second.size - (start - block->first);
}

namespace {

// Where a write of `full` lands: a link of that name is followed (a dangling
// one to the file the write would make), as the system follows it.
std::filesystem::path followLinks(std::filesystem::path full)
{
    std::error_code code;
    // The bound ends the walk when links form a circle.
    for (int depth = 0; depth < 40; ++depth) {
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(full, code))) {
            break;
        }
        std::filesystem::path target = std::filesystem::read_symlink(full, code);
        if (code) {
            break;
        }
        // A relative target is meant from the folder of the link, not from the working directory.
        full = (target.is_absolute() ? target : full.parent_path() / target).lexically_normal();
    }
    return full;
}

} // namespace

// True only for a file directly in `folder`; one in a subfolder has another parent and is refused.
// An empty folder allows nothing, and neither does a path that cannot be resolved.
bool fileInFolder(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    std::error_code code;
    std::filesystem::path full = std::filesystem::absolute(file, code);
    if (code || folder.empty()) {
        return false;
    }
    full = followLinks(full);
    // The file itself need not exist; its folder, resolved through any
    // links, must be the one allowed.
    std::filesystem::path parent = std::filesystem::weakly_canonical(full.lexically_normal().parent_path(), code);
    if (code) {
        return false;
    }
    // Normal first, as the file's folder: "sub/.." of a folder not made
    // would leave a trailing separator that no folder compares equal to.
    std::filesystem::path allowed =
        std::filesystem::weakly_canonical(std::filesystem::absolute(folder, code).lexically_normal(), code);
    if (code) {
        return false;
    }
    // A path ending in a separator or in ".." names a folder, so its parent says nothing about a
    // file.
    if (full.filename().empty() || full.lexically_normal().filename() == "..") {
        return false;
    }
#if defined(_WIN32)
    // Windows compares names without regard to case.
    auto lower = [](std::wstring text) {
        for (wchar_t& c : text) {
            c = static_cast<wchar_t>(towlower(c));
        }
        return text;
    };
    return lower(parent.lexically_normal().wstring()) == lower(allowed.lexically_normal().wstring());
#else
    return parent.lexically_normal() == allowed.lexically_normal();
#endif
}

bool writeAllowed(const char* call, const std::filesystem::path& file)
{
    noteWatchedCall();
    WatchState& watch = state();
    std::filesystem::path folder;
    {
        // The folder is copied so that the file system look-ups run without the lock.
        std::lock_guard<std::mutex> guard(watch.lock);
        folder = watch.writeFolder;
    }
    if (fileInFolder(file, folder)) {
        return true;
    }
    std::string write = std::string(call) + " of \"" + file.u8string() + "\"";
    std::lock_guard<std::mutex> guard(watch.lock);
    if (watch.refusedWrite.empty()) {
        watch.refusedWrite = write + " for writing: outside " +
                             (folder.empty() ? std::string("every folder it may write in") : folder.u8string());
    } else if (watch.refusedWrite.compare(0, write.size() + 1, write + " ") != 0 &&
               std::find(watch.laterRefused.begin(), watch.laterRefused.end(), write) == watch.laterRefused.end()) {
        size_t listed = 0;
        for (const std::string& later : watch.laterRefused) {
            // The two extra bytes stand for the separator written between entries.
            listed += later.size() + 2;
        }
        if (watch.laterRefused.size() < listedRefusals && listed + write.size() <= listedRefusalBytes) {
            watch.laterRefused.push_back(write);
        } else {
            ++watch.unlistedRefused;
        }
    }
    return false;
}

namespace {

// The hooks of the watched module, for its look-ups by name.
std::vector<ImportHook>& watchedHooks()
{
    // Allocated once and not destroyed, so look-ups still work while the process ends.
    static std::vector<ImportHook>* hooks = new std::vector<ImportHook>;
    return *hooks;
}

} // namespace

void* lookedUp(const char* name, void* found)
{
    if (name == nullptr || found == nullptr) {
        return found;
    }
    for (const ImportHook& hook : watchedHooks()) {
        if (std::strcmp(hook.name, name) == 0) {
            // A function the module looks up without importing it has no slot to supply the
            // original, so the address found fills it in. One already set is kept.
            if (*hook.original == nullptr) {
                *hook.original = found;
            }
            return hook.replacement;
        }
    }
    return found;
}

bool watchPlugin(void* handle, std::string& error)
{
    std::vector<ImportHook> hooks = {
        importHook("abort", watchedAbort, originalAbort),
        importHook("malloc", watchedMalloc, originalMalloc),
        importHook("calloc", watchedCalloc, originalCalloc),
        importHook("realloc", watchedRealloc, originalRealloc),
        importHook("free", watchedFree, originalFree),
        importHook("fopen", watchedFopen, originalFopen),
        importHook("freopen", watchedFreopen, originalFreopen),
        importHook("remove", watchedRemove, originalRemove),
        importHook("rename", watchedRename, originalRename),
#if defined(_WIN32)
        importHook("_strdup", watchedStrdup, originalStrdup),
#else
        importHook("strdup", watchedStrdup, originalStrdup),
        importHook("fopen64", watchedFopen, originalFopen),
        importHook("freopen64", watchedFreopen, originalFreopen),
#endif
    };
    addPlatformHooks(hooks);
    // Stored before the slots change, so a look-up made through a replacement finds the hooks in
    // place.
    watchedHooks() = hooks;
    // Zero rewritten slots is success too: the module may import none of these functions.
    return hookModuleImports(handle, hooks.data(), hooks.size(), error) >= 0;
}

void setPluginWriteFolder(const std::filesystem::path& folder)
{
    WatchState& watch = state();
    std::lock_guard<std::mutex> guard(watch.lock);
    watch.writeFolder = folder;
}

void beginWatchedRun()
{
    WatchState& watch = state();
    std::lock_guard<std::mutex> guard(watch.lock);
    // Blocks allocated before this point are forgotten, so releasing them during the run changes
    // nothing.
    watch.blocks.clear();
    watch.allocations = 0;
    watch.inRun = true;
}

RunWatch endWatchedRun()
{
    WatchState& watch = state();
    std::lock_guard<std::mutex> guard(watch.lock);
    RunWatch result;
    result.allocations = watch.allocations;
    for (const auto& entry : watch.blocks) {
        result.keptFootprint += entry.second.footprint;
        if (entry.second.handedOver) {
            continue;
        }
        size_t size = entry.second.size;
        // The first leak sets the minimum, as the initial value cannot serve as one. Leaks of 64,
        // 16 and 200 bytes give smallest 16, largest 200 and 280 bytes in all.
        result.smallestLeak = result.leakedBlocks == 0 || size < result.smallestLeak ? size : result.smallestLeak;
        result.largestLeak = size > result.largestLeak ? size : result.largestLeak;
        ++result.leakedBlocks;
        result.leakedBytes += size;
    }
    watch.blocks.clear();
    watch.inRun = false;
    return result;
}

// Hands out the refusals as one text and clears them, so the next refusal is again reported in
// full. The result is empty when nothing was refused, because later ones are listed only after a
// first.
std::string takeRefusedWrite()
{
    WatchState& watch = state();
    std::lock_guard<std::mutex> guard(watch.lock);
    std::string refused;
    refused.swap(watch.refusedWrite);
    for (size_t i = 0; i < watch.laterRefused.size(); ++i) {
        refused += (i == 0 ? "; refused as well: " : ", ") + watch.laterRefused[i];
    }
    if (watch.unlistedRefused > 0) {
        refused += " and " + std::to_string(watch.unlistedRefused) + " more";
    }
    watch.laterRefused.clear();
    watch.unlistedRefused = 0;
    return refused;
}

size_t watchedCalls()
{
    return callCount;
}

} // namespace talvenor
