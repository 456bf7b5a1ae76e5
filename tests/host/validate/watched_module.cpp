// A small module for the plug-in watch's tests: each function makes one
// heap or file call of its own, so that the test can tell the calls that go
// through the module's import slots from its own.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

#define WATCHED_EXPORT extern "C" __attribute__((visibility("default")))

// Published, so that no optimiser drops an allocation as unused.
void* volatile lastBlock = nullptr;

WATCHED_EXPORT void* moduleMalloc(size_t size)
{
    lastBlock = malloc(size);
    return lastBlock;
}

WATCHED_EXPORT void* moduleCalloc(size_t count, size_t size)
{
    lastBlock = calloc(count, size);
    return lastBlock;
}

WATCHED_EXPORT void* moduleRealloc(void* block, size_t size)
{
    lastBlock = realloc(block, size);
    return lastBlock;
}

WATCHED_EXPORT void moduleFree(void* block)
{
    free(block);
}

WATCHED_EXPORT char* moduleStrdup(const char* text)
{
    return strdup(text);
}

WATCHED_EXPORT void* moduleNew(size_t size)
{
    lastBlock = ::operator new(size);
    return lastBlock;
}

WATCHED_EXPORT void moduleDelete(void* block)
{
    ::operator delete(block);
}

// Writes `text` into the file `path` through a stream; false when the open
// is refused.
WATCHED_EXPORT bool moduleWriteStream(const char* path, const char* text)
{
    FILE* file = fopen(path, "w");
    if (file == nullptr) {
        return false;
    }
    fwrite(text, 1, strlen(text), file);
    return fclose(file) == 0;
}

WATCHED_EXPORT bool moduleReadStream(const char* path)
{
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    fclose(file);
    return true;
}

WATCHED_EXPORT bool moduleWriteDescriptor(const char* path)
{
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) {
        return false;
    }
    close(file);
    return true;
}
