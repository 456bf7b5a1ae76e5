// A program that looks itself up by a file name given on its command line,
// for the module look-up's tests, which start it under names of their
// choosing (argv[0]).
//
//   main_program_probe FILE-NAME
// Exit status: 0 when a module of that name is found and yields the
// program's own probe function, 1 when none is found, 2 when the module
// found lacks the probe.
#include "platform/module_lookup.h"

extern "C" __attribute__((visibility("default"))) int lookupProbeInMainProgram()
{
    return 23;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 3;
    }
    void* module = findLoadedModule(argv[1]);
    if (module == nullptr) {
        return 1;
    }
    typedef int (*Probe)();
    Probe probe = reinterpret_cast<Probe>(findModuleFunction(module, "lookupProbeInMainProgram"));
    bool own = probe != nullptr && probe() == 23;
    releaseModule(module);
    return own ? 0 : 2;
}
