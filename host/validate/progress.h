// What a validation shows while its groups run. At a terminal one line,
// rewritten in place: "runs: run 37 of 500, about 40 s in all"; otherwise
// (a pipe, a CI log) a plain line at each tenth of a group. Both give the
// expected total time, from the pace of the work done so far. When a group
// ends, one line says what it did: "runs: 500 runs in 6.1 s".
#ifndef TALVENOR_HOST_VALIDATE_PROGRESS_H
#define TALVENOR_HOST_VALIDATE_PROGRESS_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace talvenor {

// "0.4 s", "12 s", "3 min 20 s".
std::string durationText(double seconds);

class ValidationProgress {
public:
    // `totalUnits`: the runs and run-less checks of every group that will
    // run; `terminal`: whether the output is one.
    ValidationProgress(int totalUnits, bool terminal);
    ~ValidationProgress();

    // Shows the group's progress until endGroup: `units` of its work in
    // all, counted as `unitName` ("run", "check"), `position` the units
    // begun so far, read from another thread while the group runs.
    void beginGroup(const std::string& name, int units, const char* unitName, std::function<int()> position);
    // Clears the progress line and prints the group's line: `summary` says
    // what it did ("120 runs"), the time it took follows, then `note`.
    void endGroup(const std::string& summary, const std::string& note = std::string());

    // Seconds since the validation began, and since the group began.
    double seconds() const;
    double groupSeconds() const;

private:
    void watch();
    void show(int position, bool plain);
    void write(const std::string& text);

    int totalUnits_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point groupStart_;
    int unitsBefore_ = 0; // units of the groups that ended

    std::string group_;
    int units_ = 0;
    const char* unitName_ = "run";
    std::function<int()> position_;
    int tenthShown_ = 0;
    size_t lineShown_ = 0; // length of the terminal line shown, to clear it
    std::string lineText_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool started_ = false;
    std::thread watcher_;
};

} // namespace talvenor

#endif
