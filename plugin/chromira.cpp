/*
 * Passes bindHost to runTool for each run, and draws tool objects from malloc and free, so failed
 * allocation gives null instead of throwing.
 */
#include "plugin/chromira.h"

#include <stdlib.h>

#include "tools/tool_run.h"

Chromira::Chromira() = default;

Chromira::~Chromira() = default;

bool Chromira::execute()
{
    return runTool(bindHost);
}

bool Chromira::isAvailable() const
{
    return true;
}

void* Chromira::operator new(size_t size) noexcept
{
    return malloc(size);
}

void Chromira::operator delete(void* storage) noexcept
{
    free(storage);
}
