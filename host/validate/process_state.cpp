#include "host/validate/process_state.h"

#include <cstdio>

#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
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
    // Field 20 of /proc/self/stat, read into the stack: nothing allocated,
    // so that the heap's growth a run is the plug-in's alone.
    int file = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    char text[1024];
    ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    if (got <= 0) {
        return -1;
    }
    text[got] = '\0';
    // The command name in parentheses may hold spaces: count from its end.
    const char* field = std::strrchr(text, ')');
    for (int number = 2; field != nullptr && number < 20; ++number) {
        field = std::strchr(field + 1, ' ');
    }
    return field != nullptr ? std::atoi(field + 1) : -1;
#endif
}

} // namespace talvenor
