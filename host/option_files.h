// The files the stand-in host's options name, checked at start-up, before
// any output is opened, so that no file of the user's is ever destroyed:
// - the inputs (--surface, --answers, --plugin) must be regular files, or
//   missing (which their own opening reports); --answers may be a pipe;
// - no output (--log, --snapshot) may be the same file as an input or as the
//   other output, however the two are spelled (host/file_system.h's
//   identities);
// - --snapshot must not name a folder or a device, and its folder must take
//   a new file.
#ifndef TALVENOR_HOST_OPTION_FILES_H
#define TALVENOR_HOST_OPTION_FILES_H

#include <ostream>
#include <string>

namespace talvenor {

// Paths as the options give them; empty when an option is not given.
struct OptionFiles {
    std::string surface;
    std::string answers;
    std::string plugin; // always given: the default is beside the program
    std::string log;
    std::string snapshot; // always given: it has a default
};

// True when the files can be used; otherwise false, with one line on
// `problems` saying what is wrong, naming the options.
bool checkOptionFiles(const OptionFiles& files, std::ostream& problems);

} // namespace talvenor

#endif
