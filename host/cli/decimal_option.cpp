/*
 * Wraps parseDecimalNumber in a CLI11 validator that checks an option's text and rewrites it.
 */
#include "host/cli/decimal_option.h"

#include <string>

#include "host/cli/decimal_number.h"

namespace talvenor {

CLI::Validator decimalOption(uint64_t lowest, uint64_t highest)
{
    std::string range = std::to_string(lowest) + " to " + std::to_string(highest);
    return CLI::Validator(
        [lowest, highest, range](std::string& text) {
            uint64_t value = 0;
            if (!parseDecimalNumber(text, lowest, highest, value)) {
                return "must be a whole number from " + range + " (got \"" + text + "\")";
            }
            // CLI11 goes on with the rewritten text, "010" having become "10"; an empty return
            // means accepted.
            text = std::to_string(value);
            return std::string();
        },
        "DECIMAL " + range);
}

} // namespace talvenor
