// The list of pending temporary files: a few fixed slots, so that a signal
// handler can walk it without allocating or locking.
#include "host/files/pending_files.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "host/files/pending_files_platform.h"

namespace talvenor {

namespace {

// One save or snapshot is written at a time; a few slots are plenty.
constexpr int slotCount = 8;
constexpr size_t longestPath = 4095;

struct Slot {
    volatile std::sig_atomic_t used;
    char path[longestPath + 1];
};

Slot slots[slotCount];

} // namespace

bool notePendingFile(const std::string& path)
{
    if (path.size() > longestPath) {
        return false;
    }
    for (Slot& slot : slots) {
        if (slot.used == 0) {
            memcpy(slot.path, path.c_str(), path.size() + 1);
            // The path is whole before a handler can see the slot in use.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            slot.used = 1;
            return true;
        }
    }
    return false;
}

void forgetPendingFile(const std::string& path)
{
    for (Slot& slot : slots) {
        if (slot.used != 0 && path == slot.path) {
            slot.used = 0;
            return;
        }
    }
}

void removePendingFiles()
{
    for (Slot& slot : slots) {
        if (slot.used != 0) {
            platform_pending::removeFile(slot.path);
            slot.used = 0;
        }
    }
}

} // namespace talvenor
