#include "host/validate/process_state.h"

#include <cstdio>

#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <dirent.h>
#include <sys/syscall.h>
#endif

namespace talvenor {

namespace {

// The flags of exceptions raised (bits 0 to 5) and denormals seen.
constexpr uint32_t mxcsrFlags = 0x3Fu;

} // namespace

FloatEnvironment floatEnvironment()
{
    FloatEnvironment environment;
#if defined(__i386__) || defined(__x86_64__)
    uint32_t mxcsr = 0;
    uint16_t control = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(control));
    environment.mxcsr = mxcsr & ~mxcsrFlags;
    environment.x87Control = control;
#endif
    return environment;
}

void setFloatEnvironment(const FloatEnvironment& environment)
{
#if defined(__i386__) || defined(__x86_64__)
    uint32_t mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = (mxcsr & mxcsrFlags) | environment.mxcsr;
    uint16_t control = environment.x87Control;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    __asm__ volatile("fldcw %0" : : "m"(control));
#else
    (void)environment;
#endif
}

std::string floatEnvironmentChange(const FloatEnvironment& before, const FloatEnvironment& after)
{
    std::string change;
    char text[96];
    if (before.mxcsr != after.mxcsr) {
        std::snprintf(text, sizeof text, "MXCSR 0x%04X \u2192 0x%04X", static_cast<unsigned>(before.mxcsr),
            static_cast<unsigned>(after.mxcsr));
        change = text;
    }
    if (before.x87Control != after.x87Control) {
        std::snprintf(text, sizeof text, "the x87 control word 0x%04X \u2192 0x%04X",
            static_cast<unsigned>(before.x87Control), static_cast<unsigned>(after.x87Control));
        change += (change.empty() ? "" : " and ") + std::string(text);
    }
    return change;
}

#if defined(__linux__)
namespace {

// A task's flag while it leaves the system (PF_EXITING): set before a
// joined thread lets its joiner go, so that a thread joined within execute
// counts no more, however long the kernel then takes to let it go.
constexpr unsigned long taskExiting = 0x4ul;

// True when the task `name` of /proc/self/task is still running its code:
// field 9 of its stat, read into the stack.
bool taskRunsItsCode(const char* name)
{
    char path[sizeof "/proc/self/task//stat" + sizeof(dirent64::d_name)];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", name);
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false; // gone already
    }
    char text[1024];
    ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    if (got <= 0) {
        return false;
    }
    text[got] = '\0';
    // The command name in parentheses may hold spaces: count from its end.
    const char* field = std::strrchr(text, ')');
    for (int number = 2; field != nullptr && number < 9; ++number) {
        field = std::strchr(field + 1, ' ');
    }
    return field == nullptr || (std::strtoul(field + 1, nullptr, 10) & taskExiting) == 0;
}

// Calls `visit` with the name of each task of /proc/self/task, listed with
// getdents64 into the stack: nothing allocated, so that the heap's growth a
// run is the plug-in's alone. False when the list cannot be read whole.
template <typename Visit> bool forEachTask(Visit visit)
{
    int folder = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    alignas(8) char entries[4096];
    long got = 0;
    while ((got = syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') {
                visit(entry->d_name);
            }
            at += entry->d_reclen;
        }
    }
    close(folder);
    return got == 0;
}

// Ends each child process /proc/self/task/TID/children lists for `task`
// and reaps it; the number ended.
int endChildrenOf(const char* task)
{
    char path[32 + sizeof(dirent64::d_name)];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/children", task);
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return 0;
    }
    char text[4096];
    ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    int ended = 0;
    text[got > 0 ? got : 0] = '\0';
    for (char* at = text; *at != '\0';) {
        char* end = nullptr;
        long pid = std::strtol(at, &end, 10);
        if (end == at) {
            break;
        }
        at = end;
        if (pid > 0 && kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
            waitpid(static_cast<pid_t>(pid), nullptr, __WALL);
            ++ended;
        }
    }
    return ended;
}

} // namespace
#endif

int threadCount()
{
#if defined(__linux__)
    int count = 0;
    bool listed = forEachTask([&count](const char* task) {
        if (taskRunsItsCode(task)) {
            ++count;
        }
    });
    return listed ? count : -1;
#else
    return -1;
#endif
}

int endChildProcesses()
{
#if defined(_WIN32)
    return 0;
#else
    int ended = 0;
#if defined(__linux__)
    forEachTask([&ended](const char* task) { ended += endChildrenOf(task); });
#endif
    // Those no list named: ended already, or (0) still running unnamed.
    for (;;) {
        pid_t reaped = waitpid(-1, nullptr, WNOHANG | __WALL);
        if (reaped <= 0) {
            if (reaped == 0) {
                ++ended;
            }
            break;
        }
        ++ended;
    }
    return ended;
#endif
}

} // namespace talvenor
