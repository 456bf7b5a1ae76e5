// Whole numbers given on the command line, read as plain decimal: digits
// only, leading zeros allowed ("010" is ten), no sign, no base prefix, no
// blanks. (CLI11's own conversion reads "010" as eight and "0x10" as
// sixteen.)
#ifndef TALVENOR_HOST_CLI_DECIMAL_NUMBER_H
#define TALVENOR_HOST_CLI_DECIMAL_NUMBER_H

#include <cstdint>
#include <string>

namespace talvenor {

// The value of `text` when it is a decimal whole number from `lowest` to
// `highest`; false otherwise, `value` unchanged.
bool parseDecimalNumber(const std::string& text, uint64_t lowest, uint64_t highest, uint64_t& value);

} // namespace talvenor

#endif
