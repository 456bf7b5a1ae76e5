/*
 * Turns CLI11's parse exceptions into a result and exit code.
 */
#include "host/cli/option_parsing.h"

namespace talvenor {

bool parseOptions(CLI::App& app, int argc, char** argv, int badOptionsCode, int& exitCode)
{
    // CallForHelp derives from ParseError, so it must be caught first.
    try {
        app.parse(argc, argv);
        return true;
    } catch (const CLI::CallForHelp& e) {
        exitCode = app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        exitCode = badOptionsCode;
    }
    return false;
}

} // namespace talvenor
