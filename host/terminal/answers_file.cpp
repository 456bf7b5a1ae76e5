/*
 * Opens the file that answers are read from and puts a failed open into words. Opening a named
 * pipe can block until a writer appears, so a helper thread waits beside that open; it writes one
 * notice if the open outlasts `patience`, and is joined once the open returns. Other kinds of file
 * are opened directly.
 */
#include "host/terminal/answers_file.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/files/file_system.h"
#include "host/files/system_error.h"
#include "host/terminal/host_message.h"

namespace talvenor {

namespace {

// How long an open may take before the user is told it waits.
constexpr std::chrono::milliseconds patience(500);

// Says, from a thread of its own, that the open waits, unless it ended
// within `patience`.
class WaitingNotice {
public:
    WaitingNotice(std::ostream& notices, std::string text)
        : thread_([this, &notices, text] {
              std::unique_lock<std::mutex> lock(mutex_);
              // The predicate covers an open that ended before this thread began to wait, as well
              // as spurious wake-ups: the notice is written if `done_` is still false after the
              // 500 ms.
              if (!ended_.wait_for(lock, patience, [this] { return done_; })) {
                  notices << text << std::flush;
              }
          })
    {
    }
    ~WaitingNotice()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        thread_.join();
    }
    WaitingNotice(const WaitingNotice&) = delete;
    WaitingNotice& operator=(const WaitingNotice&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    // Declared last, so that the mutex, the condition and `done_` exist before the thread that
    // uses them starts.
    std::thread thread_;
};

} // namespace

bool openAnswersFile(const std::string& path, std::ifstream& file, std::ostream& notices, std::string& error)
{
    errno = 0;
    if (fileKind(path) == FileKind::Pipe) {
        WaitingNotice notice(notices, hostPrefix + std::string("the answers file ") + quoted(path) +
                                          " is a named pipe; waiting for a program to open it for writing...\n");
        file.open(path, std::ios::binary);
    } else {
        file.open(path, std::ios::binary);
    }
    if (!file) {
        error = errno != 0 ? systemErrorText(errno) : "it cannot be read";
        return false;
    }
    return true;
}

} // namespace talvenor
