// The process's state as the validator reads it around a run.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/validate/process_state.h"

namespace {

using talvenor::threadCount;

// A worker that waits until it is let go.
struct HeldWorker {
    std::mutex lock;
    std::condition_variable letGo;
    bool free = false;
    std::thread thread {[this] {
        std::unique_lock<std::mutex> held(lock);
        letGo.wait(held, [this] { return free; });
    }};

    void release()
    {
        {
            std::lock_guard<std::mutex> held(lock);
            free = true;
        }
        letGo.notify_one();
    }
};

// A thread that runs counts; one joined counts no more at once, however long
// the kernel takes to let it go (which under load is longer than the join):
// the validator reads the count right after execute returns.
TEST(ThreadCount, ARunningThreadCountsAndAJoinedOneNoMoreAtOnce)
{
    int before = threadCount();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        HeldWorker worker;
        ASSERT_EQ(threadCount(), before + 1);
        worker.release();
        worker.thread.join();
        ASSERT_EQ(threadCount(), before);
    }
}

} // namespace
