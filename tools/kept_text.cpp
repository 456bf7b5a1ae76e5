/*
 * Formats text in two passes over one argument list, first to measure and then to fill an exactly
 * sized heap block; both variadic functions go through that path.
 */
#include "tools/kept_text.h"

#include <stdio.h>
#include <stdlib.h>

#include "plugin/host_binding.h"

void* allocateKeptBlock(size_t size)
{
    return calloc(1, size);
}

char* vformatKeptText(const char* format, va_list args)
{
    va_list measure;
    // Measuring uses up the list it reads, so it gets a copy and args stays fresh for the second
    // pass.
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        return nullptr;
    }
    // The measured length leaves out the terminator: "abc" gives 3 and needs 4 bytes.
    size_t size = static_cast<size_t>(length) + 1;
    char* text = static_cast<char*>(malloc(size));
    if (text == nullptr) {
        return nullptr;
    }
    vsnprintf(text, size, format, args);
    return text;
}

char* formatKeptText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = vformatKeptText(format, args);
    va_end(args);
    return text;
}

void logKeptText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = vformatKeptText(format, args);
    va_end(args);
    if (text != nullptr) {
        HostFunctions.tvLogText(text);
    }
}
