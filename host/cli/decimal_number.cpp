/*
 * Reads a string of digits into a bounded uint64_t, storing it once the checks have passed.
 */
#include "host/cli/decimal_number.h"

namespace talvenor {

bool parseDecimalNumber(const std::string& text, uint64_t lowest, uint64_t highest, uint64_t& value)
{
    if (text.empty()) {
        return false;
    }
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, which would wrap: after 1844674407370955161 a digit 5 fits, 6
        // does not.
        if (number > (UINT64_MAX - digit) / 10) {
            return false;
        }
        number = number * 10 + digit;
    }
    if (number < lowest || number > highest) {
        return false;
    }
    value = number;
    return true;
}

} // namespace talvenor
