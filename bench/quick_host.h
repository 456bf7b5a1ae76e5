// A host for binding benchmarks that answers at once and keeps no
// transcript, so that what is measured is the plug-in's own work.
//
// Built with the host-export layer into a module named Talvenor.exe. Every
// run it serves is a run of function 4: there is a volume document and a
// surface of four vertices, the menu is answered with 4 and the colour
// question with "FFFFFF".
#ifndef CHROMIRA_BENCH_QUICK_HOST_H
#define CHROMIRA_BENCH_QUICK_HOST_H

#include <cstddef>

#define QUICK_HOST_EXPORT __attribute__((visibility("default")))

// Log lines received since the module was loaded.
QUICK_HOST_EXPORT size_t quickHostLogCount();
// The last log line, cut to 127 bytes; empty before the first.
QUICK_HOST_EXPORT const char* quickHostLastLog();

#endif
