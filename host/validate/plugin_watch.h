// What the plug-in itself does with the heap and with files, seen through
// its import slots (import_slots.h): the blocks it allocates in a run and
// what becomes of them, and every file it opens for writing. Calls the
// validating host makes are not seen, so nothing here is the host's own.
//
// A block the plug-in allocates in a run may outlive it only when it was
// handed over: passed to a host service (the host may hold it) or written to
// a file. Any other block still allocated when the run ends is a leak. A
// file may be written only in the one folder set for it (the folder of the
// surface file the host named); an open for writing anywhere else is refused
// (the plug-in sees the system's "permission denied") and recorded.
#ifndef TALVENOR_HOST_VALIDATE_PLUGIN_WATCH_H
#define TALVENOR_HOST_VALIDATE_PLUGIN_WATCH_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace talvenor {

// Rewrites the import slots of the loaded module `handle` for the heap and
// file functions it imports. False, with the reason in `error`, when its
// tables cannot be read or written.
bool watchPlugin(void* handle, std::string& error);

// The folder the plug-in may write files in; empty: every write is refused.
void setPluginWriteFolder(const std::filesystem::path& folder);

// Whether a write of `file` is allowed: a file directly in `folder` (names
// taken relative to the current folder, "." and ".." resolved, links of the
// folders that exist and of the file itself followed).
bool fileInFolder(const std::filesystem::path& file, const std::filesystem::path& folder);

// Blocks the plug-in allocates from now on belong to the run.
void beginWatchedRun();

// The plug-in handed `pointer` over (to a host service): the run's block it
// points into may be kept.
void noteHandedOver(const void* pointer);

// Whether the `size` bytes at `address` lie within a block the plug-in
// allocated in the current run and has not freed: memory that is surely
// still the plug-in's to read (a record on its stack may be gone).
bool liveRunBlock(const void* address, size_t size);

struct RunWatch {
    size_t leakedBlocks = 0; // allocated in the run, neither freed nor handed over
    size_t leakedBytes = 0;
    size_t smallestLeak = 0;
    size_t largestLeak = 0;
    size_t allocations = 0; // every block the plug-in allocated in the run
    // What the run's blocks still allocated (leaked or handed over) add to
    // the heap measure (heapFootprint), mapped ones aside: growth the watch
    // accounts for.
    int64_t keptFootprint = 0;
};

// Ends the run: what it leaked. Blocks allocated after this are no run's.
RunWatch endWatchedRun();

// The first write refused since the last call ("fopen of ../x for writing:
// outside /tmp/folder"), followed by the other writes refused, each once
// ("; refused as well: mkstemp of ../y-XXXXXX, ...", up to a bound and a
// count of the rest), or empty; cleared by the call. Each call a plug-in
// writes outside by is named, not only the first.
std::string takeRefusedWrite();

// How many heap and file calls of the plug-in passed through the watch:
// shows that the slots lead to it.
size_t watchedCalls();

} // namespace talvenor

#endif
