// The Chromira tool class: the one implementation of TalvenorPluginInterface.
//
// A tool object holds nothing but its table pointer. Its table is the
// interface's two entries followed by the virtual destructor, which in the
// MSVC ABI the real host uses is one deleting-destructor entry taking a flags
// word (bit 0 set: give the storage back). On the Itanium ABI of GCC and clang
// on Linux the destructor takes two entries instead (complete, then deleting).
#ifndef CHROMIRA_PLUGIN_CHROMIRA_H
#define CHROMIRA_PLUGIN_CHROMIRA_H

#include <stddef.h>

#include "plugin/export_macro.h"
#include "plugin/plugin_interface.h"

class Chromira : public TalvenorPluginInterface {
public:
    // Makes the object a tool; binds nothing, allocates nothing, logs nothing.
    CHROMIRA_EXPORT Chromira();
    // Nothing to release: the object holds no resources.
    CHROMIRA_EXPORT virtual ~Chromira();

    // One run of the tool (see tools/tool_run.h).
    CHROMIRA_EXPORT bool execute() override;
    // Always true, whatever the host or earlier runs did.
    CHROMIRA_EXPORT bool isAvailable() const override;

    // Tool objects come from the library's own allocator. The allocation
    // function does not throw, so `new Chromira` yields null without running
    // the constructor when storage is short; the deleting destructor gives
    // the storage back to the same allocator.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* storage) noexcept;
};

#endif
