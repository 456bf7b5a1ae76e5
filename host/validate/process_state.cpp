#include "host/validate/process_state.h"

#include <cstdio>

#if !defined(_WIN32)
#include <dirent.h>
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

int threadCount()
{
#if defined(_WIN32)
    return -1;
#else
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
    return count;
#endif
}

} // namespace talvenor
