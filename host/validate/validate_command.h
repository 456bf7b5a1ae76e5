// Talvenor.exe --validate: loads a plug-in the way the host does and runs a
// battery of conformance and robustness checks on it, each group in a child
// process, against a host whose every answer comes from a seed.
#ifndef TALVENOR_HOST_VALIDATE_VALIDATE_COMMAND_H
#define TALVENOR_HOST_VALIDATE_VALIDATE_COMMAND_H

#include <string>

namespace talvenor {

// Whether the command line asks for the validator: --validate, or the hidden
// option that starts one of its child processes.
bool validatorRequested(int argc, char** argv);

// Runs the validator on its own options, validating `defaultPlugin` when no
// --plugin is given; the process's exit code: 0 no check failed (a warning
// beyond the host's contract fails nothing, unless --strict), 1 one failed,
// 2 bad options.
int runValidator(int argc, char** argv, const std::string& defaultPlugin);

} // namespace talvenor

#endif
