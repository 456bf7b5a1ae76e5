// The validator's standard output as its progress display needs it: whether
// it is a terminal, and writing to it without the C library's stream locks
// (the display writes from a thread of its own while the main thread starts
// child processes). One file per platform: console_output_posix.cpp,
// console_output_windows.cpp.
#ifndef TALVENOR_HOST_VALIDATE_CONSOLE_OUTPUT_H
#define TALVENOR_HOST_VALIDATE_CONSOLE_OUTPUT_H

#include <string>

namespace talvenor {

bool standardOutputIsTerminal();

// Writes `text` whole (as far as the output takes it).
void writeStandardOutput(const std::string& text);

// Held by a thread other than the one that starts the child processes
// while it works (formats, allocates, writes): natively no fork happens
// meanwhile, since a child forked while this thread held a lock of the
// allocator or of the sanitizer's bookkeeping would wait for it forever.
// Nothing on Windows, where a child is started anew.
class ForkPause {
public:
    ForkPause();
    ~ForkPause();
    ForkPause(const ForkPause&) = delete;
    ForkPause& operator=(const ForkPause&) = delete;
};

// Held while a helper thread is started: natively the thread begins with
// every signal but a fault's blocked, so that an interruption reaches the
// main thread, which ends the child processes; nothing on Windows, where
// the console's control events have a thread of their own.
class ThreadStartSignals {
public:
    ThreadStartSignals();
    ~ThreadStartSignals();
    ThreadStartSignals(const ThreadStartSignals&) = delete;
    ThreadStartSignals& operator=(const ThreadStartSignals&) = delete;

private:
    unsigned char previous_[256]; // the caller's signal mask (natively a sigset_t)
};

} // namespace talvenor

#endif
