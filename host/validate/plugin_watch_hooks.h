// The parts of the plug-in watch that its replacement functions share: the
// record of the run's blocks and the check of a file write. Each platform's
// file adds the replacements of its own system functions.
#ifndef TALVENOR_HOST_VALIDATE_PLUGIN_WATCH_HOOKS_H
#define TALVENOR_HOST_VALIDATE_PLUGIN_WATCH_HOOKS_H

#include <cstddef>
#include <filesystem>
#include <vector>

#include "host/validate/import_slots.h"

namespace talvenor {

// `block` of `size` bytes was allocated by the plug-in (null: nothing).
void noteAllocated(void* block, size_t size);
// `block` of `size` bytes was mapped by the plug-in: a block of its own,
// but none of the C heap's.
void noteMapped(void* block, size_t size);
// `block` was freed by the plug-in.
void noteReleased(void* block);
// `block` was moved to `moved` (`size` bytes) by a reallocation.
void noteMoved(void* block, void* moved, size_t size);
// A realloc-like call asked for `size` bytes for `block` and answered
// `moved`: an allocation when `block` was null, a move when it succeeded,
// a release when a size of 0 freed the block; a failed one leaves the
// block as it was.
void noteReallocated(void* block, void* moved, size_t size);

// Whether the plug-in may open `file` for writing through `call`; a refusal
// is recorded.
bool writeAllowed(const char* call, const std::filesystem::path& file);

// Counts one watched call.
void noteWatchedCall();

// What a look-up by name (dlsym, GetProcAddress) of the plug-in hands it for
// `name`, which the system found at `found`: the replacement when the
// function is one the watch follows (whose original becomes `found` when
// the plug-in did not import it), so that a call through the pointer is
// followed as a call through a slot; `found` otherwise.
void* lookedUp(const char* name, void* found);

// The replacements of this platform's own functions (open, CreateFileW, ...).
void addPlatformHooks(std::vector<ImportHook>& hooks);

} // namespace talvenor

#endif
