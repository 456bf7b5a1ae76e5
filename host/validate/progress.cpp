/*
 * Reports how far a group of work has come while the caller's thread is busy running it.
 * beginGroup stores the group's data and starts a watcher thread, which wakes at each poll
 * interval, asks the position callback where the work is and hands the result to show. endGroup
 * stops and joins that thread before it touches the shown line, so the line's state needs no lock.
 * Each beginGroup must be followed by endGroup before the next one.
 */
#include "host/validate/progress.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "host/validate/console_output.h"

namespace talvenor {

namespace {

// How often the progress is looked at while a group runs.
constexpr std::chrono::milliseconds pollInterval(200);

} // namespace

// Minutes are split after rounding to whole seconds: 199.6 becomes 200, shown as "3 min 20 s".
std::string durationText(double seconds)
{
    char text[48];
    if (seconds < 10) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else if (seconds < 60) {
        std::snprintf(text, sizeof text, "%d s", static_cast<int>(seconds + 0.5));
    } else {
        int whole = static_cast<int>(seconds + 0.5);
        std::snprintf(text, sizeof text, "%d min %d s", whole / 60, whole % 60);
    }
    return text;
}

ValidationProgress::ValidationProgress(int totalUnits, bool terminal)
    : totalUnits_(totalUnits), terminal_(terminal), start_(std::chrono::steady_clock::now()), groupStart_(start_)
{
}

// Destroying a thread that is still joinable would end the program, so a group left open is closed
// here; the empty summary clears its line and prints none.
ValidationProgress::~ValidationProgress()
{
    if (watcher_.joinable()) {
        endGroup(std::string());
    }
}

double ValidationProgress::seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double ValidationProgress::groupSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - groupStart_).count();
}

void ValidationProgress::write(const std::string& text)
{
    writeStandardOutput(text);
}

void ValidationProgress::beginGroup(
    const std::string& name, int units, const char* unitName, std::function<int()> position)
{
    std::cout << std::flush;
    std::fflush(stdout);
    group_ = name;
    units_ = units;
    unitName_ = unitName;
    position_ = std::move(position);
    tenthShown_ = 0;
    lineShown_ = 0;
    lineText_.clear();
    groupStart_ = std::chrono::steady_clock::now();
    stop_ = false;
    started_ = false;
    {
        ThreadStartSignals signals;
        watcher_ = std::thread([this] { watch(); });
    }
    // Once it waits, the thread holds nothing a forked child could need.
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return started_; });
}

void ValidationProgress::endGroup(const std::string& summary, const std::string& note)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the watcher cannot miss the wake-up between testing stop_ and
        // going to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) {
        watcher_.join();
    }
    std::string text;
    if (lineShown_ > 0) {
        text = "\r" + std::string(lineShown_, ' ') + "\r";
        lineShown_ = 0;
    }
    if (!summary.empty()) {
        text +=
            group_ + ": " + summary + " in " + durationText(groupSeconds()) + (note.empty() ? "" : "; " + note) + "\n";
    }
    write(text);
    // Counts the group's full units even if it ended early, which keeps later estimates in step
    // with totalUnits_.
    unitsBefore_ += units_;
}

void ValidationProgress::watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = true;
    wake_.notify_all();
    while (!wake_.wait_for(lock, pollInterval, [this] { return stop_; })) {
        ForkPause pause;
        // Called with mutex_ held, so the callback must not call endGroup, which would wait for
        // that mutex.
        int position = position_();
        if (position < 0) {
            position = 0;
        }
        if (position > units_) {
            position = units_;
        }
        if (terminal_) {
            show(position, false);
            continue;
        }
        int tenth = units_ > 0 ? position * 10 / units_ : 10;
        // With 500 units, position 49 gives tenth 0 and 50 gives 1. Tenth 10 is left to endGroup's
        // line, and an empty group lands there at once.
        if (tenth > tenthShown_ && tenth < 10) {
            tenthShown_ = tenth;
            show(position, true);
        }
    }
}

void ValidationProgress::show(int position, bool plain)
{
    std::string line = group_ + ": " + unitName_ + " " + std::to_string(position) + " of " + std::to_string(units_);
    int done = unitsBefore_ + position;
    double elapsed = seconds();
    if (done > 0 && totalUnits_ > 0 && elapsed >= 1) {
        // Scales the time so far to the whole: 10 s for 100 of 400 units gives about 40 s.
        line += ", about " + durationText(elapsed * totalUnits_ / done) + " in all";
    }
    if (plain) {
        write("  " + line + "\n");
        return;
    }
    if (line == lineText_) {
        return;
    }
    lineText_ = line;
    std::string text = "\r  " + line;
    size_t length = line.size() + 2;
    // Spaces cover the tail of a longer earlier line: 30 characters over 33 need 3.
    if (length < lineShown_) {
        text += std::string(lineShown_ - length, ' ');
    }
    lineShown_ = std::max(lineShown_, length);
    write(text);
}

} // namespace talvenor
